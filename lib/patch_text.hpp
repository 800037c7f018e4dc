// The words of patches, once for every front end: why a patch is refused,
// and what became of a copier header.
#pragma once

#include <ringpack.h>

#include <string>

namespace ring {

// The fault where there is one, else the header's note, else "": words
// that follow the patch's name.
std::string patch_text(const rp_patch_info& info);

// "sound", "wrong_source", ...; nullptr for other values.
const char* patch_fault_name(int fault);

}  // namespace ring
