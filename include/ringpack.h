/*
 * ringpack: a small LZSS codec whose streams a fixed decoder on small
 * targets reads. A stream is a 2-byte size header (the decoded size modulo
 * 65,536, little-endian) followed by blocks of one flag byte and up to eight
 * items, each a literal byte or a 2-byte back-reference into a 2048-byte
 * history ring.
 *
 * Every function returns a status (RP_OK or an RP_ERROR_ value), writes no
 * output of its own, keeps no state between calls, and is safe to call from
 * many threads at once (a packer or an unpacker object is used by one thread
 * at a time). Output sizes are set on success only, but for the two
 * diagnoses that say what went wrong: rp_pack's size on
 * RP_ERROR_DST_TOO_SMALL (what the stream needs), and rp_inspect_sized's
 * description on RP_ERROR_MALFORMED (how far it decoded).
 *
 * The format has no signature and no checksum: any bytes decode to
 * something. Only a sized stream (rp_unpack_sized) or the size its header
 * states (rp_inspect's header_agrees) tells a damaged stream from a whole one.
 *
 * Overlapping buffers: rp_pack reads all of src before it writes dst, so the
 * two may overlap. rp_unpack and rp_unpack_sized may decode in place, into a
 * dst that holds the stream: they then give exactly what a separate copy of
 * the stream would give, or, when some write would land on a stream byte not
 * yet read, RP_ERROR_ARGUMENT with nothing written. A buffer of decoded size
 * + in_place_margin bytes (rp_inspect) with the stream copied to its end
 * always works.
 */
#ifndef RINGPACK_H
#define RINGPACK_H

#include <stddef.h>
#include <stdint.h>

#define RINGPACK_VERSION_MAJOR 1
#define RINGPACK_VERSION_MINOR 2
#define RINGPACK_VERSION_PATCH 0

#if defined(_WIN32) && defined(RINGPACK_BUILDING_DLL)
#define RP_API __declspec(dllexport)
#elif defined(_WIN32) && defined(RINGPACK_DLL)
#define RP_API __declspec(dllimport)
#elif defined(__GNUC__)
#define RP_API __attribute__((visibility("default")))
#else
#define RP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses. rp_status_name gives each its name ("DST_TOO_SMALL"),
 * rp_status_text a short English text. */
enum {
    RP_OK = 0,
    RP_ERROR_DST_TOO_SMALL, /* the result does not fit dst_capacity bytes */
    RP_ERROR_MALFORMED,     /* a sized stream is not one of its size (rp_sized_stream_failure says why) */
    RP_ERROR_NO_MEMORY,     /* working memory could not be obtained */
    RP_ERROR_ARGUMENT,      /* a null pointer, an unknown mode, or a size out of range */
    RP_ERROR_TRUNCATED      /* why, from rp_sized_stream_failure: its bytes end before its size */
};

typedef enum {
    RP_GREEDY = 0,  /* the classic encoder's exact bytes: the longest match, the nearest of equals */
    RP_SMALLEST = 1 /* the smallest stream the format allows for the input, slower to make */
} rp_mode;

/* The capacity that the classic ringpack program packs into. */
#define RP_CLASSIC_CAPACITY 65536u
/* The header: RP_HEADER_LENGTH bytes holding the decoded size modulo
 * RP_HEADER_MODULUS, little-endian. */
#define RP_HEADER_LENGTH 2u
#define RP_HEADER_MODULUS 65536u
/* The largest input rp_pack takes, whatever the capacity. */
#define RP_MAX_SRC_SIZE ((size_t)1 << 30)
/* For rp_unpack_sized and rp_inspect_sized: the size the stream's header states. */
#define RP_SIZE_FROM_HEADER ((size_t)-1)

/*
 * Packs src_size bytes into a stream of at most dst_capacity bytes at dst.
 * RP_ERROR_DST_TOO_SMALL when the stream would not fit: nothing usable is
 * left in dst, and *dst_size is set to the bytes the stream needs; an
 * input over rp_max_src_size(dst_capacity) bytes cannot fit whatever its
 * content and is refused before any work, with *dst_size set to 0 (not
 * known, but more than dst_capacity). src may be NULL when src_size is 0.
 * RP_ERROR_ARGUMENT for src_size over RP_MAX_SRC_SIZE.
 */
RP_API int rp_pack(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
                   rp_mode mode);

/*
 * The largest input that can fit a stream of dst_capacity bytes (at most
 * RP_MAX_SRC_SIZE): no stream byte after the header stands for more than 16
 * input bytes, so rp_pack refuses a larger input, unread, with
 * RP_ERROR_DST_TOO_SMALL. 1,048,544 for RP_CLASSIC_CAPACITY.
 */
RP_API size_t rp_max_src_size(size_t dst_capacity);

/*
 * rp_pack with a function told now and then how far it has come, as
 * progress(context, done, total) with done rising to total (in input
 * bytes' worth of work): about every 64 KiB, and once at the end when the
 * stream is made. For progress lines; it runs on the calling thread. A
 * callback (this one or rp_scan's) must not throw: an exception from one
 * ends the process.
 */
typedef void (*rp_progress_fn)(void* context, uint64_t done, uint64_t total);
RP_API int rp_pack_progress(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
                            rp_mode mode, rp_progress_fn progress, void* context);

/* The largest stream rp_pack can produce for src_size bytes (all literals);
 * SIZE_MAX where that does not fit a size_t. */
RP_API size_t rp_pack_bound(size_t src_size);

/*
 * Packs src_size bytes into a room of `room` bytes at dst, as an edited
 * stream goes back into an image: the greedy stream where it fits, else the
 * smallest, else RP_ERROR_DST_TOO_SMALL with *dst_size set to what the
 * smallest stream needs, whatever the input's size. *mode (may be NULL) is
 * set to the mode of the stream written.
 */
RP_API int rp_pack_to_fit(const uint8_t* src, size_t src_size, uint8_t* dst, size_t room, size_t* dst_size,
                          rp_mode* mode);

/*
 * A packer keeps its working memory between calls, for a caller that packs
 * many inputs: the same streams as rp_pack and rp_pack_to_fit, without the
 * cost of obtaining that memory each time. It keeps the search's tables (at
 * most about 0.5 MB) and, for RP_SMALLEST, 8 bytes per input byte of the
 * largest input up to 256 KiB it packed; a larger input's are freed when
 * its call returns. One thread uses a packer at a time; make one per
 * thread.
 */
typedef struct rp_packer rp_packer;

/* A new packer in *packer; RP_ERROR_NO_MEMORY when there is no room. */
RP_API int rp_packer_new(rp_packer** packer);
/* Frees a packer and all it keeps (NULL does nothing). */
RP_API void rp_packer_free(rp_packer* packer);
/* rp_pack, with the packer's memory. */
RP_API int rp_packer_pack(rp_packer* packer, const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity,
                          size_t* dst_size, rp_mode mode);
/* rp_pack_to_fit, with the packer's memory. */
RP_API int rp_packer_pack_to_fit(rp_packer* packer, const uint8_t* src, size_t src_size, uint8_t* dst, size_t room,
                                 size_t* dst_size, rp_mode* mode);
/* The packer's calls from now on tell progress(context, done, total) how
 * far they have come, as rp_pack_progress does; NULL for none. */
RP_API int rp_packer_set_progress(rp_packer* packer, rp_progress_fn progress, void* context);

/*
 * Unpacks the stream of src_size bytes at src, as the classic ringunpack
 * does: the header is not used, the stream ends where src ends, and a lone
 * flag byte or first reference byte at its end is ignored. Any bytes are
 * accepted. RP_ERROR_DST_TOO_SMALL when the result exceeds dst_capacity
 * (dst then holds its first bytes). src and dst may be NULL with size 0.
 */
RP_API int rp_unpack(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size);

/* The size rp_unpack would produce, without producing it. */
RP_API int rp_unpacked_size(const uint8_t* src, size_t src_size, size_t* size);

/*
 * Unpacks the stream that starts at src and decodes to exactly `size`
 * bytes (RP_SIZE_FROM_HEADER: the size its header states), as in an image
 * that holds streams among other data. The stream ends with the item that
 * completes the size; *stream_size is set to the bytes it occupies, header
 * included. RP_ERROR_MALFORMED when src ends before the size is reached
 * (also when it is too short for a header that RP_SIZE_FROM_HEADER needs)
 * or an item runs past it: rp_sized_stream_failure tells which, and
 * rp_inspect_sized how far it decoded. RP_ERROR_DST_TOO_SMALL when
 * dst_capacity < size.
 */
RP_API int rp_unpack_sized(const uint8_t* src, size_t src_size, size_t size, uint8_t* dst, size_t dst_capacity,
                           size_t* dst_size, size_t* stream_size);

typedef struct rp_stream_info {
    uint64_t stream_size; /* bytes of the stream, header included */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
    union {
        uint64_t stated_size; /* the size its header states (0..65,535) */
        uint64_t header_size; /* the same, by its older name, kept for callers */
    };
#else
    uint64_t header_size; /* the size its header states (stated_size from C11 on) */
#endif
    uint64_t decoded_size;    /* bytes it decodes to */
    uint64_t literals;        /* literal items */
    uint64_t references;      /* back-reference items */
    uint64_t blocks;          /* flag bytes that have items */
    uint64_t in_place_margin; /* see below */
    int header_agrees;        /* 1 when decoded_size modulo 65,536 equals stated_size */
    int ends_inside_an_item;  /* 1 when a lone flag byte or first reference byte ends it (ignored) */
} rp_stream_info;

/*
 * Describes the stream of src_size bytes at src, read as rp_unpack reads
 * it. The in-place margin is how many bytes past decoded_size a buffer must
 * reach when the stream sits at the buffer's end and is decoded into the
 * same buffer from its start, byte by byte, so that no write overtakes an
 * unread stream byte.
 */
RP_API int rp_inspect(const uint8_t* src, size_t src_size, rp_stream_info* info);

/* The same for the stream that starts at src and decodes to `size` bytes,
 * as rp_unpack_sized reads it; stream_size tells where it ends. On
 * RP_ERROR_MALFORMED, *info describes the items read whole before the
 * stream failed: stream_size is where they end (header included) and
 * decoded_size what they decode to, short of `size`. */
RP_API int rp_inspect_sized(const uint8_t* src, size_t src_size, size_t size, rp_stream_info* info);

/* Why the stream at src is not one of `size` bytes (RP_SIZE_FROM_HEADER:
 * its header's), where rp_unpack_sized or rp_inspect_sized gave
 * RP_ERROR_MALFORMED for the same arguments: RP_ERROR_TRUNCATED when its
 * bytes end before the size is reached (or before a header it needs),
 * RP_ERROR_MALFORMED when an item runs past the size. RP_OK for a stream
 * that is one; RP_ERROR_ARGUMENT for a null src. */
RP_API int rp_sized_stream_failure(const uint8_t* src, size_t src_size, size_t size);

/*
 * Streaming decoding, as ringunpack decodes a file: the stream fed in
 * pieces of any size and decoded as they come, each back-reference reported
 * as it is read, in memory that does not grow with the stream. It reads as
 * rp_unpack does: the stream ends where the pieces end.
 */
typedef struct rp_unpacker rp_unpacker;

typedef struct rp_reference {
    uint32_t offset;   /* ring position of the first byte copied, 0..2047 */
    uint32_t length;   /* bytes copied, 3..34 */
    uint64_t consumed; /* stream bytes read after the header, both of this reference's included */
    uint64_t produced; /* bytes decoded before this reference's: where its copy lands */
} rp_reference;

/* A new unpacker in *unpacker; RP_ERROR_NO_MEMORY when there is no room. */
RP_API int rp_unpacker_new(rp_unpacker** unpacker);
/* Frees an unpacker (NULL does nothing). */
RP_API void rp_unpacker_free(rp_unpacker* unpacker);
/*
 * Decodes the next piece_size bytes of the stream. *out and *out_size are
 * set to the bytes decoded, *references and *reference_count to the
 * back-references read, in order; both stay valid until the next call or
 * rp_unpacker_free. piece may be NULL with size 0.
 */
RP_API int rp_unpacker_feed(rp_unpacker* unpacker, const uint8_t* piece, size_t piece_size, const uint8_t** out,
                            size_t* out_size, const rp_reference** references, size_t* reference_count);

/*
 * Finding streams in an image (a cartridge or firmware file holding streams
 * among code, tables and other data), whatever encoder made them. The format
 * has no signature, so every offset is judged by what decoding from there
 * gives. Cheaply, item by item, by rules that encoders of the format keep
 * and other bytes break within a few items: a reference that reads only the
 * zeros the ring starts with takes them from just before the data, from ring
 * offset 0, or from a window's reach (distance 256, 512, 1024, or 2014 to
 * 2048); no three literals stand in a row where 16 bytes before them, within
 * 256, match theirs; and either every reference copies as far as its match
 * goes but for one length limit, or zeros come only from just before the
 * data and no item wastes a byte (as the greedy and smallest streams keep
 * it). Then, where the decoding ends on exactly the size its header states
 * (modulo 65,536) and the flag bits after its last item are all clear or all
 * set, by the evidence, strongest first:
 *   RP_EVIDENCE_GREEDY     packing the data again gives these very bytes;
 *   RP_EVIDENCE_SMALLEST   no smaller stream holds the data;
 *   RP_EVIDENCE_ENCODER    made by some encoder: every reference copies as
 *                          far as its match goes, except those exactly as
 *                          long as the stream's longest, which is 16 bytes
 *                          or more (an encoder's length limit);
 *   RP_EVIDENCE_PLAUSIBLE  it only keeps the rules.
 * The numbers do not follow that order (RP_EVIDENCE_ENCODER came later): a
 * least_evidence of RP_EVIDENCE_ENCODER lists greedy, smallest and encoder
 * streams, one of RP_EVIDENCE_SMALLEST greedy and smallest ones. Each stream
 * found is given to found(context, candidate), in the order of the offsets;
 * found returns nonzero to stop the scan. The time taken grows in proportion
 * to the image's size, whatever it holds.
 */
#define RP_EVIDENCE_PLAUSIBLE 1
#define RP_EVIDENCE_SMALLEST 2
#define RP_EVIDENCE_GREEDY 3
#define RP_EVIDENCE_ENCODER 4
/* What rp_scan lists when least_evidence is 0. */
#define RP_SCAN_DEFAULT_EVIDENCE RP_EVIDENCE_ENCODER
/* Streams decoding to fewer bytes are too short to tell from other bytes. */
#define RP_SCAN_LEAST_DECODED_SIZE 256u

typedef struct rp_candidate {
    uint64_t offset;       /* where its header starts in the image */
    uint64_t stream_size;  /* bytes of the stream, header included */
    uint64_t decoded_size; /* bytes it decodes to */
    int evidence;          /* RP_EVIDENCE_... */
} rp_candidate;

typedef struct rp_scan_options {
    int least_evidence;          /* listed from this on; 0: RP_SCAN_DEFAULT_EVIDENCE */
    uint64_t least_decoded_size; /* 0: RP_SCAN_LEAST_DECODED_SIZE */
    int nested;                  /* nonzero: also offsets inside a stream found */
    rp_progress_fn progress;     /* told the offsets done of the image's size; may be NULL */
    void* progress_context;
} rp_scan_options;

typedef int (*rp_candidate_fn)(void* context, const rp_candidate* candidate);

/* options may be NULL for the defaults. RP_ERROR_ARGUMENT for a null found
 * or an unknown least_evidence. */
RP_API int rp_scan(const uint8_t* image, size_t image_size, const rp_scan_options* options, rp_candidate_fn found,
                   void* context);

/*
 * Patches that turn an untouched image into an edited one, in the two
 * formats users share edits in: BPS (any size; checksums of the source, the
 * target and the patch) and IPS (images of at most RP_IPS_LARGEST_IMAGE
 * bytes, and no checksum: it applies to any file). Writes at dst a patch
 * from source to target; RP_ERROR_DST_TOO_SMALL with *patch_size set to the
 * size it needs (call with dst_capacity 0 to learn it); RP_ERROR_ARGUMENT for
 * an unknown format or an IPS image over RP_IPS_LARGEST_IMAGE bytes.
 */
typedef enum {
    RP_PATCH_BPS = 0,
    RP_PATCH_IPS = 1
} rp_patch_format;
#define RP_IPS_LARGEST_IMAGE 16777216u

RP_API int rp_make_patch(rp_patch_format format, const uint8_t* source, size_t source_size, const uint8_t* target,
                         size_t target_size, uint8_t* dst, size_t dst_capacity, size_t* patch_size);

/* A short English text for a status; "unknown status" for other values. */
RP_API const char* rp_status_text(int status);

/* A status's name without its prefix ("OK", "DST_TOO_SMALL", ...), as the
 * bindings name their error codes; NULL for other values. */
RP_API const char* rp_status_name(int status);

/* An evidence level's name ("greedy", "smallest", "encoder", "plausible"),
 * as ringtool and the bindings take and print it; NULL for other values. */
RP_API const char* rp_evidence_name(int evidence);

/* The evidence level of a name that rp_evidence_name gives; 0 for others. */
RP_API int rp_evidence_by_name(const char* name);

/* The evidence levels strongest first: rank 0 is RP_EVIDENCE_GREEDY, and
 * 0 comes after the weakest, so that a loop can list them all. */
RP_API int rp_evidence_by_rank(int rank);

/* The library's version, "MAJOR.MINOR.PATCH". */
RP_API const char* rp_version(void);

#ifdef __cplusplus
}
#endif

#endif /* RINGPACK_H */
