// Reading the settings block into the options record.
#include <stdlib.h>
#include <string.h>

#include "blockformat.h"
#include "messages.h"
#include "options.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace startup {

SfxOptions* options;
char* archivePath;
uint32_t archiveOffset;

namespace {

// Walks the fields behind the header; every read is checked against the
// block's own length L so that no length can send a copy past the block.
struct Cursor {
    const unsigned char* block;
    uint32_t position;
    uint32_t limit;
    bool ok;

    bool take(uint32_t n) {
        if (!ok || n > limit - position) return ok = false;
        position += n;
        return true;
    }
    uint32_t u8() { return take(1) ? block[position - 1] : 0; }
    uint32_t u16() { return take(2) ? block[position - 2] | block[position - 1] << 8 : 0; }
    SettingsField text(uint32_t length) {
        const unsigned char* at = block + position;
        return take(length) ? SettingsField{at, length} : SettingsField{nullptr, 0};
    }
};

}  // namespace

bool locateSettingsFields(const unsigned char* block, uint32_t length, SettingsLayout& out) {
    Cursor c{block, blockformat::SETTINGS_HEADER_SIZE, length,
             length >= blockformat::SETTINGS_HEADER_SIZE};
    out.title = c.text(c.u8());
    out.destination = c.text(c.u8());
    out.runCommand = c.text(c.u16());
    uint32_t messageLength = c.u16();
    out.startMessageType = static_cast<uint16_t>(c.u16());
    out.startMessage = c.text(messageLength);
    out.aboutText = c.text(c.u16());
    out.paneText = c.text(c.u16());
    return c.ok;
}

namespace {

constexpr int SIGNATURE_SIZE = sizeof blockformat::SETTINGS_SIGNATURE_LOWERED;
constexpr uint32_t INITIAL_BUFFER_SIZE = 22;

// Replaces a heap string with a copy of `field`. Returns false when out of
// memory (the string keeps its previous allocation).
bool copyToHeapString(char*& target, const SettingsField& field) {
    char* grown = static_cast<char*>(realloc(target, field.length + 1));
    if (!grown) return false;
    memset(grown, 0, field.length + 1);
    memcpy(grown, field.data, field.length);
    target = grown;
    return true;
}

void copyTitle(SfxOptions& o, const SettingsField& title) {
    memset(o.title, 0, TITLE_SIZE);
    memcpy(o.title, title.data, title.length);  // at most 255 bytes
    if (o.title[0] == '\0') {
        // Cut an over-long default title rather than overrun the field.
        strncpy(o.title, text::get(text::txtDefaultTitle), TITLE_SIZE - 1);
        o.title[TITLE_SIZE - 1] = '\0';
    }
}

void copyDestination(SfxOptions& o, const SettingsField& destination) {
    memset(o.destination, 0, 256);
    memcpy(o.destination, destination.data, destination.length);  // at most 255 bytes
}

// Copies the four heap texts; false when one could not be allocated.
bool copyTexts(SfxOptions& o, const SettingsLayout& l) {
    if (l.runCommand.length == 0) {
        o.hasRunCommand = 0;
        o.showRunCheckBox = 0;
    } else {
        if (!copyToHeapString(o.runCommand, l.runCommand)) return false;
        o.hasRunCommand = 1;
    }

    o.startMessageType = l.startMessageType;
    if (l.startMessage.length == 0) {
        o.hasStartMessage = 0;
        o.startMessage[0] = '\0';
    } else {
        if (!copyToHeapString(o.startMessage, l.startMessage)) return false;
        o.hasStartMessage = 1;
    }

    if (l.aboutText.length == 0) {
        o.hasAboutText = 0;
    } else {
        if (!copyToHeapString(o.aboutText, l.aboutText)) return false;
        o.hasAboutText = 1;
    }

    if (l.paneText.length == 0) {
        o.hasPaneText = 0;
    } else {
        if (!copyToHeapString(o.paneText, l.paneText)) return false;
        o.hasPaneText = 1;
    }
    return true;
}

// Everything after the file is open; the caller closes it and frees `buffer`.
int readFrom(platform::FileHandle file, unsigned char*& buffer, const char* path) {
    SfxOptions& o = *options;
    unsigned char signature[SIGNATURE_SIZE];
    blockformat::loadSignature(signature, blockformat::SETTINGS_SIGNATURE_LOWERED, SIGNATURE_SIZE);

    if (!platform::readAt(file, text::settingsOffset, buffer, blockformat::SETTINGS_HEADER_SIZE) ||
        memcmp(buffer, signature, SIGNATURE_SIZE) != 0)
        return showError(text::txtSettingsDamaged);
    if ((buffer[4] | buffer[5] << 8) != blockformat::SETTINGS_VERSION)
        return showError(text::txtBadSettingsVersion);

    applyOptionBytes(o, buffer[8], buffer[9]);

    const uint32_t length = buffer[6] | buffer[7] << 8;  // up to the ZIP data
    unsigned char* grown = static_cast<unsigned char*>(realloc(buffer, length + 5));
    if (!grown) return showError(text::txtOutOfMemory);
    buffer = grown;
    if (!platform::readAt(file, text::settingsOffset, buffer, static_cast<long>(length + 2)) ||
        memcmp(buffer, signature, SIGNATURE_SIZE) != 0)
        return showError(text::txtSettingsDamaged);

    SettingsLayout layout;
    if (!locateSettingsFields(buffer, length, layout)) return showError(text::txtSettingsDamaged);

    copyTitle(o, layout.title);
    copyDestination(o, layout.destination);
    if (!copyTexts(o, layout)) return showError(text::txtOutOfMemory);

    if (buffer[length] != 'P' || buffer[length + 1] != 'K') {
        platform::messageBox(nullptr, text::get(text::txtNoArchive), o.title, platform::MB_ICON_STOP);
        return 0;
    }

    memcpy(archivePath, path, ARCHIVE_PATH_SIZE);  // both buffers hold a terminated path
    archiveOffset = text::settingsOffset + length;
    return 1;
}

}  // namespace

void applyOptionBytes(SfxOptions& o, uint8_t a, uint8_t b) {
    o.showRunCheckBox = (a & A_SHOW_RUN_CHECKBOX) != 0;
    o.selectMembers = (a & A_SELECT_MEMBERS) != 0;
    o.showOverwriteChoice = (a & A_SHOW_OVERWRITE_CHOICE) != 0;
    o.overwriteMode = (a & A_OVERWRITE_ALL)    ? OVERWRITE_ALL
                      : (a & A_OVERWRITE_SKIP) ? OVERWRITE_SKIP
                                               : OVERWRITE_ASK;
    o.deleteAfterRun = (a & A_DELETE_AFTER_RUN) != 0;
    o.autoExtract = (a & A_AUTO_EXTRACT) != 0;
    o.showDoneMessage = (a & A_NO_DONE_MESSAGE) == 0;

    o.paneInsteadOfList = (b & B_PANE_INSTEAD_OF_LIST) != 0;
    o.hideArchiverButton = (b & B_HIDE_ARCHIVER_BUTTON) != 0;
    o.showZipComment = (b & B_SHOW_ZIP_COMMENT) != 0;
    o.showAboutExtra = (b & B_NO_ABOUT_EXTRA) == 0;
    o.showProgress = (b & B_NO_PROGRESS) == 0;
    o.showBackground = (b & B_SHOW_BACKGROUND) != 0;
}

int readSettingsBlock() {
    char path[ARCHIVE_PATH_SIZE];
    platform::modulePath(path, sizeof path);
    platform::FileHandle file = platform::openForReading(path);
    if (file == platform::NO_FILE) return showError(text::txtCannotOpenArchive);

    unsigned char* buffer = static_cast<unsigned char*>(calloc(1, INITIAL_BUFFER_SIZE));
    if (!buffer) {
        platform::closeFile(file);
        return showError(text::txtOutOfMemory);
    }
    int result = readFrom(file, buffer, path);
    platform::closeFile(file);
    free(buffer);
    return result;
}

}  // namespace startup
