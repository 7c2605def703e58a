// SHA-256 (FIPS 180-4), written out so the build needs no cryptography library for one digest.
#include "shell/state/sha256.h"

#include <cstring>

namespace {

// Input gathers in sha.block, and each time that fills, compressBlock folds it into the eight
// words of sha.hash. finishSha256 sends its padding through addSha256 too, so the last block takes
// the same path as the rest, and then reads the digest out of the hash. All progress lives in the
// caller's Sha256, which finishing changes: a further add or finish on it would count the padding
// as data.
constexpr uint32_t ROUND_CONSTANTS[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

// bits must be 1 to 31, since a shift by 32 is undefined for a 32-bit value.
uint32_t rotateRight(uint32_t value, int bits) {
    return (value >> bits) | (value << (32 - bits));
}

void compressBlock(uint32_t hash[8], const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
    uint32_t e = hash[4], f = hash[5], g = hash[6], h = hash[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        uint32_t choose = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + choose + ROUND_CONSTANTS[i] + w[i];
        uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + majority;
        // Each variable takes its neighbour's old value, so the moves run from h down to a; d = c
        // before e = d + t1 would lose the old d.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
    hash[5] += f;
    hash[6] += g;
    hash[7] += h;
}

}  // namespace

void addSha256(Sha256& sha, const uint8_t* data, size_t size) {
    sha.totalBytes += size;
    // With 10 bytes waiting, 100 more go in as 54, which fill and compress the block, and 46 left
    // waiting. A size of 0 never touches data.
    while (size > 0) {
        size_t take = sizeof sha.block - sha.blockUsed;
        if (take > size) {
            take = size;
        }
        std::memcpy(sha.block + sha.blockUsed, data, take);
        sha.blockUsed += take;
        data += take;
        size -= take;
        if (sha.blockUsed == sizeof sha.block) {
            compressBlock(sha.hash, sha.block);
            // Emptying a full block at once keeps blockUsed below 64 between calls, which the
            // padding sum in finishSha256 relies on.
            sha.blockUsed = 0;
        }
    }
}

// Padding: one 1 bit, 0 bits up to 8 bytes short of a block boundary, then the length in bits as
// a big-endian 64-bit number.
Sha256Digest finishSha256(Sha256& sha) {
    // Taken before the padding goes in, because addSha256 adds that to totalBytes as well.
    uint64_t bits = sha.totalBytes * 8;
    uint8_t padding[72] = {0x80};
    // The count includes the 0x80 byte: 3 bytes waiting give 53, ending at 64 with the length; 56
    // give 64, filling all 72 bytes of padding.
    size_t zeros = (sha.blockUsed < 56 ? 56 : 120) - sha.blockUsed;
    for (int i = 0; i < 8; ++i) {
        padding[zeros + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    }
    addSha256(sha, padding, zeros + 8);
    Sha256Digest digest;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[static_cast<size_t>(4 * i + j)] = static_cast<uint8_t>(sha.hash[i] >> (24 - 8 * j));
        }
    }
    return digest;
}

Sha256Digest sha256Of(const uint8_t* data, size_t size) {
    Sha256 sha;
    addSha256(sha, data, size);
    return finishSha256(sha);
}
