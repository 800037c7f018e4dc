#include "patches.hpp"

#include <algorithm>

#include "bps_delta.hpp"
#include "checks.hpp"

namespace ring {
namespace {

using Bytes = std::vector<std::uint8_t>;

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

// A source read between two target reads costs about two action bytes, so
// unchanged gaps of two bytes or fewer go with the changed bytes.
std::vector<BpsStep> positional_steps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target) {
    constexpr std::size_t JOINED_BELOW = 3;
    std::vector<BpsStep> steps;
    std::size_t written = 0;
    for (const Span& span : changed_spans(source, target, JOINED_BELOW)) {
        if (span.start > written) steps.push_back({BpsKind::source_read, span.start - written, written});
        steps.push_back({BpsKind::target_read, span.end - span.start, span.start});
        written = span.end;
    }
    if (target.size() > written) steps.push_back({BpsKind::source_read, target.size() - written, written});
    return steps;
}

std::vector<BpsStep> one_target_read(std::span<const std::uint8_t> target) {
    if (target.empty()) return {};
    return {{BpsKind::target_read, target.size(), 0}};
}

// The actions of `steps`, their cursors' moves and the target read bytes,
// given to `put` byte by byte or span by span.
template <typename Put>
void put_steps(Put& put, const std::vector<BpsStep>& steps, std::span<const std::uint8_t> target) {
    std::uint64_t source_cursor = 0, target_cursor = 0;
    const auto put_byte = [&](std::uint8_t byte) { put.byte(byte); };
    for (const BpsStep& step : steps) {
        RING_EXPECT(step.length > 0);
        put_bps_number(put_byte, bps_action_number(step.kind, step.length));
        std::uint64_t* cursor = nullptr;
        switch (step.kind) {
            case BpsKind::source_read: break;
            case BpsKind::target_read: put.bytes(target.subspan(step.from, step.length)); break;
            case BpsKind::source_copy: cursor = &source_cursor; break;
            case BpsKind::target_copy: cursor = &target_cursor; break;
        }
        if (cursor != nullptr) {
            put_bps_number(put_byte, bps_move_number(static_cast<std::int64_t>(step.from) - static_cast<std::int64_t>(*cursor)));
            *cursor = step.from + step.length;
        }
    }
}

struct Appender {
    Bytes& out;
    void byte(std::uint8_t value) { out.push_back(value); }
    void bytes(std::span<const std::uint8_t> values) { out.insert(out.end(), values.begin(), values.end()); }
};

struct Counter {
    std::uint64_t size = 0;
    void byte(std::uint8_t) { ++size; }
    void bytes(std::span<const std::uint8_t> values) { size += values.size(); }
};

std::uint64_t steps_size(const std::vector<BpsStep>& steps, std::span<const std::uint8_t> target) {
    Counter counter;
    put_steps(counter, steps, target);
    return counter.size;
}

void put_le32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes bps_patch_of(const std::vector<BpsStep>& steps, std::span<const std::uint8_t> source, std::span<const std::uint8_t> target) {
    Bytes out(BPS_MAGIC.begin(), BPS_MAGIC.end());
    const auto put_byte = [&](std::uint8_t byte) { out.push_back(byte); };
    put_bps_number(put_byte, source.size());
    put_bps_number(put_byte, target.size());
    put_bps_number(put_byte, 0);  // no metadata
    Appender appender{out};
    put_steps(appender, steps, target);
    put_le32(out, crc32(source));
    put_le32(out, crc32(target));
    put_le32(out, crc32(out));
    return out;
}

// --- IPS ---

constexpr std::uint64_t IPS_FRAME = IPS_MAGIC.size() + IPS_EOF.size() + IPS_TRUNCATION_BYTES;

void put_be(Bytes& out, std::uint64_t value, std::uint64_t bytes) {
    for (std::uint64_t i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_ips_record(Bytes& out, std::span<const std::uint8_t> target, std::size_t start, std::size_t end) {
    put_be(out, start, IPS_OFFSET_BYTES);
    put_be(out, end - start, IPS_SIZE_BYTES);
    out.insert(out.end(), target.begin() + static_cast<std::ptrdiff_t>(start), target.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

// The smallest plan, the positional one where it ties: an edit that the
// writer before the delta patched as well gets the very same patch.
std::vector<std::uint8_t> bps_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target) {
    RING_EXPECT(source.size() <= BPS_LARGEST_IMAGE && target.size() <= BPS_LARGEST_IMAGE);
    std::vector<BpsStep> chosen = positional_steps(source, target);
    std::uint64_t chosen_size = steps_size(chosen, target);
    for (std::vector<BpsStep> plan : {delta_steps(source, target), one_target_read(target)}) {
        const std::uint64_t size = steps_size(plan, target);
        if (size < chosen_size) {
            chosen = std::move(plan);
            chosen_size = size;
        }
    }
    return bps_patch_of(chosen, source, target);
}

std::vector<std::uint8_t> positional_bps_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target) {
    return bps_patch_of(positional_steps(source, target), source, target);
}

// A record header costs five bytes, so unchanged gaps shorter than that go
// with the changed bytes.
std::vector<std::uint8_t> ips_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target) {
    RING_EXPECT(source.size() <= IPS_LARGEST_IMAGE && target.size() <= IPS_LARGEST_IMAGE);
    Bytes out(IPS_MAGIC.begin(), IPS_MAGIC.end());
    for (const Span& span : changed_spans(source, target, IPS_RECORD_HEADER + 1)) {
        for (std::size_t start = span.start; start < span.end;) {
            // A record may not start where its offset would read as "EOF":
            // it starts a byte earlier, rewriting that byte as it is.
            const std::size_t from = start == IPS_EOF_OFFSET ? start - 1 : start;
            const std::size_t end = std::min(span.end, from + static_cast<std::size_t>(IPS_LARGEST_RECORD));
            put_ips_record(out, target, from, end);
            start = end;
        }
    }
    out.insert(out.end(), IPS_EOF.begin(), IPS_EOF.end());
    if (target.size() < source.size()) put_be(out, target.size(), IPS_TRUNCATION_BYTES);  // which appliers widely take
    return out;
}

// Spans lie at least IPS_RECORD_HEADER + 1 bytes apart, so the gap before
// each pays for its record's header; left are the first span's, those of
// spans longer than IPS_LARGEST_RECORD, and the byte the "EOF" offset adds.
std::uint64_t ips_patch_bound(std::uint64_t target_size) {
    return IPS_FRAME + target_size + IPS_RECORD_HEADER * (target_size / IPS_LARGEST_RECORD + 6) + 1;
}

}  // namespace ring
