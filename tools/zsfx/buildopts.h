// The choices of zsfx build, read from a config file (TOML) and from the
// command line through one table of options: every option has one name,
// `--name` as a flag and `name` as a key of the config file, so the two
// can never drift apart. Flags override the file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace zsfx {

struct BuildChoices {
    // Inputs and output.
    std::vector<std::string> inputs;  // folders and files to pack
    std::string zip;                  // an existing archive instead of inputs
    std::string output, lang, stub, arch = "x86";
    bool keepFolderName = false;
    bool followOutsideLinks = false;  // links in the inputs may lead outside them
    int level = 12;
    std::string method = "deflate";  // deflate, lzma or store (compress.h)
    int threads = 0;                 // members compressed at once; 0: one per core
    bool encrypt = false;
    std::string password;  // UTF-8; empty: the stub's built-in password
    std::string passwordFile;  // a file whose first line is the password (kept off the command line)
    std::vector<std::string> hidden, system;
    // Signing with osslsigncode: certificate, private key, and a file holding
    // the key's password (never a password on a command line).
    std::string signCert, signKey, signPassFile;
    // An RFC 3161 time-stamping server's address, handed to osslsigncode: a
    // signature with a time stamp stays valid after the certificate expires.
    std::string signTimestamp;
    // The .exe's own resources: an .ico file for the main icon, the version
    // details (UTF-8; the two versions as a.b.c.d) and the manifest's
    // execution level. Empty: the stub's stays as it is.
    std::string icon, fileVersion, productVersion, productName, company, description, copyright,
        originalFilename, elevation;
    // Texts of the settings block, UTF-8 (converted once the code page is known).
    std::string title, destination, run, startMessage, about, pane;
    // Where the main dialog's link leads (ASCII); empty: no link is shown.
    std::string link;
    uint16_t startMessageType = 0x21;  // OK/Cancel with the question icon
    std::string overwrite = "ask";
    // The on/off choices of the two option bytes.
    uint8_t optionA = 0, optionB = 0;
    // For testing the stub's own checks; flags only.
    uint16_t settingsVersion = 3;
    bool checksumOverride = false;
    uint32_t checksum = 0;
    bool skipArchiveCheck = false;  // append --zip without the engine's check
    // Progress on stderr: on when stderr is a terminal, unless --quiet.
    bool quiet = false;
    // Every warning refuses the build (for CI).
    bool strict = false;
    std::string config;  // the config file read, if any (the output may not replace it)
};

enum class ParseResult { Go, Help, UsageError, Failed };

// Reads the command line (the arguments after "build"): first the config
// file of --config, if any, then every flag over it. Messages go to stderr.
ParseResult parseBuildArguments(int argc, char** argv, BuildChoices& out);

// Reads the config file at `path` into `out` (relative paths in it count
// from its folder). False with `error` naming the file, line and key.
bool readBuildConfig(const std::string& path, BuildChoices& out, std::string& error);

// The option that sets the on/off choice deciding SfxOptions' flag at offset
// `flag` ("run-checkbox", ...): inspect --json names the choices so.
const char* bitOptionName(size_t flag);

// The version strings the author gave, as (string-table key, UTF-8 text)
// in the option table's order: ("FileVersion", "2.1"), ("CompanyName", ...).
std::vector<std::pair<std::string, std::string>> versionStrings(const BuildChoices& c);

// The option that sets the version string `key` ("CompanyName" ->
// "company"), for inspect --json; null for a key no option writes.
const char* versionOptionName(const std::string& key);

// The text of `zsfx build --help`, made from the option table.
std::string buildUsage();

// Parses a message-box type: a number ("0x21") or words joined by '+' or
// ',' ("okcancel+question", "yesno+warning+default2").
bool parseMessageType(const std::string& text, uint16_t& out);

}  // namespace zsfx
