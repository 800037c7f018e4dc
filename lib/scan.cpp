#include "scan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "block_decoding.hpp"
#include "decoder.hpp"
#include "format.hpp"
#include "greedy_encoder.hpp"
#include "smallest_encoder.hpp"

namespace ring {
namespace {

// A length limit below MAX_MATCH that an encoder keeps is taken to be at
// least this (limits of 16, 17 and 18 come of 4-bit length fields and
// small look-ahead buffers); and no encoder writes three literals in a row
// where a match this long lay within NEAR bytes before the first of them
// (lazy matching defers a match for a longer one a byte or two on, but
// nothing defers one this long twice).
constexpr unsigned LONG_MATCH = 16;
constexpr std::size_t NEAR = 256;

// Walks that run long in step with earlier ones are what could make a scan
// slow: a crafted image can hold a stream at every ninth offset. So once a
// walk has read FAR_READ bytes or decoded FAR_DECODED, it counts itself in
// each BUCKET of the image it reads a flag byte in; and any walk, from its
// first flag byte on, stops where CROWD such walks have been before it.
// Real images never come near without --nested: a walk through other bytes
// dies within a few items, and one that falls into step with a stream soon
// shows that it is out of step.
constexpr std::size_t FAR_READ = 1024;
constexpr std::uint64_t FAR_DECODED = 2048;
constexpr std::size_t BUCKET = 64;
constexpr std::uint8_t CROWD = 8;

// The most data packed again to judge a walk's ends, so that a scan needs a
// few MB beside the image whatever the image holds (a 64 MiB image can
// decode to 1 GiB). Longer ends are judged by the walk's rules alone:
// encoder, else plausible.
constexpr std::uint64_t JUDGED_MOST = std::uint64_t{1} << 20;

// An item as the judging of an end needs it: where it starts in the
// decoded data, and for a reference its distance and length.
struct Item {
    std::uint64_t position = 0;
    std::uint32_t distance = 0;  // 0 for a literal
    std::uint32_t length = 1;
    bool operator==(const Item&) const = default;
};

// Where a walk could end: its decoded size agrees with the header, and the
// flag bits after its last item are all clear or all set.
struct End {
    std::uint64_t decoded_size;
    std::uint64_t stream_size;
    bool encoder;         // every reference as long as its match, but for one limit
    bool may_be_greedy;   // nothing yet that the greedy encoder would not write
    bool may_be_smallest; // nothing yet that fewer bytes would do
    std::vector<Item> tail;  // the items that start within MAX_MATCH bytes of the end
};

// The three-byte strings of the data decoded so far, by position: the
// latest position of each hash slot and its string, stamped with the walk
// it belongs to, so that the next walk starts with an empty table at no
// cost. A string that a colliding one has pushed out of its slot, or that
// was not added, is missed, which can only keep a walk going, never stop
// one wrongly.
class RecentTriples {
public:
    void next_walk() { ++stamp_; }

    // Whether `triple`, the three bytes at `at` (an index into the data
    // after the RING_SIZE zeros of the history), occurs within the window
    // before it.
    bool seen_before(std::uint32_t triple, std::uint64_t at) const {
        // Runs of zeros reach back into the history, all zeros but the last two.
        if (triple == 0 && at <= 2 * RING_SIZE - MIN_MATCH) return true;
        const Slot& slot = slots_[slot_of(triple)];
        return slot.stamp == stamp_ && slot.triple == triple && slot.at + RING_SIZE >= at;
    }

    void add(std::uint32_t triple, std::uint64_t at) { slots_[slot_of(triple)] = {stamp_, triple, at}; }

private:
    static constexpr int SLOT_BITS = 12;
    struct Slot {
        std::uint32_t stamp = 0;
        std::uint32_t triple = 0;
        std::uint64_t at = 0;
    };

    static std::size_t slot_of(std::uint32_t triple) { return (triple * 0x9E3779B1u) >> (32 - SLOT_BITS); }

    std::array<Slot, 1 << SLOT_BITS> slots_{};
    std::uint32_t stamp_ = 1;
};

// Whether the LONG_MATCH bytes at a position of a walk's data occur within
// NEAR bytes before it, the match perhaps running on into them. Asked at
// the first literal of three in a row, so at every position of a long run
// of literals. Searching the bytes before it for the first byte took a
// memchr and a memcmp per occurrence, 64 per position in literals of four
// values and more in bytes repeated with a few changed, where even four
// bytes in common say little. So the positions before it are chained by
// all LONG_MATCH of their bytes, each once as the walk reaches it, never
// more than NEAR back: a walk chains at most the bytes it decodes, and each
// search follows only the chain of its own bytes. Positions count on from
// walk to walk, so that what an earlier walk chained lies before every
// later one's.
class NearStrings {
public:
    void next_walk(std::uint64_t last_decoded) {
        origin_ = chained_to_ + last_decoded + NEAR + 1;
        chained_from_ = chained_to_ = origin_;
    }

    // `here` holds the bytes of `position`, at least LONG_MATCH of them,
    // after the NEAR before it (or all there are, from position 0).
    bool occur(const std::uint8_t* here, std::uint64_t position) {
        const std::uint64_t at = origin_ + position;
        const std::uint64_t window_from = at - std::min<std::uint64_t>(NEAR, position);
        if (chained_to_ < window_from) chained_from_ = chained_to_ = window_from;
        for (const std::uint8_t* bytes = here - (at - chained_to_); chained_to_ < at; ++chained_to_) chain(bytes++, chained_to_);
        for (std::uint64_t older = heads_[slot_of(here)]; older >= std::max(window_from, chained_from_) && older < at;
             older = links_[older % LINKS]) {
            if (std::memcmp(here - (at - older), here, LONG_MATCH) == 0) return true;
        }
        return false;
    }

private:
    static constexpr int SLOT_BITS = 10;
    static constexpr std::size_t LINKS = 2 * NEAR;  // the window's positions, and those chained since
    static_assert(LONG_MATCH == 2 * sizeof(std::uint64_t));

    static std::size_t slot_of(const std::uint8_t* bytes) {
        std::uint64_t first, second;
        std::memcpy(&first, bytes, sizeof first);
        std::memcpy(&second, bytes + sizeof first, sizeof second);
        return static_cast<std::size_t>((first ^ std::rotl(second, 29)) * 0x9E3779B97F4A7C15u >> (64 - SLOT_BITS));
    }
    void chain(const std::uint8_t* bytes, std::uint64_t at) {
        const std::size_t slot = slot_of(bytes);
        links_[at % LINKS] = heads_[slot];
        heads_[slot] = at;
    }

    std::array<std::uint64_t, 1 << SLOT_BITS> heads_{};
    std::array<std::uint64_t, LINKS> links_{};
    std::uint64_t origin_ = 0;        // the number of the walk's position 0
    std::uint64_t chained_from_ = 0;  // the positions chained, by number
    std::uint64_t chained_to_ = 0;
};

// Walks that the rules alone ended early, before they could count in a
// crowd, having noted no end. A walk from another offset that reads the
// same bytes ends just as that one did, so it need not run: in an image of
// one byte value, or of a few bytes repeated, every walk reads what the one
// a period before it read, and most died only after dozens of items. Only
// walks from the last REACH offsets are looked at, whose bytes are still in
// the processor's cache: comparing with bytes further back slowed the scan
// of machine code by a quarter.
class EndedWalks {
public:
    // Whether the walk from `offset` reads what an earlier one that ended so
    // read, with the image going on at least as far past it.
    bool repeats(std::span<const std::uint8_t> image, std::size_t offset) const {
        if (image.size() - offset < sizeof(std::uint64_t)) return false;
        const std::uint64_t key = key_at(&image[offset]);
        const Ended& ended = slots_[slot_of(key)];
        return ended.read > 0 && ended.key == key && offset - ended.offset <= REACH &&
               image.size() - offset >= ended.read + MAX_BLOCK_SIZE &&
               std::memcmp(&image[ended.offset], &image[offset], ended.read) == 0;
    }

    void note(std::span<const std::uint8_t> image, std::size_t offset, std::size_t read) {
        if (read < LEAST_READ || image.size() - offset < sizeof(std::uint64_t)) return;
        const std::uint64_t key = key_at(&image[offset]);
        slots_[slot_of(key)] = {key, offset, read};
    }

private:
    static constexpr int SLOT_BITS = 10;
    static constexpr std::size_t REACH = 4096;
    // Shorter walks cost less than comparing their bytes would save.
    static constexpr std::size_t LEAST_READ = 24;
    struct Ended {
        std::uint64_t key = 0;  // the walk's first bytes
        std::size_t offset = 0;
        std::size_t read = 0;  // 0: none
    };

    static std::uint64_t key_at(const std::uint8_t* bytes) {
        std::uint64_t key;
        std::memcpy(&key, bytes, sizeof key);
        return key;
    }
    static std::size_t slot_of(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - SLOT_BITS));
    }

    std::array<Ended, 1 << SLOT_BITS> slots_{};
};

// Decodes the candidate at `start` item by item for as long as it could be
// a stream, noting where it could end. The decoded bytes follow RING_SIZE
// zeros that stand for the empty ring.
//
// Every encoder keeps the walk's two rules: where zeros of the ring come
// from, and no long match passed over. And every stream of ours, or of an
// encoder like those the tests model, keeps one of two more:
//   - its references copy as far as their matches go, but for one length
//     limit of LONG_MATCH or more ("encoder"): any encoder that takes the
//     longest match it finds;
//   - no item wastes a byte and zeros come from just before the data: the
//     greedy encoder and the smallest keep it, and "smallest" requires it.
// Other bytes break all that within a few items, also once the zeros are
// far behind, where a walk that went on past a stream's end, or fell into
// step with one, would otherwise go on.
class Walk {
public:
    Walk(std::uint64_t least_decoded_size, Evidence least_evidence, std::vector<std::uint8_t>& crowds)
        : least_decoded_size_(least_decoded_size), least_evidence_(least_evidence), crowds_(crowds),
          window_(WINDOW, 0) {}

    const std::vector<End>& run(std::span<const std::uint8_t> image, std::size_t start);
    const ScanWork& work() const { return work_; }

private:
    std::uint64_t decoded_size() const { return size_ - RING_SIZE; }
    // Indices into the zeros and the decoded bytes, of those kept.
    const std::uint8_t* flat(std::uint64_t index) const { return window_.data() + (index - window_start_); }
    std::uint8_t at(std::uint64_t position) const { return *flat(RING_SIZE + position); }
    std::uint32_t triple_at(std::uint64_t index) const {
        const std::uint8_t* bytes = flat(index);
        return bytes[0] | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16;
    }
    std::size_t decode(std::span<const std::uint8_t> image, std::size_t start);
    // Whether a later walk that reads what this one read would end as it did.
    bool repeatable(std::size_t read) const {
        return by_rules_ && ends_.empty() && read < FAR_READ && decoded_size() < FAR_DECODED;
    }
    std::uint8_t* room_for(std::size_t bytes);
    void move_window();
    bool crowded(std::size_t read, std::size_t flag_at);
    void literal(std::uint8_t byte);
    bool reference(Reference reference);
    bool zero_source_kept(std::uint64_t position, std::uint32_t distance, const Reference& reference);
    void judge_last_reference(bool literal_next);
    bool literal_rule_kept();
    bool alive() const;
    void not_greedy_from(std::uint64_t position) { greedy_from_ = std::min(greedy_from_, position); }
    void not_smallest_from(std::uint64_t position) {  // nor greedy, which wastes nothing either
        not_greedy_from(position);
        smallest_from_ = std::min(smallest_from_, position);
    }
    void remember(const Item& item) { recent_[recent_count_++ % RECENT] = item; }
    void note_end(unsigned flags_after, int bits_after, std::uint64_t stream_size);

    const std::uint64_t least_decoded_size_;
    const Evidence least_evidence_;
    std::vector<std::uint8_t>& crowds_;
    // The last bytes decoded, after the RING_SIZE zeros of the history at
    // first: all that the rules look back at. The data itself is decoded
    // again from the image for the walks that have ends to judge, so that a
    // long walk runs in this, in the processor's cache.
    static constexpr std::size_t WINDOW = 64 * 1024;
    static constexpr std::size_t KEPT_BEHIND = 2 * RING_SIZE;  // the farthest a rule looks back, and more
    std::vector<std::uint8_t> window_;
    std::uint64_t window_start_ = 0;  // the index of its first byte
    std::uint64_t size_ = RING_SIZE;  // of the zeros and the decoded bytes
    RecentTriples triples_;
    std::vector<End> ends_;
    EndedWalks ended_;
    ScanWork work_;

    // The walk's state, reset for each start.
    std::uint64_t stated_ = 0;
    bool by_rules_ = false;  // what ended it: the rules, not a crowd or the image's end
    std::size_t last_bucket_ = 0;
    Item last_reference_;
    bool last_item_a_reference_ = false;
    bool last_reference_judged_ = true;
    unsigned longest_ = 0;                   // the longest reference so far
    unsigned shortest_stopped_ = MAX_MATCH;  // the shortest that stopped short of its match
    bool encoder_ = true;
    std::uint64_t greedy_from_ = JUDGED_MOST + 1;    // ends this long or longer cannot be greedy
    std::uint64_t smallest_from_ = JUDGED_MOST + 1;  // nor the smallest
    int literals_in_a_row_ = 0;
    // First literals of three, to judge once LONG_MATCH bytes follow: those
    // pushed and not yet judged, by count modulo CHECKS, lie within
    // LONG_MATCH positions of the end.
    static constexpr std::size_t CHECKS = 2 * LONG_MATCH;  // a power of two
    std::array<std::uint64_t, CHECKS> literal_checks_{};
    std::uint64_t literal_checks_pushed_ = 0;
    std::uint64_t literal_checks_done_ = 0;
    NearStrings near_strings_;
    static constexpr std::size_t RECENT = 64;  // at least MAX_MATCH, a power of two
    std::array<Item, RECENT> recent_{};        // the last items, by count modulo RECENT
    std::uint64_t recent_count_ = 0;
};

const std::vector<End>& Walk::run(std::span<const std::uint8_t> image, std::size_t start) {
    ends_.clear();
    if (ended_.repeats(image, start)) return ends_;
    if (window_start_ != 0) {  // the zeros were moved out
        window_start_ = 0;
        std::fill_n(window_.begin(), RING_SIZE, 0);
    }
    near_strings_.next_walk(decoded_size());
    size_ = RING_SIZE;
    triples_.next_walk();
    stated_ = stated_size(image.subspan(start));
    last_bucket_ = SIZE_MAX;
    last_item_a_reference_ = false;
    last_reference_judged_ = true;
    longest_ = 0;
    shortest_stopped_ = MAX_MATCH;
    encoder_ = true;
    greedy_from_ = smallest_from_ = JUDGED_MOST + 1;
    literals_in_a_row_ = 0;
    literal_checks_pushed_ = literal_checks_done_ = 0;
    recent_count_ = 0;
    by_rules_ = false;

    const std::size_t read = decode(image, start);
    if (repeatable(read)) ended_.note(image, start, read);
    work_.bytes_decoded += decoded_size();
    return ends_;
}

// The bytes read, up to the item that ended the walk.
std::size_t Walk::decode(std::span<const std::uint8_t> image, std::size_t start) {
    const std::uint8_t* const first = image.data() + start;
    const std::uint8_t* const end = image.data() + image.size();
    const std::uint8_t* in = first + HEADER_LENGTH;
    const auto read = [&] { return static_cast<std::size_t>(in - first); };
    const auto ended_by_rules = [&] {
        by_rules_ = true;
        return read();
    };
    while (end - in > 1) {  // a flag byte with no item after it ends a stream
        if (crowded(read(), static_cast<std::size_t>(in - image.data()))) return read();
        const unsigned flags = *in++;
        for (int bit = 0; bit < ITEMS_PER_BLOCK && in < end; ++bit) {
            ++work_.items_decoded;
            if ((flags >> bit) & 1) {
                literal(*in++);
            } else {
                if (end - in < REFERENCE_SIZE) return read();
                const Reference item = read_reference(in);
                in += REFERENCE_SIZE;
                if (!reference(item)) return ended_by_rules();
            }
            // Larger data no encoder could pack again.
            if (!alive() || !literal_rule_kept() || decoded_size() > RP_MAX_SRC_SIZE) return ended_by_rules();
            note_end(flags >> (bit + 1), ITEMS_PER_BLOCK - 1 - bit, read());
        }
    }
    return read();
}

// Room for `bytes` more, and for the overrun of a wide copy after them:
// the window moves on when full, keeping what the rules look back at.
inline std::uint8_t* Walk::room_for(std::size_t bytes) {
    if (size_ - window_start_ + bytes + detail::COPY_OVERRUN > WINDOW) move_window();
    std::uint8_t* const room = window_.data() + (size_ - window_start_);
    size_ += bytes;
    return room;
}

void Walk::move_window() {
    const std::uint64_t kept_from = size_ - KEPT_BEHIND;
    std::memmove(window_.data(), flat(kept_from), KEPT_BEHIND);
    window_start_ = kept_from;
}

bool Walk::crowded(std::size_t read, std::size_t flag_at) {
    const std::size_t bucket = flag_at / BUCKET;
    if (bucket == last_bucket_) return false;
    last_bucket_ = bucket;
    if (crowds_[bucket] >= CROWD) return true;
    if (read >= FAR_READ || decoded_size() >= FAR_DECODED) ++crowds_[bucket];
    return false;
}

// Whether ends further on could still have the evidence asked for.
bool Walk::alive() const {
    const std::uint64_t decoded = decoded_size();
    switch (least_evidence_) {
        case Evidence::greedy: return decoded < greedy_from_;
        case Evidence::smallest: return decoded < smallest_from_;
        default: return encoder_ || decoded < smallest_from_;
    }
}

void Walk::literal(std::uint8_t byte) {
    const std::uint64_t position = decoded_size();
    *room_for(1) = byte;
    judge_last_reference(true);
    last_item_a_reference_ = false;
    // Three literals where a reference of three bytes was to be had cost a
    // byte more than it would.
    const std::uint64_t triple = size_ - MIN_MATCH;
    if (++literals_in_a_row_ >= MIN_MATCH) {
        if (triples_.seen_before(triple_at(triple), triple)) not_smallest_from(position + 1);
        literal_checks_[literal_checks_pushed_++ % CHECKS] = position - 2;
    }
    if (position >= 2) triples_.add(triple_at(triple), triple);
    remember({position, 0, 1});
}

bool Walk::reference(Reference reference) {
    const std::uint64_t position = decoded_size();
    const unsigned length = reference.length;
    const auto distance = static_cast<std::uint32_t>(
        detail::distance_to(static_cast<unsigned>(RING_START + position), reference.offset));
    if (!zero_source_kept(position, distance, reference)) return false;
    detail::copy_wide(room_for(length), distance, length);  // the zeros of the ring lie in the buffer
    // The string that starts where the copy does; those further in repeat
    // strings from before it, found there or missed, and those that begin
    // before it are missed too.
    triples_.add(triple_at(size_ - length), size_ - length);
    if (last_item_a_reference_) {
        // A reference cut short where the next one's bytes but the last
        // follow its match: one reference and a literal would do.
        const Item& before = last_reference_;
        bool covered = before.length + length - 1 <= MAX_MATCH;
        for (std::uint64_t i = position; i + 1 < position + length && covered; ++i) covered = at(i) == at(i - before.distance);
        if (covered) not_smallest_from(position + length);
    } else if (position > 0 && length < MAX_MATCH && at(position - 1) == at(position - 1 - distance)) {
        // A literal the reference could have begun with.
        not_smallest_from(position + length);
    }
    judge_last_reference(false);
    last_reference_ = {position, distance, length};
    last_item_a_reference_ = true;
    last_reference_judged_ = false;
    longest_ = std::max(longest_, length);
    if (shortest_stopped_ < longest_) encoder_ = false;
    literals_in_a_row_ = 0;
    remember(last_reference_);
    return true;
}

// Zeros the ring starts with, read from further back than the data: an
// encoder takes them from just before the data (the nearest source; the
// only one ours take), from the first position of the ring, or from the
// farthest its window reaches: a power of two, or the ring less a
// look-ahead kept in it. Random distances break this at once, as most
// reach into the zeros at the start.
bool Walk::zero_source_kept(std::uint64_t position, std::uint32_t distance, const Reference& reference) {
    if (distance <= position + reference.length) return true;  // reads data, or the nearest zeros
    not_smallest_from(position + reference.length);            // not wasted, but neither of ours would take it
    return reference.offset == 0 || distance >= RING_SIZE - MAX_MATCH || distance == RING_SIZE / 2 ||
           distance == RING_SIZE / 4 || distance == RING_SIZE / 8;
}

// Once the byte after the last reference is known: did it stop short of its
// match? An encoder stops a match only at its length limit, and the greedy
// one only at MAX_MATCH; and one byte more would have spared a literal.
void Walk::judge_last_reference(bool literal_next) {
    if (last_reference_judged_) return;
    last_reference_judged_ = true;
    const Item& before = last_reference_;
    const std::uint64_t after = before.position + before.length;
    if (before.length < MAX_MATCH && at(after) == at(after - before.distance)) {
        shortest_stopped_ = std::min(shortest_stopped_, before.length);
        if (before.length < LONG_MATCH || shortest_stopped_ < longest_) encoder_ = false;
        not_greedy_from(after + 1);
        if (literal_next) not_smallest_from(after + 1);
    }
}

// Whether no first literal of three, once LONG_MATCH bytes follow it, has
// those bytes within NEAR bytes before it.
bool Walk::literal_rule_kept() {
    for (; literal_checks_done_ < literal_checks_pushed_; ++literal_checks_done_) {
        const std::uint64_t position = literal_checks_[literal_checks_done_ % CHECKS];
        if (position + LONG_MATCH > decoded_size()) return true;
        if (near_strings_.occur(flat(RING_SIZE + position), position)) return false;
    }
    return true;
}

void Walk::note_end(unsigned flags_after, int bits_after, std::uint64_t stream_size) {
    const std::uint64_t decoded = decoded_size();
    if (decoded < least_decoded_size_ || decoded % HEADER_MODULUS != stated_) return;
    const bool clear = flags_after == 0;
    if (!clear && flags_after != (1u << bits_after) - 1) return;
    End end{decoded, stream_size, encoder_, clear && decoded < greedy_from_, decoded < smallest_from_, {}};
    // An end that can be neither is judged by the encoder rule alone; of two
    // such that agree on it, the longer is judged first and wins if either
    // does, so only it is kept (a walk through a GiB has an end per 64 KiB).
    if (!end.may_be_greedy && !end.may_be_smallest) {
        const bool dominated = !ends_.empty() && !ends_.back().may_be_greedy && !ends_.back().may_be_smallest &&
                               ends_.back().encoder == end.encoder;
        if (dominated) ends_.pop_back();
        ends_.push_back(std::move(end));
        return;
    }
    // The items that start within MAX_MATCH bytes of the end, oldest first;
    // each is a byte or more, so the last MAX_MATCH items hold them all.
    const std::uint64_t kept = std::min<std::uint64_t>(recent_count_, MAX_MATCH);
    for (std::uint64_t back = kept; back > 0; --back) {
        const Item& item = recent_[(recent_count_ - back) % RECENT];
        if (item.position + MAX_MATCH > decoded) end.tail.push_back(item);
    }
    ends_.push_back(std::move(end));
}

// The decoded position of the first item where two streams differ, each
// holding items for at least `decoded_size` bytes; `decoded_size` where
// none does.
std::uint64_t first_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                               std::uint64_t decoded_size) {
    std::size_t in_a = HEADER_LENGTH, in_b = HEADER_LENGTH;
    std::uint64_t position = 0;
    while (position < decoded_size) {
        const unsigned flags_a = a[in_a++], flags_b = b[in_b++];
        for (int bit = 0; bit < ITEMS_PER_BLOCK && position < decoded_size; ++bit) {
            const bool literal = (flags_a >> bit) & 1;
            if (literal != ((flags_b >> bit) & 1)) return position;
            const std::size_t size = literal ? 1 : REFERENCE_SIZE;
            if (!std::equal(&a[in_a], &a[in_a] + size, &b[in_b])) return position;
            position += literal ? 1 : read_reference(&a[in_a]).length;
            in_a += size;
            in_b += size;
        }
    }
    return position;
}

// Reads a stream's items one at a time, each with where it starts in the
// data.
class ItemReader {
public:
    explicit ItemReader(std::span<const std::uint8_t> stream) : stream_(stream) {}

    std::optional<Item> next() {
        if (bit_ == ITEMS_PER_BLOCK) {
            if (in_ >= stream_.size()) return std::nullopt;
            flags_ = stream_[in_++];
            bit_ = 0;
        }
        Item item{position_, 0, 1};
        if ((flags_ >> bit_++) & 1) {
            if (in_ + 1 > stream_.size()) return std::nullopt;
            in_ += 1;
        } else {
            if (in_ + REFERENCE_SIZE > stream_.size()) return std::nullopt;
            const Reference reference = read_reference(&stream_[in_]);
            in_ += REFERENCE_SIZE;
            item.distance = static_cast<std::uint32_t>(
                detail::distance_to(static_cast<unsigned>(RING_START + position_), reference.offset));
            item.length = reference.length;
        }
        position_ += item.length;
        return item;
    }

private:
    std::span<const std::uint8_t> stream_;
    std::size_t in_ = HEADER_LENGTH;
    unsigned flags_ = 0;
    int bit_ = ITEMS_PER_BLOCK;
    std::uint64_t position_ = 0;
};

constexpr std::uint64_t payload_of(const Item& item) { return item.distance == 0 ? 1 : REFERENCE_SIZE; }

// The greedy stream of one end's data, as the judging needs it: its size,
// where its items stop being those of the longest end's greedy stream, and
// its items from there on.
struct GreedyAtEnd {
    std::uint64_t size = 0;
    std::uint64_t shared_until = 0;
    std::vector<Item> tail;
};

// What packing a walk's data again says of each of its ends, worked out
// once for all of them: a walk with an end every 65,536 bytes costs little
// more than one with a single end.
//
// The greedy stream of a shorter end's data makes the same choices as the
// longest end's wherever MAX_MATCH bytes follow within it: only the items
// near its end need a look of their own. And its size bounds the smallest
// stream's: a candidate larger than it is not the smallest, which spares
// measuring the smallest stream where that cannot be.
//
// Its working memory (the data, the stream, the encoders' tables) belongs
// to the whole scan, so that a scan of many candidates obtains it once.
struct JudgingMemory {
    PackMemory packing;
    std::vector<std::uint8_t> data;    // of the longest end that may be greedy or smallest
    std::vector<std::uint8_t> stream;  // its greedy stream
};

class Judgement {
public:
    Judgement(const std::vector<End>& ends, std::span<const std::uint8_t> from_start, std::uint64_t hash_seed,
              ScanWork& work, JudgingMemory& memory)
        : ends_(ends), from_start_(from_start), hash_seed_(hash_seed), work_(work), memory_(memory), data_(memory.data) {}

    Evidence of(std::size_t end) {
        if (greedy(end)) return Evidence::greedy;
        if (smallest(end)) return Evidence::smallest;
        return ends_[end].encoder ? Evidence::encoder : Evidence::plausible;
    }

private:
    bool packable(std::size_t end) const { return ends_[end].may_be_greedy || ends_[end].may_be_smallest; }
    const std::optional<GreedyAtEnd>& greedy_at(std::size_t end);
    Item greedy_choice(std::uint64_t position, std::uint64_t data_end) const;
    bool greedy(std::size_t end);
    bool smallest(std::size_t end);

    const std::vector<End>& ends_;
    std::span<const std::uint8_t> from_start_;
    const std::uint64_t hash_seed_;
    ScanWork& work_;
    JudgingMemory& memory_;
    bool packed_ = false;
    std::vector<std::uint8_t>& data_;                 // of the longest end that may be greedy or smallest
    std::vector<std::optional<GreedyAtEnd>> greedy_;  // per end that may be greedy or smallest
    std::uint64_t first_difference_ = 0;             // between the candidate and the longest greedy stream
    bool measured_ = false;
    std::vector<std::uint64_t> smallest_sizes_;  // of the data of each end measured
    std::vector<std::size_t> measured_ends_;     // which those are
};

// Packs the data of the longest end that may be greedy or smallest once,
// and follows that stream's items once, end by end.
const std::optional<GreedyAtEnd>& Judgement::greedy_at(std::size_t end) {
    if (packed_) return greedy_[end];
    packed_ = true;
    greedy_.resize(ends_.size());
    std::size_t longest = ends_.size();
    while (longest > 0 && !packable(longest - 1)) --longest;
    if (longest == 0) return greedy_[end];
    const std::uint64_t size = ends_[longest - 1].decoded_size;
    work_.bytes_judged += size;
    data_.resize(static_cast<std::size_t>(size));
    if (unpack_sized_stream(from_start_, size, data_).status != Unpacked::Status::complete) return greedy_[end];
    memory_.stream.resize(static_cast<std::size_t>(stream_bound(size)));
    Progress none;
    const Packed packed = pack_greedy_into(data_, memory_.stream, memory_.packing, hash_seed_, none, false);
    if (!packed.written) return greedy_[end];
    const auto stream = std::span<const std::uint8_t>(memory_.stream).first(static_cast<std::size_t>(packed.size));
    first_difference_ = first_difference(from_start_, stream, size);
    ItemReader reader(stream);
    std::optional<Item> item = reader.next();
    std::uint64_t items = 0, payload = 0, position = 0;
    for (std::size_t index = 0; index < longest; ++index) {
        if (!packable(index)) continue;
        const std::uint64_t data_end = ends_[index].decoded_size;
        for (; item && item->position + MAX_MATCH <= data_end; item = reader.next()) {
            ++items;
            payload += payload_of(*item);
            position = item->position + item->length;
        }
        GreedyAtEnd at{0, position, {}};
        std::uint64_t tail_payload = 0;
        for (std::uint64_t from = position; from < data_end;) {
            at.tail.push_back(greedy_choice(from, data_end));
            tail_payload += payload_of(at.tail.back());
            from += at.tail.back().length;
        }
        const std::uint64_t all_items = items + at.tail.size();
        at.size = HEADER_LENGTH + payload + tail_payload + (all_items + ITEMS_PER_BLOCK - 1) / ITEMS_PER_BLOCK;
        greedy_[index] = std::move(at);
    }
    return greedy_[end];
}

// The greedy encoder's choice at `position` of data that ends at
// `data_end`: the longest match over all distances, the nearest of equals,
// else a literal.
Item Judgement::greedy_choice(std::uint64_t position, std::uint64_t data_end) const {
    const auto data = std::span(data_).first(static_cast<std::size_t>(data_end));
    const std::uint64_t limit = std::min<std::uint64_t>(MAX_MATCH, data_end - position);
    // Before the data lie the ring's zeros.
    const auto byte = [&](std::uint64_t at, std::uint32_t back) -> std::uint8_t {
        return at >= back ? data[static_cast<std::size_t>(at - back)] : 0;
    };
    Item best{position, 0, 1};
    std::uint64_t best_length = 0;
    for (std::uint32_t distance = 1; distance <= RING_SIZE && best_length < limit; ++distance) {
        std::uint64_t length = 0;
        while (length < limit && byte(position + length, distance) == byte(position + length, 0)) ++length;
        if (length > best_length) {
            best_length = length;
            if (length >= MIN_MATCH) best = {position, distance, static_cast<std::uint32_t>(length)};
        }
    }
    return best;
}

// The candidate's items are the greedy stream's up to where that stops
// sharing the longest end's items, and its own choices after that.
bool Judgement::greedy(std::size_t index) {
    const End& end = ends_[index];
    if (!end.may_be_greedy) return false;
    const auto& packed = greedy_at(index);
    if (!packed || first_difference_ < packed->shared_until || packed->size != end.stream_size) return false;
    const auto own = std::find_if(end.tail.begin(), end.tail.end(),
                                  [&](const Item& item) { return item.position >= packed->shared_until; });
    return std::equal(own, end.tail.end(), packed->tail.begin(), packed->tail.end());
}

// No smaller stream holds the data: measured by the smallest stream's size
// for every end at once, up to the longest end not already larger than its
// greedy stream.
bool Judgement::smallest(std::size_t index) {
    const End& end = ends_[index];
    const auto fits = [&](std::size_t at) {
        const auto& packed = greedy_at(at);
        return ends_[at].may_be_smallest && packed && ends_[at].stream_size <= packed->size;
    };
    if (!fits(index)) return false;
    if (!measured_) {
        measured_ = true;
        std::vector<std::uint64_t> prefixes;
        for (std::size_t at = 0; at < ends_.size(); ++at) {
            if (!fits(at)) continue;
            measured_ends_.push_back(at);
            prefixes.push_back(ends_[at].decoded_size);
        }
        work_.bytes_judged += prefixes.back();
        const auto data = std::span(data_).first(static_cast<std::size_t>(prefixes.back()));
        smallest_sizes_ = smallest_prefix_sizes(data, prefixes, memory_.packing, hash_seed_)
                              .value_or(std::vector<std::uint64_t>(prefixes.size(), 0));
    }
    const auto at = std::lower_bound(measured_ends_.begin(), measured_ends_.end(), index) - measured_ends_.begin();
    return smallest_sizes_[static_cast<std::size_t>(at)] == end.stream_size;
}

// What a scan needs from one offset to the next: the walk, the judging's
// memory, and the work counted.
struct Scanner {
    Scanner(std::span<const std::uint8_t> image, const ScanSettings& settings, std::uint64_t hash_seed)
        : image(image), settings(settings), hash_seed(hash_seed), crowds(image.size() / BUCKET + 1, 0),
          walk(std::max<std::uint64_t>(settings.least_decoded_size, 1), settings.least_evidence, crowds) {}

    // The stream listed at `offset`, if any: its longest end with the
    // evidence asked for, as a stream of 65,536 bytes or more also holds a
    // stream of its first size modulo 65,536.
    std::optional<FoundStream> stream_at(std::size_t offset) {
        const std::vector<End>& ends = walk.run(image, offset);
        if (ends.empty()) return std::nullopt;
        Judgement judgement(ends, image.subspan(offset), hash_seed, judged, memory);
        for (std::size_t end = ends.size(); end-- > 0;) {
            const Evidence evidence = judgement.of(end);
            if (at_least(evidence, settings.least_evidence)) {
                return FoundStream{offset, ends[end].stream_size, ends[end].decoded_size, evidence};
            }
        }
        return std::nullopt;
    }

    const std::span<const std::uint8_t> image;
    const ScanSettings& settings;
    const std::uint64_t hash_seed;
    std::vector<std::uint8_t> crowds;
    Walk walk;
    ScanWork judged;
    JudgingMemory memory;
};

}  // namespace

void scan_image(std::span<const std::uint8_t> image, const ScanSettings& settings, std::uint64_t hash_seed,
                Progress progress, const std::function<bool(const FoundStream&)>& found, ScanWork* work) {
    Scanner scanner(image, settings, hash_seed);
    bool stopped = false;
    for (std::size_t offset = 0; offset + HEADER_LENGTH < image.size();) {
        progress.at(offset);
        const std::optional<FoundStream> best = scanner.stream_at(offset);
        if (best && !found(*best)) {
            stopped = true;
            break;
        }
        offset += best && !settings.nested ? static_cast<std::size_t>(best->stream_size) : 1;
    }
    if (work) {
        *work = scanner.walk.work();
        work->bytes_judged = scanner.judged.bytes_judged;
    }
    if (!stopped) progress.finished();
}

std::optional<FoundStream> stream_at_start(std::span<const std::uint8_t> bytes, const ScanSettings& settings,
                                           std::uint64_t hash_seed) {
    if (bytes.size() <= HEADER_LENGTH) return std::nullopt;
    return Scanner(bytes, settings, hash_seed).stream_at(0);
}

}  // namespace ring
