// The C API as a caller sees it: statuses for every bad argument, the
// classic encoder's bytes, sized streams, stream descriptions, and many
// threads at once.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <type_traits>

#include "generated_inputs.hpp"
#include "greedy_encoder.hpp"
#include "plain_ring_decoder.hpp"
#include "smallest_encoder.hpp"
#include "streaming_decoder.hpp"

// rp_pack called from C with any int as its mode (api_from_c.c).
extern "C" int pack_with_mode_from_c(const std::uint8_t* src, std::size_t src_size, std::uint8_t* dst,
                                     std::size_t dst_capacity, std::size_t* dst_size, int mode);

namespace ring {
namespace {

using testing::Bytes;

// No test here expects a size of 12345, so a call that writes its output before failing shows up
// in the comparison.
constexpr std::size_t UNTOUCHED = 12345;  // outputs must keep this on failure

// One row of the table of failing calls: the call, and the status it must return. The test body is
// the same for every row, so a new case needs only a new row.
struct BadCall {
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores, as GoogleTest asks.
    const char* name;
    int expected;
    std::function<int(std::size_t*, rp_stream_info*)> call;  // given the outputs to check
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row by its name; without
// it, the struct would be shown as raw bytes.
void PrintTo(const BadCall& call, std::ostream* out) { *out << call.name; }

class BadArguments : public ::testing::TestWithParam<BadCall> {};

// Runs one row with both outputs preset. A row that passes null for an output, or has no use for
// it, leaves the sentinel standing, so the same checks serve the whole table.
TEST_P(BadArguments, GiveAStatusAndTouchNoOutput) {
    std::size_t size = UNTOUCHED;
    rp_stream_info info{};
    info.stream_size = UNTOUCHED;
    EXPECT_EQ(GetParam().call(&size, &info), GetParam().expected);
    EXPECT_EQ(size, UNTOUCHED);
    EXPECT_EQ(info.stream_size, UNTOUCHED);
}

// Bytes 28 00 state the size, 40. Flag byte 01 marks the first item as a literal (0x41) and the
// next ones as references. DE FF is offset 0x7DE, where the literal went, with length 31 + 3 = 34;
// 00 02 is offset 0 with length 2 + 3 = 5. That makes 1 + 34 + 5 = 40 bytes, and many numbers
// below rest on this split.
const std::uint8_t STREAM[] = {0x28, 0x00, 0x01, 0x41, 0xDE, 0xFF, 0x00, 0x02};  // forty 0x41
// At 64 bytes it holds the 40 that STREAM decodes to as well as any stream of 8 input bytes (at
// most 11), so a row fails for the reason it names and not for want of room.
std::uint8_t buffer[64];
// Takes the second output of calls that have two; its value is not checked.
std::size_t other = 0;

INSTANTIATE_TEST_SUITE_P(
    EveryFunction, BadArguments,
    ::testing::Values(
        BadCall{"pack_without_size_out", RP_ERROR_ARGUMENT,
                [](auto*, auto*) { return rp_pack(STREAM, 8, buffer, 64, nullptr, RP_GREEDY); }},
        BadCall{"pack_null_source", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return rp_pack(nullptr, 8, buffer, 64, size, RP_GREEDY); }},
        BadCall{"pack_null_destination", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return rp_pack(STREAM, 8, nullptr, 64, size, RP_GREEDY); }},
        BadCall{"pack_unknown_mode", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return pack_with_mode_from_c(STREAM, 8, buffer, 64, size, 7); }},
        BadCall{"pack_negative_mode", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return pack_with_mode_from_c(STREAM, 8, buffer, 64, size, -1); }},
        BadCall{"pack_source_over_the_limit", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return rp_pack(STREAM, RP_MAX_SRC_SIZE + 1, buffer, 64, size, RP_GREEDY); }},
        BadCall{"unpack_without_size_out", RP_ERROR_ARGUMENT,
                [](auto*, auto*) { return rp_unpack(STREAM, 8, buffer, 64, nullptr); }},
        BadCall{"unpack_null_source", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return rp_unpack(nullptr, 8, buffer, 64, size); }},
        BadCall{"unpack_null_destination", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return rp_unpack(STREAM, 8, nullptr, 64, size); }},
        BadCall{"unpack_destination_too_small", RP_ERROR_DST_TOO_SMALL,
                [](auto* size, auto*) { return rp_unpack(STREAM, 8, buffer, 39, size); }},
        BadCall{"unpacked_size_without_size_out", RP_ERROR_ARGUMENT,
                [](auto*, auto*) { return rp_unpacked_size(STREAM, 8, nullptr); }},
        BadCall{"unpacked_size_null_source", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return rp_unpacked_size(nullptr, 8, size); }},
        BadCall{"sized_without_size_out", RP_ERROR_ARGUMENT,
                [](auto*, auto*) { return rp_unpack_sized(STREAM, 8, 40, buffer, 64, nullptr, &other); }},
        BadCall{"sized_without_stream_size_out", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return rp_unpack_sized(STREAM, 8, 40, buffer, 64, size, nullptr); }},
        BadCall{"sized_null_source", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return rp_unpack_sized(nullptr, 8, 40, buffer, 64, size, &other); }},
        BadCall{"sized_null_destination", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return rp_unpack_sized(STREAM, 8, 40, nullptr, 64, size, &other); }},
        BadCall{"sized_header_missing", RP_ERROR_MALFORMED,
                [](auto* size, auto*) { return rp_unpack_sized(STREAM, 1, RP_SIZE_FROM_HEADER, buffer, 64, size, &other); }},
        BadCall{"sized_destination_below_the_size", RP_ERROR_DST_TOO_SMALL,
                [](auto* size, auto*) { return rp_unpack_sized(STREAM, 8, 40, buffer, 39, size, &other); }},
        BadCall{"sized_stream_runs_out", RP_ERROR_MALFORMED,
                [](auto* size, auto*) { return rp_unpack_sized(STREAM, 8, 41, buffer, 64, size, &other); }},
        BadCall{"sized_item_runs_past", RP_ERROR_MALFORMED,
                [](auto* size, auto*) { return rp_unpack_sized(STREAM, 8, 39, buffer, 64, size, &other); }},
        BadCall{"inspect_without_info", RP_ERROR_ARGUMENT, [](auto*, auto*) { return rp_inspect(STREAM, 8, nullptr); }},
        BadCall{"inspect_null_source", RP_ERROR_ARGUMENT, [](auto*, auto* info) { return rp_inspect(nullptr, 8, info); }},
        BadCall{"inspect_sized_without_info", RP_ERROR_ARGUMENT,
                [](auto*, auto*) { return rp_inspect_sized(STREAM, 8, 40, nullptr); }},
        BadCall{"inspect_sized_null_source", RP_ERROR_ARGUMENT,
                [](auto*, auto* info) { return rp_inspect_sized(nullptr, 8, 40, info); }},
        BadCall{"inspect_sized_header_missing", RP_ERROR_MALFORMED,
                [](auto*, auto* info) { return rp_inspect_sized(STREAM, 1, RP_SIZE_FROM_HEADER, info); }},
        BadCall{"unstated_size_without_size_out", RP_ERROR_ARGUMENT,
                [](auto*, auto*) { return rp_unstated_size(STREAM, 8, nullptr); }},
        BadCall{"unstated_size_null_source", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) { return rp_unstated_size(nullptr, 8, size); }},
        BadCall{"unpacker_new_without_place", RP_ERROR_ARGUMENT, [](auto*, auto*) { return rp_unpacker_new(nullptr); }},
        BadCall{"unpacker_feed_without_unpacker", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) {
                    const std::uint8_t* out = nullptr;
                    const rp_reference* references = nullptr;
                    return rp_unpacker_feed(nullptr, STREAM, 8, &out, size, &references, &other);
                }},
        BadCall{"unpacker_feed_without_outputs", RP_ERROR_ARGUMENT,
                [](auto* size, auto*) {
                    rp_unpacker* unpacker = nullptr;
                    rp_unpacker_new(&unpacker);
                    const int status = rp_unpacker_feed(unpacker, STREAM, 8, nullptr, size, nullptr, &other);
                    rp_unpacker_free(unpacker);
                    return status;
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A null pointer is accepted where its length is 0, for source and destination alike. The empty
// input still packs to two bytes, the header alone, and both that stream and a stream of no bytes
// at all decode to nothing.
TEST(Api, EmptyBuffersMayBeNull) {
    std::uint8_t stream[2];
    std::size_t size = UNTOUCHED;
    ASSERT_EQ(rp_pack(nullptr, 0, stream, 2, &size, RP_GREEDY), RP_OK);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(rp_unpack(nullptr, 0, nullptr, 0, &size), RP_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(rp_unpack(stream, 2, nullptr, 0, &size), RP_OK);
    EXPECT_EQ(rp_unpacked_size(nullptr, 0, &size), RP_OK);
    EXPECT_EQ(size, 0u);
}

// Round trip through the C API, with the bytes also held to the internal greedy encoder, so a
// stream that merely decodes correctly is not enough.
TEST(Api, PackGivesTheClassicBytesAndUnpackTheInputBack) {
    for (const auto& [name, input] : testing::generated_inputs(4)) {
        Bytes stream(RP_CLASSIC_CAPACITY);
        std::size_t stream_size = 0;
        ASSERT_EQ(rp_pack(input.data(), input.size(), stream.data(), stream.size(), &stream_size, RP_GREEDY), RP_OK) << name;
        // Cut to the reported size before comparing: vector equality then checks the length along
        // with the bytes.
        stream.resize(stream_size);
        ASSERT_EQ(stream, *pack_greedy(input)) << name;
        ASSERT_LE(stream_size, rp_pack_bound(input.size())) << name;

        std::size_t size = 0;
        // The size comes from decoding the stream's items, so the buffer made from it fits exactly
        // and rp_unpack has no spare room to hide a wrong size in.
        ASSERT_EQ(rp_unpacked_size(stream.data(), stream.size(), &size), RP_OK);
        Bytes back(size);
        ASSERT_EQ(rp_unpack(stream.data(), stream.size(), back.data(), back.size(), &size), RP_OK);
        ASSERT_EQ(back, input) << name;
    }
}

// The smallest stream is never larger than greedy's, smaller where the
// input leaves room for it, and decodes to the input (its optimality is
// held to a brute force in smallest_test.cpp).
TEST(Api, SmallestModeIsNeverLargerThanGreedyAndDecodes) {
    int smaller = 0;
    for (const auto& [name, input] : testing::generated_inputs(5)) {
        // Both streams get the bound as capacity, so neither mode can fail for lack of room;
        // `smallest` takes its size from `greedy`, which is declared before it.
        Bytes greedy(rp_pack_bound(input.size())), smallest(greedy.size()), back(input.size());
        std::size_t greedy_size = 0, smallest_size = 0, size = 0;
        ASSERT_EQ(rp_pack(input.data(), input.size(), greedy.data(), greedy.size(), &greedy_size, RP_GREEDY), RP_OK) << name;
        ASSERT_EQ(rp_pack(input.data(), input.size(), smallest.data(), smallest.size(), &smallest_size, RP_SMALLEST), RP_OK)
            << name;
        ASSERT_LE(smallest_size, greedy_size) << name;
        smaller += smallest_size < greedy_size;
        ASSERT_EQ(rp_unpack(smallest.data(), smallest_size, back.data(), back.size(), &size), RP_OK) << name;
        ASSERT_EQ(back, input) << name;
    }
    // Without this, a smallest mode that simply returned the greedy stream would pass every check
    // in the loop.
    EXPECT_GT(smaller, 3);
}

// rp_pack reads all of src before it writes dst, so the two may overlap in
// any way: the stream is the one a separate buffer gets.
TEST(Api, PackMayWriteOverItsOwnInput) {
    std::mt19937 rng(31);
    const Bytes input = testing::random_bytes(rng, 5000, 3);
    for (const rp_mode mode : {RP_GREEDY, RP_SMALLEST}) {
        Bytes apart(rp_pack_bound(input.size()));
        std::size_t apart_size = 0;
        ASSERT_EQ(rp_pack(input.data(), input.size(), apart.data(), apart.size(), &apart_size, mode), RP_OK);
        // The input starts 0, 1 or 700 bytes after the place the stream is written to. With 0 or
        // 1, the two header bytes and the first flag byte already land on input bytes, so an
        // encoder that wrote while still reading would lose them.
        for (const std::size_t shift : {std::size_t{0}, std::size_t{1}, std::size_t{700}}) {
            // Room for the input at its shift and for the largest stream from the start. It is
            // built afresh for each shift because packing destroys the input in it.
            Bytes shared(input.size() + rp_pack_bound(input.size()) + shift);
            std::copy(input.begin(), input.end(), shared.begin() + static_cast<std::ptrdiff_t>(shift));
            std::size_t size = 0;  // the stream goes to the buffer's start, over the input's first bytes
            ASSERT_EQ(rp_pack(shared.data() + shift, input.size(), shared.data(), shared.size(), &size, mode), RP_OK);
            EXPECT_EQ(Bytes(shared.begin(), shared.begin() + static_cast<std::ptrdiff_t>(size)),
                      Bytes(apart.begin(), apart.begin() + static_cast<std::ptrdiff_t>(apart_size)))
                << mode << ", shift " << shift;
        }
    }
}

// The caller's capacity decides: a stream that fits 65,536 bytes may not fit less.
TEST(Api, PackRespectsTheCallersCapacity) {
    // Chosen to fill the classic buffer exactly. The longest reference covers 34 bytes: 30,839 of
    // them cover 1,048,526 zeros and one literal covers the last. These 30,840 items need 3,855
    // flag bytes, so the stream is 2 + 61,678 + 1 + 3,855 = 65,536 bytes.
    const Bytes zeros(1'048'527, 0);
    Bytes stream(RP_CLASSIC_CAPACITY);
    std::size_t size = 0;
    EXPECT_EQ(rp_pack(zeros.data(), zeros.size(), stream.data(), stream.size(), &size, RP_GREEDY), RP_OK);
    EXPECT_EQ(size, RP_CLASSIC_CAPACITY);
    // One byte less than the stream needs must fail, which shows that the capacity passed in
    // counts and not the classic size.
    EXPECT_EQ(rp_pack(zeros.data(), zeros.size(), stream.data(), stream.size() - 1, &size, RP_GREEDY),
              RP_ERROR_DST_TOO_SMALL);
    // With more room than the classic buffer, larger inputs pack too.
    const Bytes more(2'000'000, 0);
    // Two million zeros take 58,824 references and 7,353 flag bytes, 125,003 bytes with the
    // header: too many for the classic buffer, but well within this one.
    Bytes large(200'000);
    EXPECT_EQ(rp_pack(more.data(), more.size(), large.data(), large.size(), &size, RP_GREEDY), RP_OK);
    Bytes back(more.size());
    // `size` goes in by value as the stream's length and by pointer as the output, so the length
    // is read before the call can overwrite it. The input is longer than a two-byte header can
    // state, and still comes back whole, because rp_unpack goes by the items.
    EXPECT_EQ(rp_unpack(large.data(), size, back.data(), back.size(), &size), RP_OK);
    EXPECT_EQ(back, more);
}

// The streaming API gives, piece by piece, what the whole-buffer decoder
// gives at once, and each reference as the classic trace has it.
TEST(Api, UnpackerFedInPiecesGivesTheWholeStreamAndItsReferences) {
    for (const auto& [name, input] : testing::generated_inputs(8)) {
        // Given the bound as capacity so that no generated input can fail to fit.
        const Bytes stream = *pack_greedy(input, 0, rp_pack_bound(input.size()));
        const TracedUnpack whole = unpack_with_trace(stream);
        rp_unpacker* unpacker = nullptr;
        ASSERT_EQ(rp_unpacker_new(&unpacker), RP_OK);
        Bytes bytes;
        std::vector<rp_reference> references;
        // Piece lengths run 1, 4, 13, 40, 121, 364, 93 and so on. The first cut falls between the
        // two header bytes and later ones fall at irregular places, so the unpacker has to carry
        // unfinished items from one call to the next.
        for (std::size_t at = 0, piece = 1; at < stream.size(); at += piece, piece = piece * 3 % 1000 + 1) {
            // Shortens the last piece to what is left. The step expression then adds this
            // shortened length, so `at` ends exactly at the stream's size.
            piece = std::min(piece, stream.size() - at);
            const std::uint8_t* out = nullptr;
            const rp_reference* found = nullptr;
            std::size_t size = 0, count = 0;
            ASSERT_EQ(rp_unpacker_feed(unpacker, stream.data() + at, piece, &out, &size, &found, &count), RP_OK);
            // Both results are copied out before the next feed and before the free, so the test
            // does not depend on how long the returned pointers stay valid.
            bytes.insert(bytes.end(), out, out + size);
            references.insert(references.end(), found, found + count);
        }
        rp_unpacker_free(unpacker);
        ASSERT_EQ(bytes, input) << name;
        // Checked before the loop below, which indexes both lists by the same number.
        ASSERT_EQ(references.size(), whole.trace.size()) << name;
        for (std::size_t i = 0; i < references.size(); ++i) {
            ASSERT_EQ(references[i].offset, static_cast<std::uint32_t>(whole.trace[i].offset)) << name;
            ASSERT_EQ(references[i].length, static_cast<std::uint32_t>(whole.trace[i].length)) << name;
            // `consumed` and `produced` run over the whole stream and not over one piece, so they
            // match the whole-buffer trace only if the unpacker keeps its counts across calls.
            ASSERT_EQ(references[i].consumed, static_cast<std::uint64_t>(whole.trace[i].consumed)) << name;
            ASSERT_EQ(references[i].produced, whole.trace[i].produced) << name;
        }
    }
}

// The progress function hears of the work as it goes, done rising to the
// total, which it reaches once the stream is made; the stream is rp_pack's.
TEST(Api, PackReportsItsProgress) {
    std::mt19937 rng(490);
    const Bytes input = testing::random_bytes(rng, 300'000, 6);
    for (const rp_mode mode : {RP_GREEDY, RP_SMALLEST}) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
        // Captures nothing, so it converts to the plain function pointer the C API takes; the list
        // to fill travels through the context pointer instead.
        const auto listen = [](void* context, std::uint64_t done, std::uint64_t total) {
            static_cast<decltype(heard)*>(context)->emplace_back(done, total);
        };
        Bytes stream(rp_pack_bound(input.size())), plain(stream.size());
        std::size_t size = 0, plain_size = 0;
        ASSERT_EQ(rp_pack_progress(input.data(), input.size(), stream.data(), stream.size(), &size, mode, listen, &heard), RP_OK);
        ASSERT_EQ(rp_pack(input.data(), input.size(), plain.data(), plain.size(), &plain_size, mode), RP_OK);
        // Listening must not change the result, so the stream is compared with that of a plain
        // rp_pack call in the same mode.
        EXPECT_EQ(Bytes(stream.begin(), stream.begin() + size), Bytes(plain.begin(), plain.begin() + plain_size));
        ASSERT_GE(heard.size(), 4u);
        // Pairs compare by `done` first and then by `total`. Equal neighbours are accepted, so a
        // repeated report passes but a step backwards does not.
        EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
        // Progress is counted in input bytes, in both modes: the last report has both numbers
        // equal to the input's size.
        EXPECT_EQ(heard.back(), std::make_pair(std::uint64_t{input.size()}, std::uint64_t{input.size()}));
    }
}

// A stream that does not fit says what it needs, in either mode, without a
// second packing; an input too large for any stream of that capacity is
// refused unread, needing "more" (0).
TEST(Api, PackThatDoesNotFitSaysWhatTheStreamNeeds) {
    std::mt19937 rng(17);
    const Bytes input = testing::periodic(testing::random_bytes(rng, 500, 6), 20'000);
    for (const rp_mode mode : {RP_GREEDY, RP_SMALLEST}) {
        Bytes whole(rp_pack_bound(input.size()));
        std::size_t whole_size = 0, needed = UNTOUCHED;
        ASSERT_EQ(rp_pack(input.data(), input.size(), whole.data(), whole.size(), &whole_size, mode), RP_OK);
        // One byte short of the known stream size is the tightest failure, and `needed` must then
        // name that very size.
        Bytes cramped(whole_size - 1);
        EXPECT_EQ(rp_pack(input.data(), input.size(), cramped.data(), cramped.size(), &needed, mode), RP_ERROR_DST_TOO_SMALL);
        EXPECT_EQ(needed, whole_size) << mode;
    }
    // Eight longest references and their flag byte turn 17 stream bytes into 8 * 34 = 272, or 16
    // for each stream byte. That is the most the format can give, so input beyond 16 times the
    // room after the header cannot fit and no exact size is worked out for it. Here the room is 2
    // bytes and the limit 32.
    std::size_t needed = UNTOUCHED;
    EXPECT_EQ(rp_pack(buffer, 33, buffer, 4, &needed, RP_GREEDY), RP_ERROR_DST_TOO_SMALL);  // 33 > 16 * (4 - 2)
    EXPECT_EQ(needed, 0u);
    needed = UNTOUCHED;
    EXPECT_EQ(rp_pack(nullptr, 0, buffer, 1, &needed, RP_GREEDY), RP_ERROR_DST_TOO_SMALL);  // no room for a header
    EXPECT_EQ(needed, 0u);
}

// The room decides: greedy where it fits, else the smallest stream, else
// what the smallest needs; a packer gives the same bytes as the plain calls.
TEST(Api, PackToFitTakesGreedyThenSmallestAndAPackerGivesTheSameBytes) {
    std::mt19937 rng(23);
    const Bytes input = testing::periodic(testing::random_bytes(rng, 300, 3), 6000);
    const Bytes greedy = *pack_greedy(input, 0, rp_pack_bound(input.size()));
    const Bytes smallest = *pack_smallest(input, 0, rp_pack_bound(input.size()));
    // The cases below need a gap between the two sizes: with equal sizes, a room one byte under
    // greedy's would fit neither stream.
    ASSERT_LT(smallest.size(), greedy.size());
    rp_packer* packer = nullptr;
    ASSERT_EQ(rp_packer_new(&packer), RP_OK);
    // `stream` is the expected result, null where nothing fits. `mode` is the one the call must
    // report as used, and is not looked at when `stream` is null.
    struct Case {
        std::size_t room;
        int status;
        const Bytes* stream;
        rp_mode mode;
    };
    // The rooms sit on both sides of each threshold: at greedy's size greedy is still taken, one
    // byte less switches to the smallest stream, and one byte under that fails.
    for (const Case& room : {Case{greedy.size() + 5, RP_OK, &greedy, RP_GREEDY}, Case{greedy.size(), RP_OK, &greedy, RP_GREEDY},
                             Case{greedy.size() - 1, RP_OK, &smallest, RP_SMALLEST},
                             Case{smallest.size(), RP_OK, &smallest, RP_SMALLEST},
                             Case{smallest.size() - 1, RP_ERROR_DST_TOO_SMALL, nullptr, RP_GREEDY}}) {
        // A null entry stands for the plain function and the other for the packer, so both go
        // through the same checks.
        for (rp_packer* used : {static_cast<rp_packer*>(nullptr), packer}) {
            Bytes out(room.room);
            std::size_t size = 0;
            rp_mode mode = RP_GREEDY;
            const int status = used ? rp_packer_pack_to_fit(used, input.data(), input.size(), out.data(), out.size(), &size, &mode)
                                    : rp_pack_to_fit(input.data(), input.size(), out.data(), out.size(), &size, &mode);
            ASSERT_EQ(status, room.status) << room.room;
            if (room.stream == nullptr) {
                // On failure the size reported is that of the smallest stream, the least room with
                // which a further call would succeed.
                EXPECT_EQ(size, smallest.size());
                continue;
            }
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)), *room.stream) << room.room;
            EXPECT_EQ(mode, room.mode) << room.room;
        }
    }
    // The same packer is used again after fitting and failing calls, now with an explicit mode,
    // and must still give the reference streams.
    for (const rp_mode mode : {RP_GREEDY, RP_SMALLEST}) {
        Bytes out(rp_pack_bound(input.size()));
        std::size_t size = 0;
        ASSERT_EQ(rp_packer_pack(packer, input.data(), input.size(), out.data(), out.size(), &size, mode), RP_OK);
        out.resize(size);
        EXPECT_EQ(out, mode == RP_GREEDY ? greedy : smallest);
    }
    rp_packer_free(packer);
}

// A packer keeps its memory from call to call: whatever came before, in
// either mode, larger or smaller, fitting or not, each call gives exactly
// rp_pack's result.
TEST(Api, APackerGivesRpPacksResultWhateverItPackedBefore) {
    std::mt19937 rng(29);
    struct Call {
        const char* name;
        Bytes input;
        rp_mode mode;
        std::size_t capacity;  // 0: the bound
    };
    const Bytes runs = testing::pattern_runs(rng, 40'000, 1, 4, 33, 4);
    // The order is part of the test: large inputs come before small and empty ones, the modes
    // alternate, and two calls run out of room, so that tables left over from one call would
    // disturb the next. Elements of a braced list are evaluated left to right, which keeps the
    // draws from `rng` repeatable.
    const std::vector<Call> calls = {
        {"text", testing::periodic(testing::text("a packer keeps its tables, "), 9000), RP_GREEDY, 0},
        {"zero runs", runs, RP_SMALLEST, 0},
        {"a few bytes", testing::text("abcabcabc"), RP_SMALLEST, 0},
        {"nothing", {}, RP_GREEDY, 0},
        {"zero runs, greedy", runs, RP_GREEDY, 0},
        {"noise, cramped", testing::random_bytes(rng, 3000), RP_GREEDY, 1000},
        {"noise, cramped, smallest", testing::random_bytes(rng, 3000), RP_SMALLEST, 1000},
        {"larger", testing::concatenate({runs, testing::random_bytes(rng, 200'000, 5)}), RP_SMALLEST, 0},
        {"two symbols", testing::random_bytes(rng, 5000, 2), RP_GREEDY, 0},
        {"two symbols, smallest", testing::random_bytes(rng, 5000, 2), RP_SMALLEST, 0},
    };
    rp_packer* packer = nullptr;
    ASSERT_EQ(rp_packer_new(&packer), RP_OK);
    // The second round gives the first call a predecessor too, and runs each call again on a
    // packer that has already seen the largest input.
    for (int round = 0; round < 2; ++round) {
        for (const Call& call : calls) {
            const std::size_t capacity = call.capacity != 0 ? call.capacity : rp_pack_bound(call.input.size());
            Bytes alone(capacity), kept(capacity);
            // Both sizes start from the same value, so they also compare equal if neither call
            // writes one.
            std::size_t alone_size = UNTOUCHED, kept_size = UNTOUCHED;
            const int status = rp_pack(call.input.data(), call.input.size(), alone.data(), capacity, &alone_size, call.mode);
            ASSERT_EQ(rp_packer_pack(packer, call.input.data(), call.input.size(), kept.data(), capacity, &kept_size, call.mode),
                      status)
                << call.name;
            // Compared whatever the status: for a stream that did not fit, this is the size
            // reported as needed.
            ASSERT_EQ(kept_size, alone_size) << call.name;
            if (status == RP_OK) {
                // Compares the full capacity and not just the stream. Both buffers started as
                // zeros, so the bytes beyond the stream have to agree as well.
                ASSERT_EQ(kept, alone) << call.name;
            }
        }
    }
    rp_packer_free(packer);
    // Everything but the packer is valid, an input length of 0 included, so the null packer alone
    // must cause the refusal.
    std::size_t size = UNTOUCHED;
    EXPECT_EQ(rp_packer_pack(nullptr, buffer, 0, buffer, sizeof buffer, &size, RP_GREEDY), RP_ERROR_ARGUMENT);
    EXPECT_EQ(size, UNTOUCHED);
}

// rp_pack reads all of src before it writes dst: packing in place, the
// input at the start or the end of the stream's buffer, gives the stream a
// separate copy gives.
TEST(Api, PackingInPlaceGivesTheStreamOfACopy) {
    std::mt19937 rng(31);
    const Bytes input = testing::concatenate({testing::periodic(testing::random_bytes(rng, 300, 4), 3000),
                                              testing::random_bytes(rng, 2000)});
    rp_packer* packer = nullptr;
    ASSERT_EQ(rp_packer_new(&packer), RP_OK);
    for (const rp_mode mode : {RP_GREEDY, RP_SMALLEST}) {
        Bytes expected(rp_pack_bound(input.size()));
        std::size_t expected_size = 0;
        ASSERT_EQ(rp_pack(input.data(), input.size(), expected.data(), expected.size(), &expected_size, mode), RP_OK);
        expected.resize(expected_size);
        for (const bool at_end : {false, true}) {
            for (rp_packer* used : {static_cast<rp_packer*>(nullptr), packer}) {
                Bytes room(rp_pack_bound(input.size()) + 16);
                // At the end, the input's last byte is the buffer's last byte. The stream then
                // starts in front of the input and may grow into it; at the start, it overwrites
                // the input from its first byte.
                const std::size_t at = at_end ? room.size() - input.size() : 0;
                std::copy(input.begin(), input.end(), room.begin() + static_cast<std::ptrdiff_t>(at));
                std::size_t size = 0;
                const int status = used ? rp_packer_pack(used, room.data() + at, input.size(), room.data(), room.size(), &size, mode)
                                        : rp_pack(room.data() + at, input.size(), room.data(), room.size(), &size, mode);
                ASSERT_EQ(status, RP_OK);
                EXPECT_EQ(Bytes(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(size)), expected)
                    << mode << (at_end ? " at the end" : " at the start") << (used ? ", packer" : "");
            }
        }
    }
    rp_packer_free(packer);
}

// A sized stream that fails is RP_ERROR_MALFORMED, as it always was; the
// library says which way it failed, and how far it decoded.
TEST(Api, SizedStreamFailuresSayWhyAndHowFarTheyDecoded) {
    // Unlike the failures in the table above, these fill `info` although the call returns an
    // error: it describes the part that decoded before the failure.
    rp_stream_info info{};
    // Forty 0x41 as a literal and references of 34 and 5: asked for 41 bytes it runs out.
    EXPECT_EQ(rp_inspect_sized(STREAM, sizeof STREAM, 41, &info), RP_ERROR_MALFORMED);
    // rp_inspect_sized gives one status for both kinds of failure; this call tells a stream that
    // ran out from one whose item overshoots the size.
    EXPECT_EQ(rp_sized_stream_failure(STREAM, sizeof STREAM, 41), RP_ERROR_TRUNCATED);
    EXPECT_EQ(info.decoded_size, 40u);
    EXPECT_EQ(info.stream_size, 8u);
    // Asked for 39, the last reference runs past: the items before it decode to 35.
    EXPECT_EQ(rp_inspect_sized(STREAM, sizeof STREAM, 39, &info), RP_ERROR_MALFORMED);
    EXPECT_EQ(rp_sized_stream_failure(STREAM, sizeof STREAM, 39), RP_ERROR_MALFORMED);
    EXPECT_EQ(info.decoded_size, 35u);
    // The six bytes are the header (2), the flag byte, the literal and the first reference (2).
    // The reference that did not fit is not counted.
    EXPECT_EQ(info.stream_size, 6u);
    EXPECT_EQ(info.stated_size, 40u);
    // Too short for the header its size is to come from; and a whole stream.
    EXPECT_EQ(rp_sized_stream_failure(STREAM, 1, RP_SIZE_FROM_HEADER), RP_ERROR_TRUNCATED);
    EXPECT_EQ(rp_sized_stream_failure(STREAM, sizeof STREAM, RP_SIZE_FROM_HEADER), RP_OK);
    EXPECT_EQ(rp_sized_stream_failure(nullptr, 8, 40), RP_ERROR_ARGUMENT);
}

// The names front ends print and parse come from the library, both ways.
TEST(Api, StatusAndEvidenceNames) {
    // Relies on the statuses being consecutive from RP_OK to RP_ERROR_TRUNCATED. A status added
    // after the last one has to move this end, or the check for an unknown value below will fail.
    for (int status = RP_OK; status <= RP_ERROR_TRUNCATED; ++status) ASSERT_NE(rp_status_name(status), nullptr) << status;
    EXPECT_STREQ(rp_status_name(RP_ERROR_DST_TOO_SMALL), "DST_TOO_SMALL");
    EXPECT_EQ(rp_status_name(RP_ERROR_TRUNCATED + 1), nullptr);
    std::vector<int> ranked;
    // Ranks count up from 0 and the first 0 returned ends the list, so 0 cannot serve as a level;
    // the checks below use it as the answer for unknown ranks and names.
    for (int rank = 0; rp_evidence_by_rank(rank) != 0; ++rank) ranked.push_back(rp_evidence_by_rank(rank));
    EXPECT_EQ(ranked, (std::vector<int>{RP_EVIDENCE_GREEDY, RP_EVIDENCE_SMALLEST, RP_EVIDENCE_ENCODER, RP_EVIDENCE_PLAUSIBLE}));
    for (const int level : ranked) {
        ASSERT_NE(rp_evidence_name(level), nullptr) << level;
        EXPECT_EQ(rp_evidence_by_name(rp_evidence_name(level)), level);
    }
    EXPECT_EQ(rp_evidence_by_rank(-1), 0);
    EXPECT_EQ(rp_evidence_name(0), nullptr);
    EXPECT_EQ(rp_evidence_by_name("toString"), 0);
    EXPECT_EQ(rp_evidence_by_name(nullptr), 0);
}

// All literals: a flag byte per eight; never less, saturating at the top.
TEST(Api, PackBoundNeverUnderstates) {
    // The bound is 2 + n + n/8 rounded up: 8 bytes give 2 + 8 + 1 = 11, and 9 give 2 + 9 + 2 = 13.
    // Half the largest size still fits without wrapping; for the largest size less 3 the sum would
    // overflow, so the largest value itself is expected.
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    for (const auto& [size, bound] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 2}, {1, 4}, {8, 11}, {9, 13}, {most / 2, 2 + most / 2 + most / 16 + 1},
             {most - 3, most}, {most, most}}) {
        EXPECT_EQ(rp_pack_bound(size), bound) << size;
    }
}

// The bound as a constant expression, for buffers sized at compile time,
// is the function's.
TEST(Api, PackBoundMacroIsTheFunction) {
    std::uint8_t stream[RP_PACK_BOUND(40)];
    static_assert(sizeof stream == 2 + 40 + 5);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                                   std::size_t{65536}, std::size_t{1000001}, std::size_t{RP_MAX_SRC_SIZE}}) {
        EXPECT_EQ(RP_PACK_BOUND(size), rp_pack_bound(size)) << size;
    }
    std::size_t size = 0;
    EXPECT_EQ(rp_pack(STREAM, sizeof STREAM, stream, sizeof stream, &size, RP_GREEDY), RP_OK);
}

// The statuses are a type of their own now, with the values they had.
static_assert(std::is_same_v<decltype(rp_pack(nullptr, 0, nullptr, 0, nullptr, RP_GREEDY)), rp_status>);
static_assert(RP_OK == 0 && RP_ERROR_DST_TOO_SMALL == 1 && RP_ERROR_MALFORMED == 2 && RP_ERROR_NO_MEMORY == 3 &&
              RP_ERROR_ARGUMENT == 4 && RP_ERROR_TRUNCATED == 5);

// rp_pack_with and rp_pack_to_fit_with are rp_packer_pack and
// rp_packer_pack_to_fit by their clearer names: the same calls.
TEST(Api, ThePackerCallsByEitherName) {
    const Bytes input = testing::town_text();
    rp_packer* packer = nullptr;
    ASSERT_EQ(rp_packer_new(&packer), RP_OK);
    for (const rp_mode mode : {RP_GREEDY, RP_SMALLEST}) {
        Bytes old_name(rp_pack_bound(input.size())), new_name(old_name.size());
        std::size_t old_size = 0, new_size = 0;
        ASSERT_EQ(rp_packer_pack(packer, input.data(), input.size(), old_name.data(), old_name.size(), &old_size, mode), RP_OK);
        ASSERT_EQ(rp_pack_with(packer, input.data(), input.size(), new_name.data(), new_name.size(), &new_size, mode), RP_OK);
        EXPECT_EQ(old_name, new_name);
        EXPECT_EQ(old_size, new_size);
    }
    for (const std::size_t room : {std::size_t{900}, std::size_t{200}}) {
        Bytes old_name(room), new_name(room);
        std::size_t old_size = 0, new_size = 0;
        rp_mode old_mode = RP_SMALLEST, new_mode = RP_GREEDY;
        const rp_status status =
            rp_packer_pack_to_fit(packer, input.data(), input.size(), old_name.data(), room, &old_size, &old_mode);
        EXPECT_EQ(rp_pack_to_fit_with(packer, input.data(), input.size(), new_name.data(), room, &new_size, &new_mode),
                  status);
        EXPECT_EQ(old_size, new_size);
        if (status == RP_OK) {
            EXPECT_EQ(old_name, new_name);
            EXPECT_EQ(old_mode, new_mode);
        }
    }
    std::size_t size = 0;
    EXPECT_EQ(rp_pack_with(nullptr, input.data(), input.size(), nullptr, 0, &size, RP_GREEDY), RP_ERROR_ARGUMENT);
    EXPECT_EQ(rp_pack_to_fit_with(nullptr, input.data(), input.size(), nullptr, 0, &size, nullptr), RP_ERROR_ARGUMENT);
    rp_packer_free(packer);
}

// The size from the header, 40, stops the decoder before the three bytes that follow the stream,
// and `stream_size` tells the caller where those begin. The output has exactly 40 bytes of room,
// so running on would not go unnoticed.
TEST(Api, SizedStreamFromItsHeaderInsideOtherBytes) {
    Bytes image = {0xAA, 0xBB};
    image.insert(image.end(), std::begin(STREAM), std::end(STREAM));
    image.insert(image.end(), {0xCC, 0xDD, 0xEE});
    Bytes out(40);
    std::size_t size = 0, stream_size = 0;
    ASSERT_EQ(rp_unpack_sized(image.data() + 2, image.size() - 2, RP_SIZE_FROM_HEADER, out.data(), out.size(), &size,
                              &stream_size),
              RP_OK);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(stream_size, 8u);
    EXPECT_EQ(out, Bytes(40, 0x41));
}

// The stream with a flag bit set after its last item, where the last block
// has room for more items: it decodes as before, but no encoder leaves its
// unused bits so (neither all clear nor all set). Nothing where every block
// is full.
std::optional<Bytes> with_a_stray_flag_bit(Bytes stream) {
    std::size_t last_flags = 0;
    int items = 0;
    for (std::size_t at = HEADER_LENGTH; at < stream.size();) {
        last_flags = at;
        const unsigned flags = stream[at++];
        for (items = 0; items < ITEMS_PER_BLOCK && at < stream.size(); ++items) at += (flags >> items) & 1 ? 1 : REFERENCE_SIZE;
    }
    if (items >= ITEMS_PER_BLOCK - 1) return std::nullopt;  // bit 7 alone would be all the unused bits
    stream[last_flags] |= 0x80;
    return stream;
}

// A header of 0 states an empty stream or a multiple of 65,536 bytes. The
// library finds the stream rp_scan lists behind it, whatever bytes follow,
// and nothing in bytes that merely decode that far: any bytes decode to
// something.
TEST(Api, UnstatedSizeIsTheStreamAHeaderOfZeroHides) {
    std::mt19937 rng(69);
    Bytes data;
    std::optional<Bytes> stray;
    while (!stray) {
        data = testing::random_bytes(rng, 2 * RP_HEADER_MODULUS, 4);
        stray = with_a_stray_flag_bit(*pack_greedy(std::span(data).first(RP_HEADER_MODULUS), 0, 1 << 20));
    }
    const auto first = [&](std::size_t size) { return std::span(data).first(size); };
    const Bytes greedy = *pack_greedy(first(RP_HEADER_MODULUS), 0, 1 << 20);
    const Bytes noise = testing::random_bytes(rng, 3000);
    const auto then_noise = [&](Bytes stream) {
        stream.insert(stream.end(), noise.begin(), noise.end());
        return stream;
    };
    const struct {
        const char* name;
        Bytes bytes;
        std::size_t whole;  // the multiple of 65,536 bytes it decodes to, if any
        bool listed;        // by rp_scan
    } cases[] = {
        {"greedy_stream_of_64_kib", then_noise(greedy), RP_HEADER_MODULUS, true},
        {"smallest_stream_of_128_kib", then_noise(*pack_smallest(data, 0, 1 << 20)), 2 * RP_HEADER_MODULUS, true},
        {"stray_flag_bit", then_noise(*stray), RP_HEADER_MODULUS, false},
        {"empty_stream", then_noise({0, 0}), 0, false},
        {"noise", then_noise({0, 0, 0x12, 0x34}), 0, false},
        {"stream_cut_short", Bytes(greedy.begin(), greedy.end() - 1), 0, false},
        {"header_of_another_size", then_noise(*pack_greedy(first(RP_HEADER_MODULUS + 100), 0, 1 << 20)), 0, false},
        {"shorter_than_a_header", {0}, 0, false},
    };
    for (const auto& c : cases) {
        std::size_t size = UNTOUCHED;
        ASSERT_EQ(rp_unstated_size(c.bytes.data(), c.bytes.size(), &size), RP_OK) << c.name;
        EXPECT_EQ(size, c.listed ? c.whole : 0) << c.name;
        if (c.whole == 0) continue;
        Bytes out(c.whole);
        std::size_t produced = 0, stream_size = 0;
        EXPECT_EQ(rp_unpack_sized(c.bytes.data(), c.bytes.size(), c.whole, out.data(), c.whole, &produced, &stream_size),
                  RP_OK)
            << c.name;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << c.name;
    }
}

TEST(Api, InspectDescribesAKnownStream) {
    rp_stream_info info{};
    ASSERT_EQ(rp_inspect(STREAM, sizeof STREAM, &info), RP_OK);
    EXPECT_EQ(info.stream_size, 8u);
    EXPECT_EQ(info.stated_size, 40u);
    EXPECT_EQ(info.header_size, info.stated_size);  // the older name of the same field
    EXPECT_EQ(info.decoded_size, 40u);
    // The flag byte marks a block: one block holds all three items, since a block has room for
    // eight.
    EXPECT_EQ(info.literals, 1u);
    EXPECT_EQ(info.references, 2u);
    EXPECT_EQ(info.blocks, 1u);
    EXPECT_EQ(info.header_agrees, 1);
    EXPECT_EQ(info.ends_inside_an_item, 0);

    // A stream cut inside an item still gives RP_OK. Only the literal decodes, 1 byte against the
    // 40 stated, so the cut is reported through the two fields checked last.
    const std::uint8_t cut[] = {0x28, 0x00, 0x01, 0x41, 0xDE};  // a lone first reference byte at the end
    ASSERT_EQ(rp_inspect(cut, sizeof cut, &info), RP_OK);
    EXPECT_EQ(info.decoded_size, 1u);
    EXPECT_EQ(info.header_agrees, 0);
    EXPECT_EQ(info.ends_inside_an_item, 1);
}

// Decodes the stream placed at the end of a buffer of decoded size + margin
// into the same buffer, byte by byte; false as soon as a write lands on a
// stream byte not yet read, or the result is wrong.
bool decodes_in_place(const Bytes& stream, const Bytes& expected, std::size_t margin) {
    Bytes buffer(std::max(expected.size() + margin, stream.size()));
    // The stream alone is longer than the room this margin allows, so it could not even be placed
    // there.
    if (buffer.size() != expected.size() + margin) return false;
    std::size_t read = buffer.size() - stream.size();
    std::copy(stream.begin(), stream.end(), buffer.begin() + static_cast<std::ptrdiff_t>(read));
    const std::size_t end = buffer.size();
    std::size_t written = 0;
    unsigned ring = RING_START;
    // Writing at `read` or beyond would destroy a byte still to be decoded. The callers advance
    // `read` past an item before putting its bytes, so output may cover the item being decoded but
    // not the next one.
    const auto put = [&](std::uint8_t byte) {
        if (written >= read) return false;
        buffer[written++] = byte;
        ++ring;
        return true;
    };
    read += HEADER_LENGTH;
    // A block needs its flag byte and at least one more byte, so a lone last byte is left alone.
    while (end - read > 1) {
        const unsigned flags = buffer[read++];
        for (int bit = 0; bit < 8 && read < end; ++bit) {
            if ((flags >> bit) & 1) {
                const std::uint8_t byte = buffer[read++];
                if (!put(byte)) return false;
                continue;
            }
            if (end - read < 2) return false;
            // The first byte holds the low eight bits of the offset, the top three bits of the
            // second byte the rest, and its low five bits the length less 3. DE FF gives offset
            // 0x7DE and length 34.
            const unsigned offset = ((buffer[read + 1] >> 5) << 8) | buffer[read];
            const unsigned length = (buffer[read + 1] & 31) + 3;
            read += 2;
            // Turns a ring position into a distance back, 1 to RING_SIZE. The position just
            // written gives 0 + 1 = 1; an offset equal to the current position wraps to RING_MASK
            // + 1, the oldest entry. The unsigned wrap is harmless because the mask keeps only the
            // low bits.
            const std::size_t distance = ((ring - offset - 1) & RING_MASK) + 1;
            for (unsigned i = 0; i < length; ++i) {
                // A source before the start of the output lies in the empty ring and reads as 0.
                // `written` grows with each byte, so a distance shorter than the length repeats
                // bytes just produced: distance 1 fills a run.
                const std::uint8_t byte = written >= distance ? buffer[written - distance] : 0;
                if (!put(byte)) return false;
            }
        }
    }
    return written == expected.size() && std::equal(expected.begin(), expected.end(), buffer.begin());
}

TEST(Api, InPlaceMarginIsTheLeastThatWorks) {
    for (const auto& [name, input] : testing::generated_inputs(6)) {
        const Bytes stream = *pack_greedy(input);
        rp_stream_info info{};
        ASSERT_EQ(rp_inspect(stream.data(), stream.size(), &info), RP_OK);
        ASSERT_TRUE(decodes_in_place(stream, input, info.in_place_margin)) << name << ", margin " << info.in_place_margin;
        // Margin 0 has nothing below it to try, and subtracting 1 from it would not give a smaller
        // margin.
        if (info.in_place_margin > 0) {
            ASSERT_FALSE(decodes_in_place(stream, input, info.in_place_margin - 1)) << name;
        }
    }
}

// Zero runs and random stretches in turn, the mixes where decoding in place
// once overran the stream: the output runs ahead of the stream and back.
Bytes zero_and_random_mix(std::mt19937& rng, int stretches) {
    std::uniform_int_distribution<int> length(0, 3000);
    Bytes mix;
    for (int i = 0; i < stretches; ++i) {
        // Even stretches are zeros, so each mix opens with a run that expands from very few stream
        // bytes, letting the output catch up with the unread stream. Random stretches barely
        // shrink, so there the stream is read about as fast as output is written.
        const Bytes stretch = i % 2 ? testing::random_bytes(rng, length(rng)) : Bytes(length(rng), 0);
        mix.insert(mix.end(), stretch.begin(), stretch.end());
    }
    return mix;
}

struct InPlaceCase {
    const char* name;
    Bytes input;
};

std::vector<InPlaceCase> in_place_cases() {
    std::mt19937 rng(47);
    std::vector<InPlaceCase> cases{
        {"zeros", Bytes(20'000, 0)},
        {"random", testing::random_bytes(rng, 5'000)},
        {"zeros_then_random", zero_and_random_mix(rng, 2)},
        {"text", testing::periodic({'t', 'o', 'w', 'n', ' ', 'h', 'a', 'l', 'l', ',', ' '}, 9'000)},
    };
    // Mixes of 2 to 8 stretches. They share one name, so a failure message does not tell which of
    // them it was.
    for (int i = 0; i < 400; ++i) cases.push_back({"mix", zero_and_random_mix(rng, 2 + i % 7)});
    return cases;
}

// The stream at the end of a buffer of `total` bytes, decoded into the same
// buffer by rp_unpack and rp_unpack_sized: exactly the input, or
// RP_ERROR_ARGUMENT with the stream untouched; never RP_OK with other bytes.
// Returns whether both succeeded.
bool unpack_in_place(const Bytes& stream, const Bytes& input, std::size_t total, const std::string& name) {
    bool succeeded = true;
    for (const bool sized : {false, true}) {
        // The filler is not zero, so zeros that the decoder failed to write cannot pass for
        // decoded ones. The buffer grows to the stream's length if `total` is smaller, but the
        // calls are still given `total` as their capacity.
        Bytes buffer(std::max(total, stream.size()), 0xA5);
        std::uint8_t* const src = buffer.data() + buffer.size() - stream.size();
        std::copy(stream.begin(), stream.end(), src);
        std::size_t size = UNTOUCHED, stream_size = UNTOUCHED;
        const int status = sized ? rp_unpack_sized(src, stream.size(), input.size(), buffer.data(), total, &size, &stream_size)
                                 : rp_unpack(src, stream.size(), buffer.data(), total, &size);
        if (status == RP_OK) {
            EXPECT_EQ(size, input.size()) << name;
            EXPECT_TRUE(std::equal(input.begin(), input.end(), buffer.begin())) << name << (sized ? ", sized" : "");
        } else {
            // A refusal has to come before any stream byte is overwritten, so that the caller can
            // still decode the stream into another buffer.
            EXPECT_EQ(status, RP_ERROR_ARGUMENT) << name;
            EXPECT_TRUE(std::equal(stream.begin(), stream.end(), src)) << name << ": the stream was written over";
            EXPECT_EQ(size, UNTOUCHED) << name;
            succeeded = false;
        }
    }
    return succeeded;
}

// With the margin rp_inspect reports, decoding in place works, margin 0
// included; with less, the call either still gives the input or refuses.
TEST(Api, DecodingInPlaceGivesTheInputOrRefuses) {
    int margin_zero = 0;
    for (const auto& [name, input] : in_place_cases()) {
        for (const rp_mode mode : {RP_GREEDY, RP_SMALLEST}) {
            Bytes stream(rp_pack_bound(input.size()));
            std::size_t size = 0;
            ASSERT_EQ(rp_pack(input.data(), input.size(), stream.data(), stream.size(), &size, mode), RP_OK);
            stream.resize(size);
            rp_stream_info info{};
            ASSERT_EQ(rp_inspect(stream.data(), stream.size(), &info), RP_OK);
            margin_zero += info.in_place_margin == 0;
            const std::size_t total = input.size() + info.in_place_margin;
            EXPECT_TRUE(unpack_in_place(stream, input, total, name)) << name << ", margin " << info.in_place_margin;
            // `total - 1` is still at least the input's size, since the margin is above 0, so a
            // lack of room cannot be the cause of a refusal. The result is ignored because both
            // outcomes are allowed; the helper does the checking.
            if (info.in_place_margin > 0) unpack_in_place(stream, input, total - 1, name);
        }
    }
    // Makes sure the cases really include streams that decode in place with no spare byte.
    EXPECT_GT(margin_zero, 10);
}

// Each status reads differently, and so does every value it does not know.
TEST(Api, StatusTextsTellStatusesApartAndTheVersionIsTheHeaders) {
    // Holds std::string copies, so texts are told apart by their characters and not by their
    // addresses.
    std::set<std::string> texts;
    for (int status = RP_OK; status <= RP_ERROR_TRUNCATED; ++status) texts.insert(rp_status_text(status));
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(RP_ERROR_TRUNCATED + 1));
    // Values below and above the known range share one text, and the next check keeps that text
    // distinct from the real statuses.
    EXPECT_STREQ(rp_status_text(-1), rp_status_text(RP_ERROR_TRUNCATED + 1));
    EXPECT_EQ(texts.count(rp_status_text(-1)), 0u);
    EXPECT_EQ(std::string(rp_version()), std::to_string(RINGPACK_VERSION_MAJOR) + "." + std::to_string(RINGPACK_VERSION_MINOR) +
                                             "." + std::to_string(RINGPACK_VERSION_PATCH));
}

// No state is shared between calls: threads packing and unpacking at once
// get what each would get alone.
TEST(Api, ManyThreadsAtOnce) {
    const auto inputs = testing::generated_inputs(7);
    std::vector<Bytes> alone;
    // The expected streams are made before any thread starts; from then on the threads only read
    // `alone` and `inputs`.
    for (const auto& [name, input] : inputs) alone.push_back(*pack_greedy(input));
    std::vector<std::thread> threads;
    // One counter for each thread, allocated up front, so the threads write to separate elements
    // and need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([&, t] {
            // Threads 0 and 2 take the even inputs, 1 and 3 the odd ones, so from index 2 on each
            // input is handled by two threads, possibly at the same moment.
            for (std::size_t i = t; i < inputs.size(); i += 2) {
                const Bytes& input = inputs[i].bytes;
                Bytes stream(RP_CLASSIC_CAPACITY), back(input.size());
                std::size_t size = 0;
                failures[t] += rp_pack(input.data(), input.size(), stream.data(), stream.size(), &size, RP_GREEDY) != RP_OK;
                stream.resize(size);
                failures[t] += stream != alone[i];
                failures[t] += rp_unpack(stream.data(), stream.size(), back.data(), back.size(), &size) != RP_OK;
                failures[t] += back != input;
            }
        });
    }
    // The counters may be read only after every thread has been joined.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// The streams rp_scan finds in an image, as (offset, stream size, decoded size, evidence).
using Found = std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, int>>;

Found scan_all(const Bytes& image) {
    Found found;
    const int status = rp_scan(image.data(), image.size(), nullptr,
                               [](void* list, const rp_candidate* c) {
                                   static_cast<Found*>(list)->emplace_back(c->offset, c->stream_size, c->decoded_size,
                                                                           c->evidence);
                                   return 0;
                               },
                               &found);
    if (status != RP_OK) found.emplace_back(0, 0, 0, -status);
    return found;
}

// A packer per thread, packing in both modes with its progress told, and
// scans beside them: each thread gets what it would alone. With the
// ThreadSanitizer build, this is where a state shared by accident shows.
TEST(Api, PackersAndScansOnThreads) {
    std::mt19937 rng(70);
    const auto inputs = testing::generated_inputs(71);
    const auto pack = [](rp_packer* packer, const Bytes& input, rp_mode mode) {
        Bytes stream(rp_pack_bound(input.size()));
        std::size_t size = 0;
        const int status = packer != nullptr
                               ? rp_packer_pack(packer, input.data(), input.size(), stream.data(), stream.size(), &size, mode)
                               : rp_pack(input.data(), input.size(), stream.data(), stream.size(), &size, mode);
        stream.resize(status == RP_OK ? size : 0);
        return stream;
    };
    Bytes image = testing::random_bytes(rng, 5000);
    std::vector<std::array<Bytes, 2>> alone;
    for (const auto& [name, input] : inputs) {
        alone.push_back({pack(nullptr, input, RP_GREEDY), pack(nullptr, input, RP_SMALLEST)});
        image.insert(image.end(), alone.back()[0].begin(), alone.back()[0].end());
        const Bytes gap = testing::random_bytes(rng, 100);
        image.insert(image.end(), gap.begin(), gap.end());
    }
    const Found found_alone = scan_all(image);
    ASSERT_GE(found_alone.size(), 4u);

    constexpr int THREADS = 4;
    std::vector<int> failures(THREADS, 0);
    std::vector<std::uint64_t> told(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            rp_packer* packer = nullptr;
            if (rp_packer_new(&packer) != RP_OK) return void(++failures[t]);
            rp_packer_set_progress(packer, [](void* count, std::uint64_t, std::uint64_t) { ++*static_cast<std::uint64_t*>(count); },
                                   &told[t]);
            // Two threads on each input at once, in turns with the scans.
            for (std::size_t i = t % 2; i < inputs.size(); i += 2) {
                failures[t] += pack(packer, inputs[i].bytes, RP_GREEDY) != alone[i][0];
                failures[t] += pack(packer, inputs[i].bytes, RP_SMALLEST) != alone[i][1];
                if (i % 8 == static_cast<std::size_t>(t % 2)) failures[t] += scan_all(image) != found_alone;
            }
            rp_packer_free(packer);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(THREADS, 0));
    for (int t = 0; t < THREADS; ++t) EXPECT_GT(told[t], 0u) << t;
}

}  // namespace
}  // namespace ring
