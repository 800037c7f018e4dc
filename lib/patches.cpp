#include "patches.hpp"

#include <algorithm>
#include <array>

#include "checks.hpp"

namespace ring {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr auto CRC_TABLE = crc_table();

// The changed spans of target against source: [start, end) where a target
// byte differs from the source's at the same place, or has none there.
// Spans closer than `joined_below` bytes are one: a short unchanged gap
// costs less as changed bytes than as the start of another span.
struct Span {
    std::size_t start;
    std::size_t end;
};

bool changed(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target, std::size_t at) {
    return at >= source.size() || source[at] != target[at];
}

std::vector<Span> changed_spans(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target,
                                std::size_t joined_below) {
    std::vector<Span> spans;
    for (std::size_t at = 0; at < target.size();) {
        if (!changed(source, target, at)) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < target.size() && changed(source, target, end)) ++end;
        if (!spans.empty() && at - spans.back().end < joined_below) {
            spans.back().end = end;
        } else {
            spans.push_back({at, end});
        }
        at = end;
    }
    return spans;
}

// --- BPS ---

// Seven bits a byte, the last byte marked by its top bit, and one taken
// off after each byte so that every value has one spelling.
void put_bps_number(Bytes& out, std::uint64_t n) {
    for (;;) {
        const auto low = static_cast<std::uint8_t>(n & 0x7F);
        n >>= 7;
        if (n == 0) {
            out.push_back(static_cast<std::uint8_t>(0x80 | low));
            return;
        }
        out.push_back(low);
        --n;
    }
}

enum BpsAction : std::uint64_t { SOURCE_READ = 0, TARGET_READ = 1 };

void put_bps_action(Bytes& out, BpsAction action, std::uint64_t length) {
    RING_EXPECT(length > 0);
    put_bps_number(out, ((length - 1) << 2) | action);
}

void put_le32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// --- IPS ---

constexpr std::size_t IPS_LARGEST_RECORD = 0xFFFF;
constexpr std::size_t IPS_EOF_OFFSET = 0x454F46;  // "EOF" read as an offset
constexpr std::size_t IPS_RECORD_HEADER = 5;      // 3-byte offset, 2-byte size

void put_be(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_ips_record(Bytes& out, std::span<const std::uint8_t> target, std::size_t start, std::size_t end) {
    put_be(out, start, 3);
    put_be(out, end - start, 2);
    out.insert(out.end(), target.begin() + static_cast<std::ptrdiff_t>(start), target.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) crc = CRC_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// A SourceRead between two TargetReads costs about two action bytes, so
// unchanged gaps of two bytes or fewer go with the changed bytes.
std::vector<std::uint8_t> bps_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target) {
    constexpr std::size_t JOINED_BELOW = 3;
    Bytes out{'B', 'P', 'S', '1'};
    put_bps_number(out, source.size());
    put_bps_number(out, target.size());
    put_bps_number(out, 0);  // no metadata
    std::size_t written = 0;
    for (const Span& span : changed_spans(source, target, JOINED_BELOW)) {
        if (span.start > written) put_bps_action(out, SOURCE_READ, span.start - written);
        put_bps_action(out, TARGET_READ, span.end - span.start);
        out.insert(out.end(), target.begin() + static_cast<std::ptrdiff_t>(span.start),
                   target.begin() + static_cast<std::ptrdiff_t>(span.end));
        written = span.end;
    }
    if (target.size() > written) put_bps_action(out, SOURCE_READ, target.size() - written);
    put_le32(out, crc32(source));
    put_le32(out, crc32(target));
    put_le32(out, crc32(out));
    return out;
}

// A record header costs five bytes, so unchanged gaps shorter than that go
// with the changed bytes.
std::vector<std::uint8_t> ips_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target) {
    RING_EXPECT(source.size() <= IPS_LARGEST_IMAGE && target.size() <= IPS_LARGEST_IMAGE);
    Bytes out{'P', 'A', 'T', 'C', 'H'};
    for (const Span& span : changed_spans(source, target, IPS_RECORD_HEADER + 1)) {
        for (std::size_t start = span.start; start < span.end;) {
            // A record may not start where its offset would read as "EOF":
            // it starts a byte earlier, rewriting that byte as it is.
            const std::size_t from = start == IPS_EOF_OFFSET ? start - 1 : start;
            const std::size_t end = std::min(span.end, from + IPS_LARGEST_RECORD);
            put_ips_record(out, target, from, end);
            start = end;
        }
    }
    out.insert(out.end(), {'E', 'O', 'F'});
    if (target.size() < source.size()) put_be(out, target.size(), 3);  // truncation, which appliers widely take
    return out;
}

}  // namespace ring
