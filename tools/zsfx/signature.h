// The Authenticode signature of a signed self-extractor, as zsfx inspect
// reports it: where it lies (the PE security directory names a file
// offset; osslsigncode puts it behind the archive), its signer's name and
// the time of its RFC 3161 time stamp, if it has one.
#pragma once

#include <stdint.h>

#include <string>

#include "zsfx/blocks.h"

namespace zsfx {

struct SignatureReport {
    bool present = false;
    uint64_t offset = 0, size = 0;  // in the file, the 8-byte certificate header included
    std::string subject;            // the signer certificate's common name (empty: not found)
    std::string timestamp;          // the time stamp's time, "2026-12-14T03:00:00Z" (empty: none)
};

// Reads the signature of the file at `path` of `fileSize` bytes, whose stub
// (the front up to the text block) is `stub`. False when the file carries
// none (or its directory points outside the file).
bool readSignature(const std::string& path, const Bytes& stub, uint64_t fileSize, SignatureReport& out);

}  // namespace zsfx
