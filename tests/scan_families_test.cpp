// Streams of other encoders inside images: rp_scan against streams that an
// encoder written apart from the library (tests/support/foreign_encoder.hpp)
// makes with the choices other tools' authors make, planted at odd offsets
// in random bytes and in machine code. Prints the table it checks: family
// and image kind, streams found at their exact places, and candidates
// listed where no stream was planted.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "foreign_encoder.hpp"
#include "format.hpp"
#include "generated_inputs.hpp"
#include "greedy_encoder.hpp"
#include "smallest_encoder.hpp"

namespace ring {
namespace {

using testing::Bytes;
using testing::ForeignEncoder;

Bytes read_whole(const char* path) {
    Bytes bytes;
    if (std::FILE* file = std::fopen(path, "rb")) {
        std::uint8_t buffer[1 << 16];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return bytes;
}

// Machine code: the program text of ringtool, past its headers.
const Bytes& machine_code() {
    static const Bytes code = [] {
        const Bytes program = read_whole(CODE_SAMPLE_PATH);
        constexpr std::size_t FROM = 4096, SIZE = 1280 * 1024;
        return program.size() < FROM + SIZE ? Bytes{} : Bytes(program.begin() + FROM, program.begin() + FROM + SIZE);
    }();
    return code;
}

// Text of words and punctuation, as messages and scripts are.
Bytes words(std::mt19937& rng, std::size_t size) {
    static const std::vector<std::string> vocabulary = [] {
        std::mt19937 made(3);
        std::vector<std::string> list;
        for (int i = 0; i < 300; ++i) {
            std::string word;
            for (std::size_t letters = 2 + made() % 8; letters > 0; --letters) word += static_cast<char>('a' + made() % 26);
            list.push_back(word);
        }
        return list;
    }();
    Bytes text;
    while (text.size() < size) {
        const std::string& word = vocabulary[std::min(rng() % 300, rng() % 300)];  // some words far more often
        text.insert(text.end(), word.begin(), word.end());
        text.push_back(rng() % 9 == 0 ? '\n' : rng() % 7 == 0 ? ',' : ' ');
    }
    text.resize(size);
    return text;
}

// 4-bit tiles of 32 bytes: a few motifs, some recoloured or mirrored.
Bytes tiles(std::mt19937& rng, std::size_t size) {
    std::vector<Bytes> motifs(6, Bytes(32));
    for (Bytes& motif : motifs) {
        for (auto& byte : motif) byte = static_cast<std::uint8_t>((rng() % 4) | (rng() % 4) << 4);
    }
    Bytes out;
    while (out.size() < size) {
        Bytes tile = motifs[rng() % motifs.size()];
        if (rng() % 3 == 0) for (auto& byte : tile) byte ^= 0x44;
        if (rng() % 4 == 0) std::reverse(tile.begin(), tile.end());
        out.insert(out.end(), tile.begin(), tile.end());
    }
    out.resize(size);
    return out;
}

// The data of the streams: text, machine code, tiles, a table of records,
// and data that starts with zeros (references into the ring's zeros).
Bytes data_of_kind(std::mt19937& rng, int kind, std::size_t size) {
    switch (kind % 5) {
        case 0: return words(rng, size);
        case 1: {
            const Bytes& code = machine_code();
            const std::size_t at = rng() % (code.size() - size);
            return Bytes(code.begin() + static_cast<std::ptrdiff_t>(at), code.begin() + static_cast<std::ptrdiff_t>(at + size));
        }
        case 2: return tiles(rng, size);
        case 3: {
            Bytes table;
            while (table.size() < size) {
                const std::uint8_t record[8] = {0x10, 0, static_cast<std::uint8_t>(rng() % 16), 0,
                                                static_cast<std::uint8_t>(rng()), 0x20, 0, static_cast<std::uint8_t>(rng() % 3)};
                table.insert(table.end(), record, record + 8);
            }
            table.resize(size);
            return table;
        }
        default: {
            Bytes data(size / 4 + rng() % 40, 0);
            const Bytes rest = words(rng, size - data.size());
            data.insert(data.end(), rest.begin(), rest.end());
            return data;
        }
    }
}

struct Family {
    std::string name;
    std::function<Bytes(const Bytes&)> pack;
};

std::vector<Family> families() {
    std::vector<Family> all{{"ours, greedy", [](const Bytes& data) { return *pack_greedy(data, 0, 1 << 20); }},
                            {"ours, smallest", [](const Bytes& data) { return *pack_smallest(data, 0, 1 << 20); }}};
    for (const ForeignEncoder& foreign : testing::foreign_families()) {
        all.push_back({foreign.name, [foreign](const Bytes& data) { return foreign.pack(data); }});
    }
    return all;
}

Bytes unpacked(const Bytes& stream, std::size_t size) {
    Bytes data(size + 64);
    std::size_t got = 0;
    EXPECT_EQ(rp_unpack(stream.data(), stream.size(), data.data(), data.size(), &got), RP_OK);
    data.resize(got);
    return data;
}

struct Placed {
    std::uint64_t offset, stream_size, decoded_size;
    auto operator<=>(const Placed&) const = default;
};

struct Tally {
    int planted = 0, found = 0, others = 0;
    std::map<int, int> evidence;  // of those found
};

constexpr int STREAMS_PER_IMAGE = 24;
constexpr std::size_t NOISE_PER_IMAGE = 160 * 1024;

// Streams of one family at odd offsets in noise of one kind; what the scan
// lists at the default evidence.
Tally scan_planted(const Family& family, bool in_code, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const Bytes& code = machine_code();
    const auto noise = [&](std::size_t size) {
        if (!in_code) return testing::random_bytes(rng, size);
        const std::size_t at = rng() % (code.size() - size);
        return Bytes(code.begin() + static_cast<std::ptrdiff_t>(at), code.begin() + static_cast<std::ptrdiff_t>(at + size));
    };
    Bytes image;
    std::set<Placed> planted;
    for (int i = 0; i < STREAMS_PER_IMAGE; ++i) {
        const Bytes gap = noise(NOISE_PER_IMAGE / STREAMS_PER_IMAGE + rng() % 64);
        image.insert(image.end(), gap.begin(), gap.end());
        if (image.size() % 2 == 0) image.push_back(gap[0]);  // at an odd offset
        const auto size = static_cast<std::size_t>(256 * std::exp2(std::uniform_real_distribution<double>(0, 5)(rng)));
        const Bytes data = data_of_kind(rng, i, size);
        const Bytes stream = family.pack(data);
        EXPECT_EQ(unpacked(stream, data.size()), data) << family.name << ": the stream does not decode to its data";
        planted.insert({image.size(), stream.size(), data.size()});
        image.insert(image.end(), stream.begin(), stream.end());
    }
    const Bytes tail = noise(1000);
    image.insert(image.end(), tail.begin(), tail.end());

    Tally tally;
    tally.planted = STREAMS_PER_IMAGE;
    struct Listing {
        const std::set<Placed>& planted;
        Tally& tally;
    } listing{planted, tally};
    const auto list = [](void* context, const rp_candidate* c) {
        auto& [planted, tally] = *static_cast<Listing*>(context);
        if (planted.contains({c->offset, c->stream_size, c->decoded_size})) {
            ++tally.found;
            ++tally.evidence[c->evidence];
        } else {
            ++tally.others;
        }
        return 0;
    };
    EXPECT_EQ(rp_scan(image.data(), image.size(), nullptr, list, &listing), RP_OK);
    return tally;
}

// The table: at least 90% of each family's streams found at their places,
// in random bytes and in machine code alike, and at most one candidate
// per MiB of those bytes where no stream was planted.
TEST(ScanFamilies, FindsWhatOtherEncodersMake) {
    ASSERT_FALSE(machine_code().empty()) << "no machine code to plant streams in: " << CODE_SAMPLE_PATH;
    int others[2] = {0, 0};
    double noise_mib[2] = {0, 0};
    std::printf("%-48s %-15s %9s %7s  %s\n", "family", "image", "found", "others", "evidence of those found");
    std::uint32_t seed = 100;
    for (const Family& family : families()) {
        for (const bool in_code : {false, true}) {
            const Tally tally = scan_planted(family, in_code, seed++);
            std::string evidence;
            for (const auto& [level, count] : tally.evidence) evidence += std::to_string(count) + " " + rp_evidence_name(level) + " ";
            std::printf("%-48s %-15s %4d/%-4d %7d  %s\n", family.name.c_str(), in_code ? "machine code" : "random bytes",
                        tally.found, tally.planted, tally.others, evidence.c_str());
            EXPECT_GE(tally.found * 10, tally.planted * 9) << family.name << (in_code ? " in code" : " in random bytes");
            others[in_code] += tally.others;
            noise_mib[in_code] += static_cast<double>(NOISE_PER_IMAGE) / (1 << 20);
        }
    }
    for (const bool in_code : {false, true}) {
        std::printf("%s: %d candidates where none was planted, in %.1f MiB\n", in_code ? "machine code" : "random bytes",
                    others[in_code], noise_mib[in_code]);
        EXPECT_LE(others[in_code], noise_mib[in_code]) << (in_code ? "machine code" : "random bytes");
    }
}

std::string file_name_of(const std::string& family) {
    std::string name;
    for (const char c : family) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        else if (!name.empty() && name.back() != '-') name += '-';
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return name + ".rpk";
}

// A stream of each family, kept as it was made (tests/fixtures/foreign):
// the encoder above still makes it from its data, and the scan finds it at
// an odd offset among random bytes, at the default evidence.
TEST(ScanFamilies, FindsTheStreamKeptOfEachFamily) {
    std::mt19937 rng(60);
    for (const ForeignEncoder& family : testing::foreign_families()) {
        const std::string path = std::string(FIXTURES_PATH) + "/foreign/" + file_name_of(family.name);
        const Bytes stream = read_whole(path.c_str());
        ASSERT_GT(stream.size(), HEADER_LENGTH) << path;
        const std::size_t stated = stream[0] | std::size_t{stream[1]} << 8;
        Bytes data(stated);
        std::size_t size = 0, stream_size = 0;
        ASSERT_EQ(rp_unpack_sized(stream.data(), stream.size(), stated, data.data(), data.size(), &size, &stream_size), RP_OK)
            << path;
        EXPECT_EQ(stream_size, stream.size()) << path;
        EXPECT_EQ(family.pack(data), stream) << family.name << ": the encoder no longer makes the stream kept";

        Bytes image = testing::random_bytes(rng, 333);
        image.insert(image.end(), stream.begin(), stream.end());
        const Bytes after = testing::random_bytes(rng, 300);
        image.insert(image.end(), after.begin(), after.end());
        std::vector<rp_candidate> found;
        const auto collect = [](void* context, const rp_candidate* c) {
            static_cast<std::vector<rp_candidate>*>(context)->push_back(*c);
            return 0;
        };
        ASSERT_EQ(rp_scan(image.data(), image.size(), nullptr, collect, &found), RP_OK);
        ASSERT_EQ(found.size(), 1u) << family.name;
        EXPECT_EQ(found[0].offset, 333u) << family.name;
        EXPECT_EQ(found[0].stream_size, stream.size()) << family.name;
        EXPECT_EQ(found[0].decoded_size, data.size()) << family.name;
    }
}

// With the classic choices (the nearest of the longest matches, all of the
// ring searched), the encoder written apart makes the greedy encoder's very
// bytes: it reads the format as the library does.
TEST(ScanFamilies, ClassicChoicesGiveTheGreedyStream) {
    const ForeignEncoder classic;
    for (const auto& [name, input] : testing::generated_inputs(61)) {
        if (input.size() > 8000) continue;
        EXPECT_EQ(classic.pack(input), *pack_greedy(input, 0, 1 << 20)) << name;
    }
}

}  // namespace
}  // namespace ring
