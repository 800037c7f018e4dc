// The moves of the edit engine: the checks that must hold before any
// stream may move, and the misfits moved into free space by the placement
// rule (relocation.hpp), their old rooms left for the fill and their
// pointers rewritten.
#pragma once

#include <cstdint>
#include <span>

#include "image_edit.hpp"

namespace ring::edit {

// The end of stage 1, once the rooms are known and apart: free ranges
// apart from each other (else the account's overlapping_free) and from
// the rooms, then each edit's pointers inside the image, apart from the
// rooms, the free space and each other, then reading its stream's
// address. False where anything is refused, each refused edit saying why.
bool check_pointers_and_free_space(std::span<const std::uint8_t> image, std::span<const Request> requests,
                                   const Settings& settings, Edited& edited);

// Stage 3: the misfits of stage 2 placed where they may go, and the new
// image's size (grown where one went into free space past the image's
// end). RP_ERROR_DST_TOO_SMALL where any misfit is left, else RP_OK or
// the packer's status.
rp_status move_misfits(std::span<const Request> requests, const Settings& settings, Edited& edited);

// Stage 4's part for the moved streams, after the untouched image is
// copied and before the streams are written: the rooms they left filled.
void fill_rooms_left(std::span<const Request> requests, const Settings& settings, const Edited& edited,
                     std::span<std::uint8_t> dst);
// And after: their pointers rewritten.
void rewrite_pointers(std::span<const Request> requests, const Settings& settings, const Edited& edited,
                      std::span<std::uint8_t> dst);

// Every pointer of every edit reads the address its stream has in the new image.
bool pointers_read_back(std::span<const std::uint8_t> dst, std::span<const Request> requests, const Settings& settings,
                        const Edited& edited);

}  // namespace ring::edit
