/*
 * Hashes a byte span in one pass with no state kept between calls. Whole 64-byte blocks are
 * compressed straight from the input; the remainder is copied to a local buffer, padded and
 * compressed last. The eight state words then become the digest, which a second function spells
 * out in hexadecimal.
 */
#include "sha256.hpp"

#include <bit>

namespace ring {
namespace {

constexpr std::array<std::uint32_t, 64> ROUND_CONSTANTS{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> INITIAL_STATE{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::size_t BLOCK = 64;
constexpr std::size_t LENGTH_FIELD = 8;  // the message's length in bits, big-endian, ends the last block

using State = std::array<std::uint32_t, 8>;

std::uint32_t big_endian_word(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void compress(State& state, const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) w[i] = big_endian_word(block + 4 * i);
    // Each further word mixes four earlier ones: w[16] comes from w[0], w[1], w[9] and w[14], so
    // the words must be filled in ascending order.
    for (std::size_t i = 16; i < 64; ++i) {
        const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // These are copies: state keeps its old values, which the addition after the rounds needs.
    auto [a, b, c, d, e, f, g, h] = state;
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choice + ROUND_CONSTANTS[i] + w[i];
        const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        // Shifted from the far end so that each variable takes its neighbour's old value; e must
        // be set before d is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const State added{a, b, c, d, e, f, g, h};
    for (std::size_t i = 0; i < state.size(); ++i) state[i] += added[i];
}

}  // namespace

Sha256 sha256(std::span<const std::uint8_t> bytes) {
    State state = INITIAL_STATE;
    std::size_t at = 0;
    // Advancing only while a full block remains keeps the subtraction from wrapping, and leaves 0
    // to 63 bytes over.
    for (; bytes.size() - at >= BLOCK; at += BLOCK) compress(state, bytes.data() + at);
    // The rest, a 1 bit, zeros, and the length: one block or two.
    std::array<std::uint8_t, 2 * BLOCK> tail{};
    const std::size_t rest = bytes.size() - at;
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), tail.begin());
    tail[rest] = 0x80;
    // 55 left-over bytes just fit one block (55 + 1 + 8 = 64); 56 would make 65 and take two.
    const std::size_t tail_size = rest + 1 + LENGTH_FIELD <= BLOCK ? BLOCK : 2 * BLOCK;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    // Written from the last byte backwards, low byte first: a 3-byte message has 24 bits, so
    // tail[63] is 24 and the seven bytes before it are 0.
    for (std::size_t i = 0; i < LENGTH_FIELD; ++i) {
        tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    for (std::size_t block = 0; block < tail_size; block += BLOCK) compress(state, tail.data() + block);

    Sha256 digest{};
    for (std::size_t i = 0; i < state.size(); ++i) {
        // Shifts of 24, 16, 8 and 0 put the high byte first whatever the machine's byte order.
        for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
    }
    return digest;
}

std::string sha256_text(const Sha256& digest) {
    constexpr const char* DIGITS = "0123456789abcdef";
    std::string text;
    // High half first, and both halves even when zero: 0x0A gives "0a".
    for (const std::uint8_t byte : digest) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

}  // namespace ring
