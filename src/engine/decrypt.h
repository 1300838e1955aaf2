// Traditional PKWARE decryption (three 32-bit keys stepped with the CRC-32
// table). The input stage deciphers each refilled block in place with
// cipher_decrypt_in_place; the member loop reads the 12-byte encryption
// header raw and asks try_password (or try_password_forms) whether a
// password fits. The password sequence itself (password_query, prompts_off,
// the kept member_password) belongs to the member loop.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace engine {

// Bytes of the encryption header in front of an encrypted member's data.
constexpr int ENCRYPTION_HEADER_SIZE = 12;
// Longest password that is ever tried; longer ones are cut.
constexpr int PASSWORD_MAX_LENGTH = 80;

// The cipher state. It runs on through the whole member once a password fits.
struct CipherKeys {
    uint32_t key0;
    uint32_t key1;
    uint32_t key2;
};

// Sets the three start keys and feeds them every byte of the NUL-terminated
// `password` (at most PASSWORD_MAX_LENGTH bytes of it).
void cipher_init_keys(CipherKeys* keys, const char* password);

// Steps the keys with one plain byte (only its low 8 bits count); returns it.
unsigned cipher_update_keys(CipherKeys* keys, unsigned plain);

// The next keystream byte; the keys do not change.
unsigned cipher_stream_byte(const CipherKeys* keys);

// Deciphers `count` bytes in place, stepping the keys with each plain byte.
void cipher_decrypt_in_place(CipherKeys* keys, unsigned char* data, size_t count);

// The byte the 12th deciphered header byte must equal: the high byte of the
// local header's DOS modification time when the member has a data descriptor
// (general-purpose flag bit 3), else the high byte of its CRC-32.
unsigned char encryption_check_byte(int hasDataDescriptor, uint16_t dosTime, uint32_t crc);

// Results of try_password and try_password_forms.
enum PasswordFit : int {
    PASSWORD_FITS = 0,
    PASSWORD_DOES_NOT_FIT = -1,
};

// Inits `keys` from `password`, deciphers a copy of the raw `header` and
// compares its 12th byte with `checkByte`. On PASSWORD_FITS the keys are
// positioned at the member's first data byte: the caller then deciphers with
// them the member bytes already waiting in its input buffer (at most the
// member's remaining compressed bytes) and every later refill. `header` is
// never changed.
int try_password(CipherKeys* keys, const unsigned char header[ENCRYPTION_HEADER_SIZE],
                 const char* password, unsigned char checkByte);

// Converts a NUL-terminated text between the ANSI and OEM code pages into
// `out` (at most `outSize` bytes with the NUL). Returns 0 when it cannot.
using CodePageConversion = int (*)(const char* in, char* out, size_t outSize);

// try_password with `password` as given, then (when it does not fit) with
// its OEM form from `toOem`, then with its ANSI form from `toAnsi`; a null
// conversion or one that fails counts as that form not fitting. Returns the
// last result.
int try_password_forms(CipherKeys* keys, const unsigned char header[ENCRYPTION_HEADER_SIZE],
                       const char* password, unsigned char checkByte,
                       CodePageConversion toOem, CodePageConversion toAnsi);

}  // namespace engine
