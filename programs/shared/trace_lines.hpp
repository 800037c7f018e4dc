// The trace of a decode as ringunpack prints it, and ringtool with --trace:
// per back-reference, its ring offset and length in upper-case hexadecimal
// and the payload bytes read so far in decimal ("7DE 22 4").
#pragma once

#include <ringpack.h>

#include <cstdio>
#include <span>
#include <string>

namespace ring {

std::string trace_text(std::span<const rp_reference> references);
void print_trace(std::FILE* to, std::span<const rp_reference> references);

}  // namespace ring
