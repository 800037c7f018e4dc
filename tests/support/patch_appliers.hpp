// Appliers of the two patch formats, written from their descriptions alone
// and apart from the writer, so that a test can apply a patch the way a
// user's tool does and compare the result.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ring::testing {

// The common CRC-32, bit by bit.
inline std::uint32_t plain_crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// How many actions of each kind a BPS patch holds: SourceRead, TargetRead,
// SourceCopy, TargetCopy.
using BpsActionCounts = std::array<std::size_t, 4>;

// The target, or nothing when the patch is not a valid BPS patch of this
// source (a bad header, action, size or any of the three checksums); with
// `counts`, its actions counted by kind.
inline std::optional<std::vector<std::uint8_t>> apply_bps(std::span<const std::uint8_t> source,
                                                          std::span<const std::uint8_t> patch,
                                                          BpsActionCounts* counts = nullptr) {
    constexpr std::size_t CRCS = 12;
    if (patch.size() < 4 + CRCS || patch[0] != 'B' || patch[1] != 'P' || patch[2] != 'S' || patch[3] != '1') return std::nullopt;
    const std::size_t actions_end = patch.size() - CRCS;
    std::size_t at = 4;
    const auto number = [&]() -> std::optional<std::uint64_t> {
        std::uint64_t n = 0, shift = 1;
        for (int i = 0; i < 10 && at < actions_end; ++i) {
            const std::uint8_t b = patch[at++];
            n += (b & 0x7F) * shift;
            if (b & 0x80) return n;
            shift <<= 7;
            n += shift;
        }
        return std::nullopt;
    };
    const auto le32 = [&](std::size_t from) {
        return std::uint32_t{patch[from]} | std::uint32_t{patch[from + 1]} << 8 | std::uint32_t{patch[from + 2]} << 16 |
               std::uint32_t{patch[from + 3]} << 24;
    };
    const auto source_size = number(), target_size = number(), metadata = number();
    if (!source_size || !target_size || !metadata || *source_size != source.size() || actions_end - at < *metadata) return std::nullopt;
    at += *metadata;
    std::vector<std::uint8_t> target;
    std::uint64_t source_cursor = 0, target_cursor = 0;
    while (at < actions_end) {
        const auto action = number();
        if (!action) return std::nullopt;
        const std::uint64_t length = (*action >> 2) + 1;
        if (target.size() + length > *target_size) return std::nullopt;
        if (counts != nullptr) ++(*counts)[*action & 3];
        switch (*action & 3) {
            case 0:  // SourceRead
                if (target.size() + length > source.size()) return std::nullopt;
                for (std::uint64_t i = 0; i < length; ++i) target.push_back(source[target.size()]);
                break;
            case 1:  // TargetRead
                if (actions_end - at < length) return std::nullopt;
                target.insert(target.end(), patch.begin() + static_cast<std::ptrdiff_t>(at),
                              patch.begin() + static_cast<std::ptrdiff_t>(at + length));
                at += length;
                break;
            default: {  // SourceCopy, TargetCopy: a signed move of their cursor
                const auto move = number();
                if (!move) return std::nullopt;
                std::uint64_t& cursor = (*action & 3) == 2 ? source_cursor : target_cursor;
                cursor += (*move & 1) ? -(*move >> 1) : (*move >> 1);
                for (std::uint64_t i = 0; i < length; ++i) {
                    const bool from_source = (*action & 3) == 2;
                    if (cursor >= (from_source ? source.size() : target.size())) return std::nullopt;
                    target.push_back(from_source ? source[cursor] : target[cursor]);
                    ++cursor;
                }
            }
        }
    }
    if (target.size() != *target_size || le32(actions_end) != plain_crc32(source) ||
        le32(actions_end + 4) != plain_crc32(target) || le32(actions_end + 8) != plain_crc32(patch.first(actions_end + 8))) {
        return std::nullopt;
    }
    return target;
}

// The file after an IPS patch (records, runs, "EOF", and the 3-byte size
// after it that truncates), or nothing for a malformed patch. A record that
// passes the file's end grows it, zero-filled.
inline std::optional<std::vector<std::uint8_t>> apply_ips(std::span<const std::uint8_t> file,
                                                          std::span<const std::uint8_t> patch) {
    if (patch.size() < 8 || std::string_view(reinterpret_cast<const char*>(patch.data()), 5) != "PATCH") return std::nullopt;
    std::vector<std::uint8_t> out(file.begin(), file.end());
    std::size_t at = 5;
    const auto be = [&](int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | patch[at++];
        return value;
    };
    for (;;) {
        if (patch.size() - at < 3) return std::nullopt;
        if (patch[at] == 'E' && patch[at + 1] == 'O' && patch[at + 2] == 'F') {
            at += 3;
            if (patch.size() - at == 3) out.resize(be(3));
            else if (patch.size() != at) return std::nullopt;
            return out;
        }
        if (patch.size() - at < 5) return std::nullopt;
        const std::uint64_t offset = be(3), size = be(2);
        if (size == 0) {  // a run
            if (patch.size() - at < 3) return std::nullopt;
            const std::uint64_t count = be(2);
            const std::uint8_t byte = patch[at++];
            if (count == 0) continue;  // a run of nothing grows nothing, and its offset may lie past the end
            if (out.size() < offset + count) out.resize(offset + count);
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(offset), count, byte);
            continue;
        }
        if (patch.size() - at < size) return std::nullopt;
        if (out.size() < offset + size) out.resize(offset + size);
        std::copy_n(patch.begin() + static_cast<std::ptrdiff_t>(at), size, out.begin() + static_cast<std::ptrdiff_t>(offset));
        at += size;
    }
}

}  // namespace ring::testing
