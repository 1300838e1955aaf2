// CRC-32 of the ZIP format: reflected polynomial 0xEDB88320, pre- and
// post-inverted. The output stage keeps each member's running CRC with
// crc32_update; the traditional cipher steps its keys with crc32_step.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace engine {

// Continues `crc` (0 to start a new run of data) over `count` bytes at `data`
// and returns the result. A count of 0 returns `crc` unchanged; a null `data`
// returns 0. Splitting the bytes over several calls gives the same result.
// Builds the table on first use; if it cannot be allocated the result is
// still correct, only slower.
uint32_t crc32_update(uint32_t crc, const unsigned char* data, size_t count);

// The 256-entry table (entry n = eight shift/XOR steps of n), building it on
// first use; null when its heap block cannot be had (the engine run then
// ends with ENGINE_NO_MEMORY). The pointer stays valid until
// crc_table_release.
const uint32_t* crc_table_get();

// Frees the table if it exists; the next crc_table_get builds it afresh.
void crc_table_release();

// One table step of `x` with byte `b`: table[(x ^ b) & 0xFF] ^ (x >> 8).
inline uint32_t crc32_step(const uint32_t* table, uint32_t x, unsigned b) {
    return table[(x ^ b) & 0xFFu] ^ (x >> 8);
}

}  // namespace engine
