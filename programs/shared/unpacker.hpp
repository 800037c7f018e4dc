// rp_unpacker, the library's streaming decoder, as a C++ object that frees
// itself. Its only failure is a want of memory, thrown as std::bad_alloc,
// which each program reports in its own words.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <memory>
#include <new>
#include <span>

namespace ring {

class Unpacker {
public:
    struct Piece {
        std::span<const std::uint8_t> bytes;         // valid until the next feed
        std::span<const rp_reference> references;
    };

    Unpacker() {
        rp_unpacker* created = nullptr;
        if (rp_unpacker_new(&created) != RP_OK) throw std::bad_alloc();
        unpacker_.reset(created);
    }

    Piece feed(std::span<const std::uint8_t> piece) {
        const std::uint8_t* bytes = nullptr;
        const rp_reference* references = nullptr;
        std::size_t size = 0, count = 0;
        if (rp_unpacker_feed(unpacker_.get(), piece.data(), piece.size(), &bytes, &size, &references, &count) != RP_OK) {
            throw std::bad_alloc();
        }
        return {{bytes, size}, {references, count}};
    }

private:
    struct Free {
        void operator()(rp_unpacker* unpacker) const { rp_unpacker_free(unpacker); }
    };
    std::unique_ptr<rp_unpacker, Free> unpacker_;
};

}  // namespace ring
