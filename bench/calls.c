/* One cell of the benchmark's call rows, in a process of its own, as a C
 * program linking the installed library runs it: pack distinct pieces of
 * SIZE bytes of FILE in a loop, on the main thread or on a thread of its
 * own, with rp_pack or with one packer, and print MB/s (the best of
 * ROUNDS rounds of at least a MiB each, in CPU time of the packing thread).
 * Or scan distinct pieces of SIZE bytes of FILE, an image, with rp_scan.
 *
 *   ring_calls FILE SIZE greedy|smallest|scan main|worker pack|packer [ROUNDS]
 *
 * Prints the rate, or a message and exits 1 when a call fails. */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <ringpack.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define LEAST_ROUND_BYTES ((size_t)1 << 20)
#define PIECE_STEP 4099 /* a prime, so that pieces start at offsets of every kind */

struct cell {
    const uint8_t* text;
    size_t text_size;
    size_t size;
    int scan; /* rp_scan instead of packing */
    rp_mode mode;
    int with_packer;
    int rounds;
    double best_seconds;
    int failed;
};

static double thread_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static uint8_t* read_file(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    uint8_t* bytes = NULL;
    size_t have = 0, room = 0;
    for (;;) {
        if (have == room) {
            room = room ? 2 * room : (size_t)1 << 20;
            uint8_t* grown = realloc(bytes, room);
            if (grown == NULL) break;
            bytes = grown;
        }
        const size_t got = fread(bytes + have, 1, room - have, file);
        if (got == 0) break;
        have += got;
    }
    fclose(file);
    *size = have;
    return bytes;
}

static int count_found(void* context, const rp_candidate* candidate) {
    (void)candidate;
    ++*(size_t*)context;
    return 0;
}

static int call(struct cell* cell, rp_packer* packer, const uint8_t* src, uint8_t* stream, size_t capacity) {
    size_t stream_size = 0, found = 0;
    if (cell->scan) return rp_scan(src, cell->size, NULL, count_found, &found);
    return cell->with_packer ? rp_packer_pack(packer, src, cell->size, stream, capacity, &stream_size, cell->mode)
                             : rp_pack(src, cell->size, stream, capacity, &stream_size, cell->mode);
}

static void* run_cell(void* argument) {
    struct cell* cell = argument;
    const size_t capacity = rp_pack_bound(cell->size);
    uint8_t* stream = malloc(capacity);
    rp_packer* packer = NULL;
    if (stream == NULL || (cell->with_packer && rp_packer_new(&packer) != RP_OK)) {
        cell->failed = 1;
        free(stream);
        return NULL;
    }
    const size_t pieces = cell->size >= LEAST_ROUND_BYTES ? 1 : LEAST_ROUND_BYTES / cell->size;
    const size_t starts = cell->text_size - cell->size + 1;
    size_t piece = 0;
    cell->best_seconds = 1e30;
    for (int round = 0; round < cell->rounds && !cell->failed; ++round) {
        const double start = thread_seconds();
        for (size_t i = 0; i < pieces; ++i, ++piece) {
            const uint8_t* src = cell->text + piece * PIECE_STEP % starts;
            const int status = call(cell, packer, src, stream, capacity);
            if (status != RP_OK) {
                fprintf(stderr, "ring_calls: %s\n", rp_status_text(status));
                cell->failed = 1;
                break;
            }
        }
        const double seconds = (thread_seconds() - start) / (double)pieces;
        if (seconds < cell->best_seconds) cell->best_seconds = seconds;
    }
    rp_packer_free(packer);
    free(stream);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: ring_calls FILE SIZE greedy|smallest|scan main|worker pack|packer [ROUNDS]\n");
        return 2;
    }
    struct cell cell;
    memset(&cell, 0, sizeof cell);
    cell.text = read_file(argv[1], &cell.text_size);
    cell.size = (size_t)strtoull(argv[2], NULL, 10);
    cell.mode = strcmp(argv[3], "smallest") == 0 ? RP_SMALLEST : RP_GREEDY;
    cell.scan = strcmp(argv[3], "scan") == 0;
    cell.with_packer = strcmp(argv[5], "packer") == 0;
    cell.rounds = argc > 6 ? atoi(argv[6]) : 5;
    if (cell.text == NULL || cell.size == 0 || cell.size > cell.text_size || cell.rounds < 1) {
        fprintf(stderr, "ring_calls: %s holds fewer than %s bytes, or cannot be read\n", argv[1], argv[2]);
        return 2;
    }
    if (strcmp(argv[4], "worker") == 0) {
        pthread_t worker;
        if (pthread_create(&worker, NULL, run_cell, &cell) != 0) return 1;
        pthread_join(worker, NULL);
    } else {
        run_cell(&cell);
    }
    free((void*)cell.text);
    if (cell.failed) return 1;
    printf("%.2f\n", (double)cell.size / 1e6 / cell.best_seconds);
    return 0;
}
