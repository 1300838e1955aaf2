// Little-endian header fields, as the bench's archive writers append them.
#pragma once

#include <stdint.h>

#include <string>

namespace bench {

inline void put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace bench
