/* Calls the API from C, as most callers do: the header compiles as C, and
 * a mode may hold any int, which C++ code could not even pass. */
#include <ringpack.h>

int pack_with_mode_from_c(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
                          int mode) {
    return rp_pack(src, src_size, dst, dst_capacity, dst_size, (rp_mode)mode);
}
