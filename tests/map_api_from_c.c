/* A C caller's use of the address maps and the pointer search: a map from
 * the user's text, the user's address to an offset, the offset back in a
 * message's form, and the pointers of two streams collected through a
 * callback. Returns NULL when every step gave what it should, else the
 * step that did not. */
#include <ringpack.h>

#include <string.h>

struct found_pointers {
    size_t count;
    size_t streams[8];
    rp_pointer pointers[8];
};

static int collect(void* context, size_t stream_index, const rp_pointer* pointer) {
    struct found_pointers* found = (struct found_pointers*)context;
    if (found->count == 8) return 1;
    found->streams[found->count] = stream_index;
    found->pointers[found->count] = *pointer;
    ++found->count;
    return 0;
}

const char* map_walk_from_c(void) {
    /* A lorom image of 64 KiB after a copier header. */
    static uint8_t image[0x10200];
    rp_address_map map = RP_ADDRESS_MAP_INIT;
    uint64_t address = 0, offset = 0;
    char text[16];
    const uint64_t streams[2] = {0x1E00, 0x8600};  /* $80:9C00 and $81:8400 */
    struct found_pointers found;

    if (rp_map_from_text("lorom", sizeof image, &map) != RP_OK || map.kind != RP_MAP_BANKED || map.header != 512) {
        return "rp_map_from_text";
    }
    if (rp_map_text(&map, text, sizeof text) != 5 || strcmp(text, "lorom") != 0) return "rp_map_text";
    if (rp_parse_address("$80:9C00", &address) != RP_OK || address != 0x809C00) return "rp_parse_address";
    if (rp_offset_of(&map, address, &offset) != RP_OK || offset != 0x1E00) return "rp_offset_of";
    if (rp_address_of(&map, 0x8600, &address) != RP_OK || address != 0x818400) return "rp_address_of";
    if (rp_address_text(&map, address, text, sizeof text) != 8 || strcmp(text, "$81:8400") != 0) return "rp_address_text";
    if (rp_address_of(&map, 0x100, &address) != RP_ERROR_ARGUMENT) return "rp_address_of in the header";

    /* A table of two le16 pointers, and a be24 pointer to the second stream. */
    memset(image, 0xEE, sizeof image);
    image[0x4000] = 0x00;
    image[0x4001] = 0x9C;
    image[0x4002] = 0x00;
    image[0x4003] = 0x84;
    image[0x5000] = 0x81;
    image[0x5001] = 0x84;
    image[0x5002] = 0x00;
    found.count = 0;
    if (rp_find_pointers(image, sizeof image, &map, streams, 2, collect, &found) != RP_OK || found.count != 3) {
        return "rp_find_pointers";
    }
    if (found.streams[0] != 0 || found.pointers[0].offset != 0x4000 || found.pointers[0].format != RP_POINTER_LE16 ||
        found.streams[1] != 1 || found.pointers[1].offset != 0x4002 || found.pointers[1].format != RP_POINTER_LE16 ||
        found.streams[2] != 1 || found.pointers[2].offset != 0x5000 || found.pointers[2].format != RP_POINTER_BE24) {
        return "rp_find_pointers' order";
    }
    if (strcmp(rp_pointer_format_name(found.pointers[2].format), "be24") != 0) return "rp_pointer_format_name";
    if (rp_pointer_format_by_name("bank") != RP_POINTER_BANK) return "rp_pointer_format_by_name";
    return NULL;
}
