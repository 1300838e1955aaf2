// Reading the settings block into the options record.
#include <stdlib.h>
#include <string.h>

#include "startup/blockformat.h"
#include "messages.h"
#include "options.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "zip/format.h"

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
    uint32_t u16() { return take(2) ? zip::le16(block + position - 2) : 0; }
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
        // Cut an over-long default title rather than overrun the field
        // (zeroed above, so its last byte stays the terminator).
        const char* fallback = text::get(text::txtDefaultTitle);
        for (size_t i = 0; i < TITLE_SIZE - 1 && fallback[i]; ++i) o.title[i] = fallback[i];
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

    if (platform::readAt(file, text::settingsOffset, buffer, blockformat::SETTINGS_HEADER_SIZE) !=
            long(blockformat::SETTINGS_HEADER_SIZE) ||
        memcmp(buffer, signature, SIGNATURE_SIZE) != 0)
        return showError(text::txtSettingsDamaged);
    using namespace blockformat;
    if (zip::le16(buffer + SETTINGS_VERSION_AT) != SETTINGS_VERSION)
        return showError(text::txtBadSettingsVersion);

    applyOptionBytes(o, buffer[SETTINGS_OPTION_A_AT], buffer[SETTINGS_OPTION_B_AT]);

    // The block's length counts up to the ZIP data; the block is read with
    // the two bytes behind it, where that data begins.
    const uint32_t length = zip::le16(buffer + SETTINGS_LENGTH_AT);
    constexpr uint32_t BEHIND = sizeof ZIP_DATA_START;
    unsigned char* grown = static_cast<unsigned char*>(realloc(buffer, length + 5));
    if (!grown) return showError(text::txtOutOfMemory);
    buffer = grown;
    if (platform::readAt(file, text::settingsOffset, buffer, long(length + BEHIND)) != long(length + BEHIND) ||
        memcmp(buffer, signature, SIGNATURE_SIZE) != 0)
        return showError(text::txtSettingsDamaged);

    SettingsLayout layout;
    if (!locateSettingsFields(buffer, length, layout)) return showError(text::txtSettingsDamaged);

    copyTitle(o, layout.title);
    copyDestination(o, layout.destination);
    if (!copyTexts(o, layout)) return showError(text::txtOutOfMemory);

    if (buffer[length] != ZIP_DATA_START[0] || buffer[length + 1] != ZIP_DATA_START[1]) {
        platform::messageBox(nullptr, text::get(text::txtNoArchive), o.title, platform::MB_ICON_STOP);
        return 0;
    }

    memcpy(archivePath, path, ARCHIVE_PATH_SIZE);  // both buffers hold a terminated path
    archiveOffset = text::settingsOffset + length;
    return 1;
}

}  // namespace

void applyOptionBytes(SfxOptions& o, uint8_t a, uint8_t b) {
    const uint8_t bytes[2] = {a, b};
    uint8_t* record = reinterpret_cast<uint8_t*>(&o);
    for (const OptionBit& bit : OPTION_BITS)
        record[bit.flag] = ((bytes[bit.byte] & bit.mask) != 0) != bit.onWhenClear;
    o.overwriteMode = (a & A_OVERWRITE_ALL)    ? OVERWRITE_ALL
                      : (a & A_OVERWRITE_SKIP) ? OVERWRITE_SKIP
                                               : OVERWRITE_ASK;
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
