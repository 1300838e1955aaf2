// Traditional PKWARE decryption, with the key schedule and constants of the
// APPNOTE's traditional encryption.
#include "decrypt.h"

#include "crc32.h"

namespace engine {
namespace {

constexpr uint32_t KEY0_START = 0x12345678u;
constexpr uint32_t KEY1_START = 0x23456789u;
constexpr uint32_t KEY2_START = 0x34567890u;
constexpr uint32_t KEY1_MULTIPLIER = 134775813u;
constexpr int CHECK_BYTE_INDEX = ENCRYPTION_HEADER_SIZE - 1;
// A converted password form: at most PASSWORD_MAX_LENGTH bytes and a NUL.
constexpr size_t CONVERTED_PASSWORD_SIZE = PASSWORD_MAX_LENGTH + 1;

// One CRC-32 step of the key `x` with byte `b`. Without a table (the engine
// never gets here without one, tests might) crc32_update computes the same
// step: it inverts the register before and after, so the inversions are
// undone here.
uint32_t keyStep(const uint32_t* table, uint32_t x, unsigned b) {
    if (table) return crc32_step(table, x, b);
    const unsigned char byte = static_cast<unsigned char>(b);
    return ~crc32_update(~x, &byte, 1);
}

inline void updateKeys(const uint32_t* table, uint32_t& k0, uint32_t& k1, uint32_t& k2,
                       unsigned plain) {
    k0 = keyStep(table, k0, plain & 0xFFu);
    k1 = (k1 + (k0 & 0xFFu)) * KEY1_MULTIPLIER + 1u;
    k2 = keyStep(table, k2, k1 >> 24);
}

inline unsigned streamByte(uint32_t k2) {
    uint32_t t = (k2 & 0xFFFFu) | 2u;
    return ((t * (t ^ 1u)) >> 8) & 0xFFu;
}

}  // namespace

void cipher_init_keys(CipherKeys* keys, const char* password) {
    keys->key0 = KEY0_START;
    keys->key1 = KEY1_START;
    keys->key2 = KEY2_START;
    for (int i = 0; i < PASSWORD_MAX_LENGTH && password[i]; ++i)
        cipher_update_keys(keys, static_cast<unsigned char>(password[i]));
}

unsigned cipher_update_keys(CipherKeys* keys, unsigned plain) {
    updateKeys(crc_table_get(), keys->key0, keys->key1, keys->key2, plain);
    return plain;
}

unsigned cipher_stream_byte(const CipherKeys* keys) { return streamByte(keys->key2); }

void cipher_decrypt_in_place(CipherKeys* keys, unsigned char* data, size_t count) {
    // Keys in locals and the table fetched once: this runs over every byte
    // of an encrypted member.
    const uint32_t* table = crc_table_get();
    uint32_t k0 = keys->key0, k1 = keys->key1, k2 = keys->key2;
    for (size_t i = 0; i < count; ++i) {
        unsigned plain = (data[i] ^ streamByte(k2)) & 0xFFu;
        data[i] = static_cast<unsigned char>(plain);
        updateKeys(table, k0, k1, k2, plain);
    }
    keys->key0 = k0;
    keys->key1 = k1;
    keys->key2 = k2;
}

unsigned char encryption_check_byte(int hasDataDescriptor, uint16_t dosTime, uint32_t crc) {
    // With a data descriptor the CRC is not known when the header is written,
    // so the encryptor used the time instead.
    return static_cast<unsigned char>(hasDataDescriptor ? (dosTime >> 8) : (crc >> 24));
}

int try_password(CipherKeys* keys, const unsigned char header[ENCRYPTION_HEADER_SIZE],
                 const char* password, unsigned char checkByte) {
    cipher_init_keys(keys, password);
    unsigned char copy[ENCRYPTION_HEADER_SIZE];
    for (int i = 0; i < ENCRYPTION_HEADER_SIZE; ++i) copy[i] = header[i];
    cipher_decrypt_in_place(keys, copy, ENCRYPTION_HEADER_SIZE);
    return copy[CHECK_BYTE_INDEX] == checkByte ? PASSWORD_FITS : PASSWORD_DOES_NOT_FIT;
}

int try_password_forms(CipherKeys* keys, const unsigned char header[ENCRYPTION_HEADER_SIZE],
                       const char* password, unsigned char checkByte,
                       CodePageConversion toOem, CodePageConversion toAnsi) {
    int fit = try_password(keys, header, password, checkByte);
    if (fit == PASSWORD_FITS) return fit;
    char converted[CONVERTED_PASSWORD_SIZE];
    const CodePageConversion forms[] = {toOem, toAnsi};
    for (CodePageConversion convert : forms) {
        if (!convert || !convert(password, converted, sizeof converted)) {
            fit = PASSWORD_DOES_NOT_FIT;
            continue;
        }
        converted[CONVERTED_PASSWORD_SIZE - 1] = '\0';
        fit = try_password(keys, header, converted, checkByte);
        if (fit == PASSWORD_FITS) return fit;
    }
    return fit;
}

}  // namespace engine
