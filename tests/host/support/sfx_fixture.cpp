/*
 * Assembles self-extractor files and scratch folders for the start-up tests. writeSfx lays out a
 * zero-filled stub starting "MZ", then the text block, settings block and archive bytes, noting
 * each offset. It lets parts.edit alter the result, writes it into a fresh scratch folder and sets
 * the host's module path to it. scratchDir names one folder per process and test, recreates it
 * empty and queues it for removal when the process exits.
 */
#include "support/sfx_fixture.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/host.h"

namespace fixture {

zsfx::Bytes localHeaderStart() { return zsfx::Bytes{'P', 'K', 3, 4, 0, 0}; }

std::vector<std::string> defaultSlots() {
    std::vector<std::string> slots;
    // Slots are numbered from 1, giving "slot1" to "slot66".
    for (int i = 1; i <= 66; ++i) slots.push_back("slot" + std::to_string(i));
    return slots;
}

namespace {

// The scratch folders this process made; removed when it ends, since a test
// may still hand a path into one to the code under test at its last line.
std::vector<std::string>& madeScratchDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

void removeScratchDirs() {
    for (const std::string& dir : madeScratchDirs()) {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
    }
}

}  // namespace

std::string scratchDir() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = std::string(::testing::TempDir()) + "zsfx-" + std::to_string(getpid()) + "-" +
                      (info ? std::string(info->test_suite_name()) + "." + info->name() : "x");
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot make " << dir;
    // The exit handler is registered only with the first folder, so it runs once.
    if (madeScratchDirs().empty()) atexit(removeScratchDirs);
    madeScratchDirs().push_back(dir);
    return dir;
}

Written writeSfx(const SfxParts& parts, const std::string& name) {
    Written w;
    zsfx::Bytes settings;
    std::string error;
    if (!zsfx::makeSettingsBlock(parts.settings, settings, error)) ADD_FAILURE() << error;
    zsfx::Bytes text = zsfx::makeTextBlock(parts.slots, parts.checksumOverride);
    // The stub size must be at least 2 for the "MZ" bytes. The text block begins right after it,
    // at the stub size.
    w.bytes.assign(parts.stubSize, 0);
    w.bytes[0] = 'M';
    w.bytes[1] = 'Z';
    w.textOffset = static_cast<uint32_t>(w.bytes.size());
    w.bytes.insert(w.bytes.end(), text.begin(), text.end());
    w.settingsOffset = static_cast<uint32_t>(w.bytes.size());
    w.bytes.insert(w.bytes.end(), settings.begin(), settings.end());
    w.archiveOffset = static_cast<uint32_t>(w.bytes.size());
    w.bytes.insert(w.bytes.end(), parts.archive.begin(), parts.archive.end());
    // Runs after the offsets are taken, so they still describe the layout before the edit.
    if (parts.edit) parts.edit(w.bytes);
    w.path = scratchDir() + "/" + name;
    if (!zsfx::writeFile(w.path, w.bytes)) ADD_FAILURE() << "cannot write " << w.path;
    platform::host::setModulePath(w.path);
    platform::host::clearShownBoxes();
    return w;
}

}  // namespace fixture
