#include "move_checks.hpp"

#include <algorithm>
#include <tuple>

#include "checks.hpp"

namespace ring {
namespace {

// The ranges that hold bytes, by offset (an empty one overlaps nothing).
std::vector<std::size_t> in_offset_order(std::span<const ByteRange> ranges) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].size != 0) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return ranges[a].offset < ranges[b].offset; });
    return order;
}

// The rooms and the free ranges, in the order of their offsets, each with
// the fault of a pointer in it.
class TakenSpace {
public:
    // An empty range holds no byte, and left among the others it would
    // hide the range that starts before it.
    TakenSpace(std::span<const StreamPointers> streams, std::span<const ByteRange> free) {
        for (std::size_t i = 0; i < streams.size(); ++i) add(streams[i].room, PointerFault::in_room, i);
        for (std::size_t i = 0; i < free.size(); ++i) add(free[i], PointerFault::in_free_space, i);
        std::sort(taken_.begin(), taken_.end(), [](const Taken& a, const Taken& b) { return a.range.offset < b.range.offset; });
    }

    // The room or free range that `bytes` fall in, if any: the last to
    // start before their end, since none overlap.
    std::optional<std::pair<PointerFault, std::size_t>> under(const ByteRange& bytes) const {
        const auto after = std::partition_point(taken_.begin(), taken_.end(),
                                                [&](const Taken& taken) { return taken.range.offset < bytes.end(); });
        if (after == taken_.begin() || !std::prev(after)->range.overlaps(bytes)) return std::nullopt;
        return std::pair(std::prev(after)->fault, std::prev(after)->index);
    }

private:
    struct Taken {
        ByteRange range;
        PointerFault fault;
        std::size_t index;
    };

    void add(const ByteRange& range, PointerFault fault, std::size_t index) {
        if (range.size != 0) taken_.push_back({range, fault, index});
    }

    std::vector<Taken> taken_;
};

// A byte of a pointer, and the lowest address bit it holds.
struct PointerByte {
    std::uint64_t offset;
    std::size_t stream;
    std::size_t pointer;
    int bit;
};

// Each pointer's fault: the first noted, as they are noted in the faults' order.
class Faults {
public:
    explicit Faults(std::span<const StreamPointers> streams) : faults_(streams.size()) {
        for (std::size_t i = 0; i < streams.size(); ++i) faults_[i].resize(streams[i].pointers.size());
    }

    void note(std::size_t stream, std::size_t pointer, PointerFault fault, std::size_t other,
              std::size_t other_pointer = 0) {
        auto& noted = faults_[stream][pointer];
        if (!noted) noted = Noted{fault, other, other_pointer};
    }

    std::vector<MisplacedPointer> first_of_each_stream() const {
        std::vector<MisplacedPointer> misplaced;
        for (std::size_t stream = 0; stream < faults_.size(); ++stream) {
            const auto& faults = faults_[stream];
            const auto first = std::find_if(faults.begin(), faults.end(), [](const auto& fault) { return fault.has_value(); });
            if (first == faults.end()) continue;
            misplaced.push_back({stream, static_cast<std::size_t>(first - faults.begin()), (*first)->fault,
                                 (*first)->other, (*first)->other_pointer});
        }
        return misplaced;
    }

private:
    struct Noted {
        PointerFault fault;
        std::size_t other;
        std::size_t other_pointer;
    };
    std::vector<std::vector<std::optional<Noted>>> faults_;
};

// Bytes that two pointers share say one thing only when both are of one
// stream and hold the same bits there; else the later is misplaced.
void note_shared_bytes(std::vector<PointerByte> bytes, Faults& faults) {
    std::sort(bytes.begin(), bytes.end(), [](const PointerByte& a, const PointerByte& b) {
        return std::tie(a.offset, a.stream, a.pointer) < std::tie(b.offset, b.stream, b.pointer);
    });
    for (std::size_t first = 0, i = 1; i < bytes.size(); ++i) {
        if (bytes[i].offset != bytes[first].offset) {
            first = i;
        } else if (bytes[i].stream != bytes[first].stream || bytes[i].bit != bytes[first].bit) {
            faults.note(bytes[i].stream, bytes[i].pointer, PointerFault::on_pointer, bytes[first].stream,
                        bytes[first].pointer);
        }
    }
}

}  // namespace

std::optional<Misread> first_misread(std::span<const std::uint8_t> image, const AddressMap& map,
                                     std::uint64_t stream_offset, std::span<const Pointer> pointers) {
    const auto address = address_of(map, stream_offset);
    for (std::size_t i = 0; i < pointers.size(); ++i) {
        if (!within(image.size(), pointers[i])) continue;
        const std::uint64_t found = read_pointer(image, pointers[i]);
        if (!address || found != (*address & bits_of(pointers[i].format))) return Misread{i, found};
    }
    return std::nullopt;
}

std::vector<MisplacedPointer> misplaced_pointers(std::uint64_t image_size, std::span<const StreamPointers> streams,
                                                 std::span<const ByteRange> free) {
    const TakenSpace taken(streams, free);
    Faults faults(streams);
    std::vector<PointerByte> bytes;
    for (std::size_t stream = 0; stream < streams.size(); ++stream) {
        const auto pointers = streams[stream].pointers;
        for (std::size_t i = 0; i < pointers.size(); ++i) {
            const int width = width_of(pointers[i].format);
            if (!within(image_size, pointers[i])) {
                faults.note(stream, i, PointerFault::past_end, 0);
                continue;
            }
            if (const auto under = taken.under({pointers[i].offset, static_cast<std::uint64_t>(width)})) {
                faults.note(stream, i, under->first, under->second);
            }
            for (int byte = 0; byte < width; ++byte) {
                bytes.push_back({pointers[i].offset + static_cast<std::uint64_t>(byte), stream, i,
                                 bit_of_byte(pointers[i].format, byte)});
            }
        }
    }
    note_shared_bytes(std::move(bytes), faults);
    return faults.first_of_each_stream();
}

std::optional<OverlappingFree> overlapping_free(std::span<const ByteRange> free) {
    // By offset, a range overlaps an earlier one when it starts before the
    // farthest end so far.
    const std::vector<std::size_t> order = in_offset_order(free);
    for (std::size_t i = 1, farthest = order.empty() ? 0 : order[0]; i < order.size(); ++i) {
        if (free[order[i]].offset < free[farthest].end()) return OverlappingFree{farthest, order[i]};
        if (free[order[i]].end() > free[farthest].end()) farthest = order[i];
    }
    return std::nullopt;
}

std::vector<FreeOverRoom> free_over_rooms(std::span<const ByteRange> rooms, std::span<const ByteRange> free) {
    const std::vector<std::size_t> order = in_offset_order(free);
    std::vector<FreeOverRoom> found;
    for (std::size_t room = 0; room < rooms.size(); ++room) {
        // Disjoint and sorted, the free ranges' ends rise too.
        const auto first = std::partition_point(order.begin(), order.end(),
                                                [&](std::size_t i) { return free[i].end() <= rooms[room].offset; });
        if (first != order.end() && free[*first].overlaps(rooms[room])) found.push_back({room, *first});
    }
    return found;
}

}  // namespace ring
