#include "pointer_search.hpp"

#include <algorithm>
#include <tuple>

namespace ring {
namespace {

constexpr std::uint64_t NARROW_LIMIT = std::uint64_t{1} << 24;  // addresses below stand in 24-bit form
constexpr std::uint64_t SIXTEEN_BITS = 1u << 16;

struct Target {
    std::uint64_t low;  // the address's 16-bit form
    std::uint64_t address;
    std::size_t stream;
};

// The streams' addresses by their 16-bit forms, which every form of an
// address holds in its two lowest bytes: most offsets of an image are
// turned away by one bit of `lows_`.
class Targets {
public:
    Targets(const AddressMap& map, std::span<const std::uint64_t> streams) : lows_(SIXTEEN_BITS) {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (const auto address = address_of(map, streams[i])) {
                targets_.push_back({*address & (SIXTEEN_BITS - 1), *address, i});
                lows_[targets_.back().low] = true;
            }
        }
        std::sort(targets_.begin(), targets_.end(),
                  [](const Target& a, const Target& b) { return std::tie(a.low, a.stream) < std::tie(b.low, b.stream); });
    }

    bool any_with_low(std::uint64_t low) const { return lows_[low]; }

    std::span<const Target> with_low(std::uint64_t low) const {
        const auto first = std::lower_bound(targets_.begin(), targets_.end(), low,
                                            [](const Target& target, std::uint64_t value) { return target.low < value; });
        auto last = first;
        while (last != targets_.end() && last->low == low) ++last;
        // By pointer and count: not every standard library takes two iterators.
        return {targets_.data() + (first - targets_.begin()), static_cast<std::size_t>(last - first)};
    }

private:
    std::vector<Target> targets_;
    std::vector<bool> lows_;
};

bool all_one_value(std::span<const std::uint8_t> image, const Pointer& pointer) {
    const auto bytes = image.subspan(pointer.offset, static_cast<std::size_t>(width_of(pointer.format)));
    return std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t byte) { return byte == bytes[0]; });
}

class Search {
public:
    Search(std::span<const std::uint8_t> image, const Targets& targets) : image_(image), targets_(targets) {}

    // The forms whose two lowest bytes stand at `offset`, read in each byte
    // order there; most offsets are turned away before any call.
    void look_at(std::uint64_t offset) {
        const std::uint64_t first = image_[offset], second = image_[offset + 1];
        if (targets_.any_with_low(first | second << 8)) {
            look_for(offset, PointerFormat::le16, PointerFormat::le24, PointerFormat::le32, 0, 0);
        }
        if (targets_.any_with_low(first << 8 | second)) {
            look_for(offset, PointerFormat::be16, PointerFormat::be24, PointerFormat::be32, 1, 2);
        }
    }

    std::vector<FoundPointer> found() && { return std::move(found_); }

private:
    // The streams whose 16-bit form stands at `offset` in one byte order:
    // found in their wide form, which starts `back24` or `back32` bytes
    // before its lowest two, else in their 16-bit form in a table.
    void look_for(std::uint64_t offset, PointerFormat form16, PointerFormat form24, PointerFormat form32,
                 std::uint64_t back24, std::uint64_t back32) {
        const Pointer sixteen{offset, form16};
        const bool table = in_table(sixteen);
        for (const Target& target : targets_.with_low(read_pointer(image_, sixteen))) {
            const bool narrow = target.address < NARROW_LIMIT;
            const std::uint64_t back = narrow ? back24 : back32;
            const Pointer wide{offset - back, narrow ? form24 : form32};
            if (offset >= back && reads_whole(target, wide)) {
                found_.push_back({target.stream, wide});
            } else if (table) {
                found_.push_back({target.stream, sixteen});
            }
        }
    }

    bool reads_whole(const Target& target, const Pointer& wide) const {
        return within(image_.size(), wide) && read_pointer(image_, wide) == target.address && !all_one_value(image_, wide);
    }

    // Beside it, in its byte order, another stream's 16-bit form, not its own value.
    bool in_table(const Pointer& sixteen) const {
        const std::uint64_t own = read_pointer(image_, sixteen);
        const auto another_beside = [&](std::uint64_t offset) {
            const Pointer beside{offset, sixteen.format};
            if (!within(image_.size(), beside)) return false;
            const std::uint64_t value = read_pointer(image_, beside);
            return value != own && targets_.any_with_low(value);
        };
        return (sixteen.offset >= 2 && another_beside(sixteen.offset - 2)) || another_beside(sixteen.offset + 2);
    }

    std::span<const std::uint8_t> image_;
    const Targets& targets_;
    std::vector<FoundPointer> found_;
};

}  // namespace

std::vector<FoundPointer> find_pointers(std::span<const std::uint8_t> image, const AddressMap& map,
                                        std::span<const std::uint64_t> streams) {
    const Targets targets(map, streams);
    Search search(image, targets);
    for (std::uint64_t offset = 0; offset + 2 <= image.size(); ++offset) search.look_at(offset);
    std::vector<FoundPointer> found = std::move(search).found();
    std::sort(found.begin(), found.end(), [](const FoundPointer& a, const FoundPointer& b) {
        return std::tuple(a.stream, a.pointer.offset, a.pointer.format) <
               std::tuple(b.stream, b.pointer.offset, b.pointer.format);
    });
    return found;
}

}  // namespace ring
