// Patches built by hand, action by action and record by record, from the
// formats' descriptions alone: what the tests give the library's applier,
// sound ones of every action kind and broken ones of every kind of fault.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "patch_appliers.hpp"

namespace ring::testing {

class BpsBuilder {
public:
    BpsBuilder(std::uint64_t source_size, std::uint64_t target_size, std::string_view metadata = "") {
        bytes_ = {'B', 'P', 'S', '1'};
        number(source_size);
        number(target_size);
        number(metadata.size());
        bytes_.insert(bytes_.end(), metadata.begin(), metadata.end());
    }

    BpsBuilder& source_read(std::uint64_t length) { return action(0, length); }
    BpsBuilder& target_read(std::span<const std::uint8_t> bytes) {
        action(1, bytes.size());
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    BpsBuilder& source_copy(std::int64_t move, std::uint64_t length) { return action(2, length).move(move); }
    BpsBuilder& target_copy(std::int64_t move, std::uint64_t length) { return action(3, length).move(move); }
    // Bytes as they are, for patches broken on purpose.
    BpsBuilder& raw(std::span<const std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // The three CRC-32s: of these images, and of the patch itself.
    std::vector<std::uint8_t> finish(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target) const {
        return finish_with(plain_crc32(source), plain_crc32(target));
    }
    std::vector<std::uint8_t> finish_with(std::uint32_t source_crc, std::uint32_t target_crc) const {
        std::vector<std::uint8_t> patch = bytes_;
        le32(patch, source_crc);
        le32(patch, target_crc);
        le32(patch, plain_crc32(patch));
        return patch;
    }

private:
    // 7 bits a byte, the top bit set on the last, 1 taken off after each byte.
    void number(std::uint64_t n) {
        for (;;) {
            const auto low = static_cast<std::uint8_t>(n & 0x7F);
            n >>= 7;
            if (n == 0) {
                bytes_.push_back(static_cast<std::uint8_t>(0x80 | low));
                return;
            }
            bytes_.push_back(low);
            --n;
        }
    }
    BpsBuilder& action(std::uint64_t kind, std::uint64_t length) {
        number(((length - 1) << 2) | kind);
        return *this;
    }
    BpsBuilder& move(std::int64_t by) {
        number(by < 0 ? (static_cast<std::uint64_t>(-by) << 1) | 1 : static_cast<std::uint64_t>(by) << 1);
        return *this;
    }
    static void le32(std::vector<std::uint8_t>& to, std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) to.push_back(static_cast<std::uint8_t>(value >> shift));
    }

    std::vector<std::uint8_t> bytes_;
};

class IpsBuilder {
public:
    IpsBuilder() : bytes_{'P', 'A', 'T', 'C', 'H'} {}

    IpsBuilder& record(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
        be(offset, 3);
        be(bytes.size(), 2);
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    IpsBuilder& run(std::uint32_t offset, std::uint16_t count, std::uint8_t byte) {
        be(offset, 3);
        be(0, 2);
        be(count, 2);
        bytes_.push_back(byte);
        return *this;
    }
    IpsBuilder& raw(std::span<const std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // "EOF", and the size to cut the image to after it where one is given.
    std::vector<std::uint8_t> finish(std::optional<std::uint32_t> truncated_size = std::nullopt) const {
        IpsBuilder done = *this;
        done.bytes_.insert(done.bytes_.end(), {'E', 'O', 'F'});
        if (truncated_size) done.be(*truncated_size, 3);
        return done.bytes_;
    }
    std::vector<std::uint8_t> unfinished() const { return bytes_; }

private:
    void be(std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace ring::testing
