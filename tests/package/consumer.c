/* A program that uses the installed library as any C user would: packs a
 * buffer, sizes and unpacks the stream, and checks the round trip. */
#include <ringpack.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    static const char text[] = "to be or not to be, that is the question; to be or not to be";
    uint8_t stream[256];
    size_t stream_size = 0;
    int status = rp_pack((const uint8_t*)text, sizeof text, stream, sizeof stream, &stream_size, RP_GREEDY);
    if (status != RP_OK) {
        fprintf(stderr, "rp_pack: %s\n", rp_status_text(status));
        return 1;
    }
    size_t size = 0;
    if (rp_unpacked_size(stream, stream_size, &size) != RP_OK || size != sizeof text) return 1;
    uint8_t* back = malloc(size);
    size_t back_size = 0;
    status = rp_unpack(stream, stream_size, back, size, &back_size);
    const int same = status == RP_OK && back_size == sizeof text && memcmp(back, text, sizeof text) == 0;
    free(back);
    if (!same) return 1;
    printf("ringpack %s: %zu bytes packed into %zu and back\n", rp_version(), sizeof text, stream_size);
    return 0;
}
