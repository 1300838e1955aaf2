// Traditional decryption: passwords against real encrypted archives (the
// libzip regression set, read from the shared peer data), the check byte of
// data-descriptor members, bulk decryption in any pieces, and the OEM/ANSI
// password forms.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "engine/decrypt.h"
#include "engine/inflate.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// ---- A minimal ZIP reader: just enough to find an encrypted member ---------

uint32_t le16(const Bytes& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

struct Member {
    std::string name;
    uint32_t flags = 0;
    uint32_t method = 0;
    uint32_t crc = 0;           // central directory
    uint32_t localTime = 0;     // local header DOS time
    uint32_t localCrc = 0;      // local header CRC (0 with a data descriptor)
    Bytes data;                 // compressed bytes, encryption header included
};

std::vector<Member> readMembers(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    Bytes z(std::istreambuf_iterator<char>(f), {});
    size_t eocd = z.size() >= 22 ? z.size() - 22 : 0;
    while (eocd > 0 && le32(z, eocd) != 0x06054b50u) --eocd;
    std::vector<Member> out;
    size_t at = le32(z, eocd + 16);
    for (uint32_t i = 0, n = le16(z, eocd + 10); i < n; ++i) {
        if (le32(z, at) != 0x02014b50u) break;
        Member m;
        m.flags = le16(z, at + 8);
        m.method = le16(z, at + 10);
        m.crc = le32(z, at + 16);
        const uint32_t csize = le32(z, at + 20);
        const uint32_t nameLen = le16(z, at + 28), extraLen = le16(z, at + 30), commentLen = le16(z, at + 32);
        const uint32_t local = le32(z, at + 42);
        m.name.assign(z.begin() + static_cast<ptrdiff_t>(at + 46), z.begin() + static_cast<ptrdiff_t>(at + 46 + nameLen));
        m.localTime = le16(z, local + 10);
        m.localCrc = le32(z, local + 14);
        const size_t data = local + 30 + le16(z, local + 26) + le16(z, local + 28);
        m.data.assign(z.begin() + static_cast<ptrdiff_t>(data), z.begin() + static_cast<ptrdiff_t>(data + csize));
        out.push_back(m);
        at += 46 + nameLen + extraLen + commentLen;
    }
    return out;
}

unsigned char checkByteOf(const Member& m) {
    return engine::encryption_check_byte((m.flags & 0x8u) != 0, static_cast<uint16_t>(m.localTime), m.localCrc);
}

// Inflates a whole buffer; the output, or the failure code as text.
struct Inflated {
    int result;
    std::string out;
};
Inflated inflateAll(const Bytes& in) {
    struct Ctx {
        const Bytes* in;
        bool given;
        std::string out;
    } ctx{&in, false, {}};
    engine::InflateIo io{};
    io.refill = [](engine::InflateIo* io) {
        auto* c = static_cast<Ctx*>(io->context);
        if (c->given || c->in->empty()) return 0;
        c->given = true;
        io->in_next = c->in->data();
        io->in_avail = c->in->size();
        return 1;
    };
    io.flush = [](engine::InflateIo* io, const unsigned char* d, unsigned n) {
        static_cast<Ctx*>(io->context)->out.append(reinterpret_cast<const char*>(d), n);
    };
    io.quiet_level = 1;
    io.context = &ctx;
    int r = engine::deflate_decode(&io);
    return {r, ctx.out};
}

const fs::path regress() { return fs::path(ZSFX_PEER_DATA) / "libzip-regress"; }

// The traditional encryption, for round trips (the APPNOTE's encrypt step:
// cipher byte = plain byte XOR keystream byte, keys stepped with the plain byte).
Bytes encrypt(const std::string& password, const Bytes& plain) {
    engine::CipherKeys k;
    engine::cipher_init_keys(&k, password.c_str());
    Bytes out;
    for (uint8_t p : plain) {
        out.push_back(static_cast<uint8_t>(p ^ engine::cipher_stream_byte(&k)));
        engine::cipher_update_keys(&k, p);
    }
    return out;
}

}  // namespace

TEST(Decrypt, PeerArchivesWithKnownPasswords) {
    const struct {
        const char* archive;
        const char* member;
        const char* password;
        const char* wrongPassword;  // fails the check byte (per the peer's notes)
        std::string plain;          // expected content when known ("" = check CRC only)
        bool hasDescriptor;
    } cases[] = {
        {"encrypt.zip", "encrypted", "foo", "notfoo", "foo\n", true},
        {"encrypt-1234.zip", "sample.txt", "1234", "sample", "", true},
        {"broken.zip", "cryptok", "crypt", "wrong", "", true},
        {"empty-pkware.zip", "0", "1", "2", std::string(), false},
        {"encrypt-pkware-noentropy.zip", "encrypted", "no-entropy", "entropy", "encrypted\n", true},
        {"encrypt-pkware-noentropy-2.zip", "encrypted", "no-entropy", "entropy", "encrypted\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + ":" + c.member);
        std::vector<Member> members = readMembers(regress() / c.archive);
        auto it = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.name == c.member; });
        ASSERT_NE(it, members.end());
        const Member& m = *it;
        ASSERT_TRUE(m.flags & 1u) << "encrypted mark";
        EXPECT_EQ((m.flags & 8u) != 0, c.hasDescriptor);
        ASSERT_GE(m.data.size(), size_t{engine::ENCRYPTION_HEADER_SIZE});

        engine::CipherKeys keys;
        EXPECT_EQ(engine::try_password(&keys, m.data.data(), c.wrongPassword, checkByteOf(m)),
                  engine::PASSWORD_DOES_NOT_FIT);
        ASSERT_EQ(engine::try_password(&keys, m.data.data(), c.password, checkByteOf(m)),
                  engine::PASSWORD_FITS);

        // The keys now stand at the first data byte: decipher the rest, in
        // uneven pieces as the input stage would, and check the content.
        Bytes rest(m.data.begin() + engine::ENCRYPTION_HEADER_SIZE, m.data.end());
        for (size_t at = 0; at < rest.size();) {
            size_t n = std::min<size_t>(rest.size() - at, 1 + at % 37);
            engine::cipher_decrypt_in_place(&keys, rest.data() + at, n);
            at += n;
        }
        std::string plain;
        if (m.method == 8) {
            Inflated d = inflateAll(rest);
            ASSERT_EQ(d.result, engine::INFLATE_OK);
            plain = d.out;
        } else {
            plain.assign(rest.begin(), rest.end());
        }
        EXPECT_EQ(engine::crc32_update(0, reinterpret_cast<const unsigned char*>(plain.data()), plain.size()), m.crc);
        if (!c.plain.empty()) {
            EXPECT_EQ(plain, c.plain);
        }
    }
}

TEST(Decrypt, ArchiveMadeByZipWithAPassword) {
    // The Debian zip command as a black box: one deflated and one stored
    // member, traditional encryption with -P (zip marks such members with a
    // data descriptor, so the time byte is the check byte).
    const fs::path dir = fs::temp_directory_path() / ("decrypt-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
    std::ofstream(dir / "text.txt", std::ios::binary) << text;
    std::ofstream(dir / "tiny.bin", std::ios::binary) << "xyz";
    const std::string cmd = "cd '" + dir.string() + "' && zip -q -P 'pass word' a.zip text.txt && zip -q -0 -P 'pass word' a.zip tiny.bin";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::vector<Member> members = readMembers(dir / "a.zip");
    fs::remove_all(dir);
    ASSERT_EQ(members.size(), 2u);
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        engine::CipherKeys keys;
        // zip draws a fresh random header each time, so a wrong password
        // passes the one-byte check about once in 256 runs. What must hold
        // is that it never yields the member: either the check byte turns
        // it away or the content decrypts to something else.
        const Bytes sealed(m.data.begin() + engine::ENCRYPTION_HEADER_SIZE, m.data.end());
        if (engine::try_password(&keys, m.data.data(), "pass word!", checkByteOf(m)) == engine::PASSWORD_FITS) {
            Bytes wrong = sealed;
            engine::cipher_decrypt_in_place(&keys, wrong.data(), wrong.size());
            const std::string got = m.method == 8 ? inflateAll(wrong).out : std::string(wrong.begin(), wrong.end());
            EXPECT_NE(engine::crc32_update(0, reinterpret_cast<const unsigned char*>(got.data()), got.size()), m.crc);
        }
        ASSERT_EQ(engine::try_password(&keys, m.data.data(), "pass word", checkByteOf(m)),
                  engine::PASSWORD_FITS);
        Bytes rest = sealed;
        engine::cipher_decrypt_in_place(&keys, rest.data(), rest.size());
        std::string plain = m.method == 8 ? inflateAll(rest).out : std::string(rest.begin(), rest.end());
        EXPECT_EQ(plain, m.name == "text.txt" ? text : std::string("xyz"));
    }
}

TEST(Decrypt, DataDescriptorMembersCheckTheTimeByte) {
    // "sample" is a wrong password for encrypt-1234.zip whose 12th header
    // byte happens to equal the CRC's high byte: only the time-based check
    // byte of a data-descriptor member turns it away.
    std::vector<Member> members = readMembers(regress() / "encrypt-1234.zip");
    ASSERT_EQ(members.size(), 1u);
    const Member& m = members[0];
    ASSERT_TRUE(m.flags & 8u);
    engine::CipherKeys keys;
    EXPECT_EQ(engine::try_password(&keys, m.data.data(), "sample", static_cast<unsigned char>(m.crc >> 24)),
              engine::PASSWORD_FITS);
    EXPECT_EQ(engine::try_password(&keys, m.data.data(), "sample", checkByteOf(m)),
              engine::PASSWORD_DOES_NOT_FIT);
    EXPECT_EQ(checkByteOf(m), static_cast<unsigned char>(m.localTime >> 8));
}

TEST(Decrypt, CheckByteSource) {
    EXPECT_EQ(engine::encryption_check_byte(0, 0xAB12, 0x1C63B05Bu), 0x1C);
    EXPECT_EQ(engine::encryption_check_byte(1, 0xAB12, 0x1C63B05Bu), 0xAB);
}

TEST(Decrypt, RoundTripInAnyPieces) {
    Bytes plain(5000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 31 + i / 7);
    const Bytes cipher = encrypt("secret", plain);
    EXPECT_NE(cipher, plain);
    for (size_t piece : {size_t{1}, size_t{12}, size_t{8192}}) {
        SCOPED_TRACE(piece);
        Bytes b = cipher;
        engine::CipherKeys k;
        engine::cipher_init_keys(&k, "secret");
        for (size_t at = 0; at < b.size(); at += piece)
            engine::cipher_decrypt_in_place(&k, b.data() + at, std::min(piece, b.size() - at));
        EXPECT_EQ(b, plain);
    }
}

TEST(Decrypt, PasswordsAreCutAt80Characters) {
    const std::string long100(100, 'k');
    engine::CipherKeys a, b, c;
    engine::cipher_init_keys(&a, long100.c_str());
    engine::cipher_init_keys(&b, long100.substr(0, 80).c_str());
    engine::cipher_init_keys(&c, long100.substr(0, 79).c_str());
    EXPECT_TRUE(a.key0 == b.key0 && a.key1 == b.key1 && a.key2 == b.key2);
    EXPECT_FALSE(a.key0 == c.key0 && a.key1 == c.key1 && a.key2 == c.key2);
}

namespace {

// A stand-in for the code-page conversions: 0xE9 (e acute in the ANSI page)
// is 0x82 in the OEM page.
int toOem(const char* in, char* out, size_t size) {
    size_t i = 0;
    for (; in[i] && i + 1 < size; ++i) out[i] = in[i] == '\xE9' ? '\x82' : in[i];
    out[i] = '\0';
    return 1;
}
int toAnsi(const char* in, char* out, size_t size) {
    size_t i = 0;
    for (; in[i] && i + 1 < size; ++i) out[i] = in[i] == '\x82' ? '\xE9' : in[i];
    out[i] = '\0';
    return 1;
}
int cannotConvert(const char*, char*, size_t) { return 0; }

}  // namespace

TEST(Decrypt, PasswordForms) {
    // A 12-byte header made with `archivePassword`; the check byte is its last plain byte.
    const Bytes headerPlain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x5A};
    const struct {
        const char* name;
        const char* archivePassword;
        const char* typed;
        engine::CodePageConversion oem, ansi;
        int fit;
    } cases[] = {
        {"the password as typed", "caf\xE9", "caf\xE9", toOem, toAnsi, engine::PASSWORD_FITS},
        {"only the OEM form fits", "caf\x82", "caf\xE9", toOem, toAnsi, engine::PASSWORD_FITS},
        {"only the ANSI form fits", "caf\xE9", "caf\x82", toOem, toAnsi, engine::PASSWORD_FITS},
        {"no conversions available", "caf\x82", "caf\xE9", nullptr, nullptr, engine::PASSWORD_DOES_NOT_FIT},
        {"conversions that fail", "caf\x82", "caf\xE9", cannotConvert, cannotConvert,
         engine::PASSWORD_DOES_NOT_FIT},
        {"a wrong password in every form", "caf\xE9", "cafe", toOem, toAnsi, engine::PASSWORD_DOES_NOT_FIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes header = encrypt(c.archivePassword, headerPlain);
        engine::CipherKeys keys;
        EXPECT_EQ(engine::try_password_forms(&keys, header.data(), c.typed, 0x5A, c.oem, c.ansi), c.fit);
        if (c.fit == engine::PASSWORD_FITS) {
            // The keys continue where the archive's encryptor's did.
            engine::CipherKeys expect;
            engine::cipher_init_keys(&expect, c.archivePassword);
            Bytes h = header;
            engine::cipher_decrypt_in_place(&expect, h.data(), h.size());
            EXPECT_TRUE(keys.key0 == expect.key0 && keys.key1 == expect.key1 && keys.key2 == expect.key2);
        }
    }
}
