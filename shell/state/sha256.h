// SHA-256 of a byte stream: how a save state names the ROM it was made from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t SHA256_SIZE = 32;
using Sha256Digest = std::array<uint8_t, SHA256_SIZE>;

// A digest being computed: start with a fresh Sha256, add the bytes in any number of pieces, then
// finish once.
struct Sha256 {
    uint32_t hash[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                        0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
    uint8_t block[64] = {};  // bytes waiting for a whole block
    size_t blockUsed = 0;
    uint64_t totalBytes = 0;
};

void addSha256(Sha256& sha, const uint8_t* data, size_t size);
Sha256Digest finishSha256(Sha256& sha);

// The digest of one buffer.
Sha256Digest sha256Of(const uint8_t* data, size_t size);
