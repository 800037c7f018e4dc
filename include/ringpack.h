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
 * at a time). Output sizes are set on success only, but for the diagnoses
 * that say what went wrong: the size a result needs on
 * RP_ERROR_DST_TOO_SMALL (rp_pack's stream, rp_make_patch's and
 * rp_apply_patch's result), rp_inspect_sized's description on
 * RP_ERROR_MALFORMED (how far it decoded), rp_apply_patch's and
 * rp_describe_patch's rp_patch_info on a refused patch (why), and
 * rp_edit_image's results whatever its status (what became of each edit).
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
#define RINGPACK_VERSION_MINOR 3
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

/* Statuses, which every function that can fail returns (as an int before
 * 1.3, with the same values and the same binary interface).
 * rp_status_name gives each its name ("DST_TOO_SMALL"), rp_status_text a
 * short English text. */
typedef enum rp_status {
    RP_OK = 0,
    RP_ERROR_DST_TOO_SMALL, /* the result does not fit dst_capacity bytes */
    RP_ERROR_MALFORMED,     /* a sized stream is not one of its size (rp_sized_stream_failure says why) */
    RP_ERROR_NO_MEMORY,     /* working memory could not be obtained */
    RP_ERROR_ARGUMENT,      /* a null pointer, an unknown mode, or a size out of range */
    RP_ERROR_TRUNCATED      /* why, from rp_sized_stream_failure: its bytes end before its size */
} rp_status;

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
RP_API rp_status rp_pack(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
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
RP_API rp_status rp_pack_progress(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity,
                                  size_t* dst_size, rp_mode mode, rp_progress_fn progress, void* context);

/* The largest stream rp_pack can produce for src_size bytes (all literals);
 * SIZE_MAX where that does not fit a size_t. */
RP_API size_t rp_pack_bound(size_t src_size);
/* The same as a constant expression, for buffers sized at compile time
 * (uint8_t stream[RP_PACK_BOUND(4096)]), for n up to RP_MAX_SRC_SIZE: the
 * header, the bytes, and a flag byte per eight of them. */
#define RP_PACK_BOUND(n) (RP_HEADER_LENGTH + (n) + (n) / 8u + ((n) % 8u != 0u))

/*
 * Packs src_size bytes into a room of `room` bytes at dst, as an edited
 * stream goes back into an image: the greedy stream where it fits, else the
 * smallest, else RP_ERROR_DST_TOO_SMALL with *dst_size set to what the
 * smallest stream needs, whatever the input's size. *mode (may be NULL) is
 * set to the mode of the stream written.
 */
RP_API rp_status rp_pack_to_fit(const uint8_t* src, size_t src_size, uint8_t* dst, size_t room, size_t* dst_size,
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
RP_API rp_status rp_packer_new(rp_packer** packer);
/* Frees a packer and all it keeps (NULL does nothing). */
RP_API void rp_packer_free(rp_packer* packer);
/* rp_pack, with the packer's memory. */
RP_API rp_status rp_pack_with(rp_packer* packer, const uint8_t* src, size_t src_size, uint8_t* dst,
                              size_t dst_capacity, size_t* dst_size, rp_mode mode);
/* rp_pack_to_fit, with the packer's memory. */
RP_API rp_status rp_pack_to_fit_with(rp_packer* packer, const uint8_t* src, size_t src_size, uint8_t* dst,
                                     size_t room, size_t* dst_size, rp_mode* mode);
/* The same two by their names before 1.3, kept for callers. */
RP_API rp_status rp_packer_pack(rp_packer* packer, const uint8_t* src, size_t src_size, uint8_t* dst,
                                size_t dst_capacity, size_t* dst_size, rp_mode mode);
RP_API rp_status rp_packer_pack_to_fit(rp_packer* packer, const uint8_t* src, size_t src_size, uint8_t* dst,
                                       size_t room, size_t* dst_size, rp_mode* mode);
/* The packer's calls from now on tell progress(context, done, total) how
 * far they have come, as rp_pack_progress does; NULL for none. */
RP_API rp_status rp_packer_set_progress(rp_packer* packer, rp_progress_fn progress, void* context);

/*
 * Unpacks the stream of src_size bytes at src, as the classic ringunpack
 * does: the header is not used, the stream ends where src ends, and a lone
 * flag byte or first reference byte at its end is ignored. Any bytes are
 * accepted. RP_ERROR_DST_TOO_SMALL when the result exceeds dst_capacity
 * (dst then holds its first bytes). src and dst may be NULL with size 0.
 */
RP_API rp_status rp_unpack(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size);

/* The size rp_unpack would produce, without producing it. */
RP_API rp_status rp_unpacked_size(const uint8_t* src, size_t src_size, size_t* size);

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
RP_API rp_status rp_unpack_sized(const uint8_t* src, size_t src_size, size_t size, uint8_t* dst, size_t dst_capacity,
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
RP_API rp_status rp_inspect(const uint8_t* src, size_t src_size, rp_stream_info* info);

/* The same for the stream that starts at src and decodes to `size` bytes,
 * as rp_unpack_sized reads it; stream_size tells where it ends. On
 * RP_ERROR_MALFORMED, *info describes the items read whole before the
 * stream failed: stream_size is where they end (header included) and
 * decoded_size what they decode to, short of `size`. */
RP_API rp_status rp_inspect_sized(const uint8_t* src, size_t src_size, size_t size, rp_stream_info* info);

/* Why the stream at src is not one of `size` bytes (RP_SIZE_FROM_HEADER:
 * its header's), where rp_unpack_sized or rp_inspect_sized gave
 * RP_ERROR_MALFORMED for the same arguments: RP_ERROR_TRUNCATED when its
 * bytes end before the size is reached (or before a header it needs),
 * RP_ERROR_MALFORMED when an item runs past the size. RP_OK for a stream
 * that is one; RP_ERROR_ARGUMENT for a null src. */
RP_API rp_status rp_sized_stream_failure(const uint8_t* src, size_t src_size, size_t size);

/*
 * A header states the size modulo RP_HEADER_MODULUS, so a header of 0
 * states an empty stream or one of 65,536 bytes or a multiple, and read
 * with RP_SIZE_FROM_HEADER such a stream decodes to nothing. Where the
 * header at src states 0, *size is set to the decoded size of the longest
 * stream of a multiple of RP_HEADER_MODULUS bytes that starts at src, as
 * rp_scan judges a candidate at RP_SCAN_DEFAULT_EVIDENCE (any bytes decode
 * to something: only a stream rp_scan would list there counts), else to 0;
 * to 0 also where the header states another size. Only a stream that ends
 * within src_size bytes is seen: give all the bytes from src on. The time
 * taken grows with the size of that stream, as rp_scan's with the image.
 */
RP_API rp_status rp_unstated_size(const uint8_t* src, size_t src_size, size_t* size);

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
RP_API rp_status rp_unpacker_new(rp_unpacker** unpacker);
/* Frees an unpacker (NULL does nothing). */
RP_API void rp_unpacker_free(rp_unpacker* unpacker);
/*
 * Decodes the next piece_size bytes of the stream. *out and *out_size are
 * set to the bytes decoded, *references and *reference_count to the
 * back-references read, in order; both stay valid until the next call or
 * rp_unpacker_free. piece may be NULL with size 0.
 */
RP_API rp_status rp_unpacker_feed(rp_unpacker* unpacker, const uint8_t* piece, size_t piece_size, const uint8_t** out,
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
RP_API rp_status rp_scan(const uint8_t* image, size_t image_size, const rp_scan_options* options, rp_candidate_fn found,
                         void* context);

/*
 * Patches that turn an untouched image into an edited one, in the two
 * formats users share edits in: BPS (images of at most RP_BPS_LARGEST_IMAGE
 * bytes; checksums of the source, the target and the patch) and IPS (images
 * of at most RP_IPS_LARGEST_IMAGE bytes, and no checksum: it applies to any
 * file). A BPS patch takes each part of the target from where it costs the
 * fewest patch bytes: the source at the same place, the source anywhere
 * (data that moved), the target made so far (repeats) or the patch itself;
 * it is never larger than the patch of 1.2, which took the source's bytes
 * where they were unchanged and the patch's elsewhere, and is that very
 * patch where the two are as small.
 *
 * rp_make_patch writes at dst a patch from source to target, as they are
 * (rp_make_image_patch follows the conventions of headered images);
 * RP_ERROR_DST_TOO_SMALL with *patch_size set to the size it needs (call
 * with dst_capacity 0 to learn it, or give rp_patch_bound bytes, which
 * always suffice); RP_ERROR_ARGUMENT for an unknown format or an image over
 * the format's largest.
 */
typedef enum {
    RP_PATCH_BPS = 0,
    RP_PATCH_IPS = 1
} rp_patch_format;
#define RP_IPS_LARGEST_IMAGE 16777216u
#define RP_BPS_LARGEST_IMAGE 4294967295u

RP_API rp_status rp_make_patch(rp_patch_format format, const uint8_t* source, size_t source_size,
                               const uint8_t* target, size_t target_size, uint8_t* dst, size_t dst_capacity,
                               size_t* patch_size);

/* The most bytes a patch in `format` from source_size to target_size bytes
 * takes; 0 for an unknown format or sizes over its largest image. */
RP_API size_t rp_patch_bound(int format, uint64_t source_size, uint64_t target_size);

/* A format's name, "bps" or "ips"; NULL for other values. */
RP_API const char* rp_patch_format_name(int format);
/* The format of a name rp_patch_format_name gives; -1 for other names. */
RP_API int rp_patch_format_by_name(const char* name);

/*
 * Copier headers. Many SNES images carry RP_COPIER_HEADER_SIZE bytes in
 * front that no game reads, and users share BPS patches of the image
 * without them, so that one patch fits headered and unheadered copies
 * alike. The convention: an image has one when its file name ends in .smc
 * or .sfc (in any case) and its size is RP_COPIER_HEADER_SIZE more than a
 * multiple of RP_COPIER_HEADER_UNIT. Nonzero when `name` (with or without
 * its folders) and `size` say so; 0 for a NULL name.
 */
RP_API int rp_copier_header_by_name(const char* name, uint64_t size);

/* What became of an image's copier header (rp_patch_info.copier_header). */
typedef enum {
    RP_COPIER_HEADER_NONE = 0,    /* none: the image's name and size (or, applying, the patch) say so */
    RP_COPIER_HEADER_LEFT_OUT,    /* a BPS patch of the image without it, made so or applied so (the header
                                     kept as it was) */
    RP_COPIER_HEADER_KEPT_EXACT,  /* patched as any other bytes, as `exact` asks */
    RP_COPIER_HEADER_KEPT_EDITED, /* patched as any other bytes: the edited image does not start with it */
    RP_COPIER_HEADER_KEPT_IPS     /* patched as any other bytes: IPS offsets are file offsets */
} rp_copier_header_use;

/* The structs of a patch carry their size, as those of an edit do (see
 * there): set struct_size to sizeof the struct (RP_PATCH_OPTIONS_INIT and
 * RP_PATCH_INFO_INIT do). */
typedef struct rp_patch_options {
    size_t struct_size;     /* sizeof(rp_patch_options) */
    int format;             /* making: rp_patch_format */
    const char* image_name; /* making: the untouched image's file name, for the copier header rule; NULL: none */
    int exact;              /* nonzero: a copier header is patched as any other bytes, making and applying */
} rp_patch_options;

#define RP_PATCH_OPTIONS_INIT {sizeof(rp_patch_options), RP_PATCH_BPS, NULL, 0}

/* Why a patch is refused (rp_patch_info.fault); fault_at is where in the
 * patch, and expected and found are the figures that disagree. */
typedef enum {
    RP_PATCH_SOUND = 0,          /* nothing wrong found */
    RP_PATCH_NOT_A_PATCH,        /* its first bytes are neither "BPS1" nor "PATCH" */
    RP_PATCH_CUT_SHORT,          /* its bytes end inside its header or the action or record at fault_at */
    RP_PATCH_NUMBER_TOO_LONG,    /* BPS: the number at fault_at takes more bytes than any size needs */
    RP_PATCH_TOO_LARGE,          /* BPS: it states an image of `found` bytes, over RP_BPS_LARGEST_IMAGE */
    RP_PATCH_DAMAGED,            /* BPS: its own CRC-32 is `found`, not the `expected` it states */
    RP_PATCH_WRONG_SOURCE_SIZE,  /* BPS: it is for an image of `expected` bytes, and this one has `found` */
    RP_PATCH_WRONG_SOURCE,       /* BPS: it is for an image whose CRC-32 is `expected`; this one's is `found` */
    RP_PATCH_OUTSIDE_SOURCE,     /* BPS: the action at fault_at reads the source from `found` (negative:
                                    before its start) or up to `found`, past its `expected` bytes */
    RP_PATCH_COPY_BEFORE_OUTPUT, /* BPS: the target copy at fault_at comes before any byte is made */
    RP_PATCH_OUTSIDE_TARGET,     /* BPS: the target copy at fault_at reads from `found`, where the `expected`
                                    bytes made so far end (negative: before the start) */
    RP_PATCH_OVERRUNS_TARGET,    /* BPS: the action at fault_at makes bytes up to `found`, past the `expected`
                                    bytes of the target */
    RP_PATCH_SHORT_OF_TARGET,    /* BPS: its actions make `found` of the `expected` bytes of the target */
    RP_PATCH_WRONG_TARGET,       /* BPS: the image it made has CRC-32 `found`, not the `expected` it states */
    RP_PATCH_NO_EOF,             /* IPS: its records end without "EOF" */
    RP_PATCH_PAST_IPS_LIMIT,     /* IPS: the record at fault_at reaches `found`, past RP_IPS_LARGEST_IMAGE */
    RP_PATCH_AFTER_EOF           /* IPS: `found` bytes follow "EOF", where only a 3-byte size may */
} rp_patch_fault;

typedef struct rp_patch_info {
    size_t struct_size;       /* sizeof(rp_patch_info), set by the caller */
    int format;               /* rp_patch_format, from its first bytes; -1 for neither */
    int fault;                /* rp_patch_fault */
    int64_t fault_at;         /* where the fault lies, an offset into the patch */
    int64_t expected;         /* the fault's figures, as rp_patch_fault tells */
    int64_t found;
    uint64_t source_size;     /* BPS: the size of the image it is for */
    uint64_t target_size;     /* BPS: the size of the image it makes; IPS, applied: the size it made */
    uint32_t source_crc;      /* BPS: the CRC-32s it states */
    uint32_t target_crc;
    uint32_t patch_crc;
    uint64_t metadata_offset; /* BPS: where its metadata (UTF-8 text, usually none) lies in the patch */
    uint64_t metadata_size;
    uint64_t actions_offset;  /* where its actions (BPS) or records (IPS) start in the patch */
    uint64_t records;         /* BPS: its actions; IPS: its records, runs among them */
    uint64_t runs;            /* IPS: its run records (one byte repeated) */
    uint64_t reach;           /* IPS: the end of its farthest record, which an image grows to */
    int truncates;            /* IPS: nonzero when a size follows "EOF", which the image is cut (or grown) to */
    uint64_t truncated_size;
    int copier_header;        /* rp_copier_header_use */
} rp_patch_info;

#define RP_PATCH_INFO_INIT {sizeof(rp_patch_info), -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}

/*
 * rp_make_patch as users share patches of images: with options->image_name
 * set, a BPS patch of an image that has a copier header
 * (rp_copier_header_by_name) is made of the two images without it, unless
 * options->exact is set or the edited image does not start with the same
 * header, when the patch keeps it (an IPS patch always does). made (may be
 * NULL) then describes the patch and says what became of the header
 * (rp_patch_text words it). options may be NULL: BPS, no name.
 */
RP_API rp_status rp_make_image_patch(const uint8_t* source, size_t source_size, const uint8_t* target,
                                     size_t target_size, const rp_patch_options* options, uint8_t* dst,
                                     size_t dst_capacity, size_t* patch_size, rp_patch_info* made);

/*
 * Describes the patch of patch_size bytes without applying it: its format,
 * from its first bytes; for BPS its sizes, CRCs and metadata, for IPS its
 * records, reach and truncation. Its structure is checked (every action
 * within its source and target, every record within IPS's reach), and a
 * BPS patch's own CRC: RP_ERROR_MALFORMED with info->fault set where they
 * fail, info describing what was read before.
 */
RP_API rp_status rp_describe_patch(const uint8_t* patch, size_t patch_size, rp_patch_info* info);

/*
 * Applies a BPS or IPS patch (told from its first bytes) to the image,
 * writing the patched image at dst, which may not overlap either. info (may
 * be NULL) describes the patch as rp_describe_patch does, and the fault.
 *   RP_OK                   *dst_size is the patched image's size
 *   RP_ERROR_DST_TOO_SMALL  dst_capacity is less: *dst_size is set to it (call
 *                           with dst_capacity 0 to learn it), the patch checked
 *                           against the image as far as it can be unapplied
 *   RP_ERROR_MALFORMED      the patch refused (info->fault says why,
 *                           rp_patch_text words it); nothing usable in dst
 *   RP_ERROR_ARGUMENT, RP_ERROR_NO_MEMORY
 * BPS: its structure, its own CRC, and the image's size and CRC are checked
 * before anything is written, the target's CRC after. Where the image has a
 * copier header by its size and the patch is for the image without it (its
 * size and CRC say so), the patch applies to the image without it and the
 * header stays in front (copier_header RP_COPIER_HEADER_LEFT_OUT), unless
 * options->exact. IPS: records in order, an image that a record passes
 * grows zero-filled, a size after "EOF" sets the image's size; any image.
 */
RP_API rp_status rp_apply_patch(const uint8_t* patch, size_t patch_size, const uint8_t* image, size_t image_size,
                                const rp_patch_options* options, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
                                rp_patch_info* info);

/*
 * What a patch call found, in English, for messages, without naming the
 * patch (the caller puts its name first): its fault ("was made for another
 * image: it is for an image whose CRC-32 is 0x3A5F0C21, and this one's is
 * 0x9B0E44D7"), else what became of a copier header ("leaves out the
 * image's 512-byte copier header, as BPS patches are shared"), else "". As
 * snprintf: at most `capacity` bytes, NUL included; the whole text's length
 * returned.
 */
RP_API size_t rp_patch_text(const rp_patch_info* info, char* dst, size_t capacity);

/* A fault's name without its prefix, in lower case ("sound",
 * "wrong_source", ...), as the bindings give it; NULL for other values. */
RP_API const char* rp_patch_fault_name(int fault);

/*
 * Editing an image (a cartridge or firmware file) as a whole: each stream
 * of a list replaced in its room, the greedy stream where it fits, else the
 * smallest; and, where neither fits and the caller gives where the game
 * keeps the stream's address (its pointers) and what space is free, the
 * stream moved into free space and its pointers rewritten. One call makes
 * the whole edit or nothing: every front end (ringtool insert and rebuild,
 * the bindings, the page) edits through it, with the same rules and words.
 *
 * Addresses. A game finds a stream by an address, not a file offset; an
 * address map turns one into the other. RP_MAP_LINEAR: address = base + o;
 * RP_MAP_BANKED: address = ((first_bank + o / bank_size) << 16) |
 * (window + o % bank_size); in both, o is the file offset less `header`
 * (the bytes before the mapped data, such as a copier header). Offsets in
 * the header have no address.
 */
typedef enum {
    RP_MAP_LINEAR = 1,
    RP_MAP_BANKED = 2
} rp_map_kind;

typedef struct rp_address_map {
    size_t struct_size; /* sizeof(rp_address_map) */
    int kind;           /* rp_map_kind */
    uint64_t base;      /* RP_MAP_LINEAR */
    uint64_t bank_size; /* RP_MAP_BANKED: 1..65,536 bytes */
    uint64_t window;    /* RP_MAP_BANKED: where a bank appears; window + bank_size <= 65,536 */
    uint64_t first_bank;/* RP_MAP_BANKED: the number of the bank at o = 0 */
    uint64_t header;    /* bytes before the mapped data */
} rp_address_map;

/* A linear map of base 0 with no header, its struct_size set. */
#define RP_ADDRESS_MAP_INIT {sizeof(rp_address_map), RP_MAP_LINEAR, 0, 0, 0, 0, 0}

/* A copier header: RP_COPIER_HEADER_SIZE bytes before an image whose size
 * is that much more than a multiple of RP_COPIER_HEADER_UNIT. */
#define RP_COPIER_HEADER_SIZE 512u
#define RP_COPIER_HEADER_UNIT 32768u

/*
 * A map by its name or its parts, as users write it: "lorom" (banked,
 * 0x8000, 0x8000, 0x80), "hirom" (banked, 0x10000, 0, 0xC0), "gba" (linear,
 * 0x08000000), "linear:BASE", "banked:SIZE:WINDOW:FIRST" (numbers decimal
 * or 0x hexadecimal). Its header: a copier header for a lorom or hirom
 * image of a copier header's size (image_size), else none; a caller whose
 * user states the header sets map->header after. The caller sets
 * map->struct_size (RP_ADDRESS_MAP_INIT does); the other fields are set on
 * success. RP_ERROR_ARGUMENT for any other text, or parts out of range: a
 * bank of 0 or over 65,536 bytes, a window that passes its bank number
 * (window + bank_size over 65,536), a base or first bank past 32-bit
 * addresses, or an image whose last byte's address would pass 32 bits.
 */
RP_API rp_status rp_map_from_text(const char* text, uint64_t image_size, rp_address_map* map);
/* The map's parts as rp_map_from_text takes them: the name of a named map
 * with the same parts, else "banked:0x8000:0x8000:0x80" or
 * "linear:0x8000000". The header is not in the text: rp_map_from_text's
 * rule gives it for the image, or the caller states it apart. As snprintf:
 * at most `capacity` bytes, NUL included; the whole text's length
 * returned, 0 for a map that is not one. */
RP_API size_t rp_map_text(const rp_address_map* map, char* dst, size_t capacity);
/* Offset to address and back; RP_ERROR_ARGUMENT where there is none (an
 * offset in the header, an address outside the map's banks and windows, or
 * past 32 bits), and for a map that is not one (rp_map_from_text's
 * limits, or a struct_size short of this version's). */
RP_API rp_status rp_address_of(const rp_address_map* map, uint64_t offset, uint64_t* address);
RP_API rp_status rp_offset_of(const rp_address_map* map, uint64_t address, uint64_t* offset);
/* An address as users and debuggers write one: "$C4:1C00", "C4:1C00",
 * "$C41C00", "C41C00h", "0x08041C00", or decimal ("1000" is decimal:
 * hexadecimal needs its mark); RP_ERROR_ARGUMENT past 32 bits. */
RP_API rp_status rp_parse_address(const char* text, uint64_t* address);
/* An address as messages write it under `map`: "$C4:1C00" for a banked
 * map, "0x08041C00" for a linear one. Into dst as rp_map_text writes. */
RP_API size_t rp_address_text(const rp_address_map* map, uint64_t address, char* dst, size_t capacity);

/*
 * Pointers: where the game keeps some bytes of a stream's address. Each
 * format holds some bits of it: le16 and be16 bits 0-15, le24 and be24 bits
 * 0-23, le32 and be32 bits 0-31, bank bits 16-23, lo8 bits 0-7, hi8 bits
 * 8-15. The bits none of a stream's pointers hold cannot change when it
 * moves: a stream with only le16 pointers moves within its bank.
 */
typedef enum {
    RP_POINTER_LE16 = 1,
    RP_POINTER_BE16,
    RP_POINTER_LE24,
    RP_POINTER_BE24,
    RP_POINTER_LE32,
    RP_POINTER_BE32,
    RP_POINTER_BANK,
    RP_POINTER_LO8,
    RP_POINTER_HI8
} rp_pointer_format;

typedef struct rp_pointer {
    uint64_t offset; /* file offset of its first byte */
    int format;      /* rp_pointer_format */
} rp_pointer;

/* "le16", ... ("bank", "lo8", "hi8"); NULL for other values. */
RP_API const char* rp_pointer_format_name(int format);
/* The format of a name rp_pointer_format_name gives; 0 for others. */
RP_API int rp_pointer_format_by_name(const char* name);
/* The value a pointer of `format` holds for `address`: its bits, shifted
 * down (0x8F for the bank of $8F:F000, 0xF000 for its le16), as messages
 * show a pointer; 0 for an unknown format. */
RP_API uint64_t rp_pointer_value(int format, uint64_t address);

/*
 * Pointers found: for each stream of `streams` (offsets of streams found,
 * as rp_scan lists them), the offsets where its address under `map` stands
 * in 24- or 32-bit form in either byte order (24-bit for an address that
 * fits 24 bits, which also finds the low bytes of a 32-bit pointer to it;
 * else 32-bit), and the 16-bit forms that stand in a pointer table (just
 * before or after another 16-bit value, in the same byte order, that is
 * the address of another stream of the list and not its own). A 24- or
 * 32-bit form whose bytes are all one value is taken for padding. Given to
 * found(context, stream_index, pointer) in the order of the streams, then
 * of the offsets; found returns nonzero to stop. A stream whose offset has
 * no address has none. Candidates only: a user confirms them. The time
 * taken grows in proportion to the image's size.
 */
typedef int (*rp_pointer_fn)(void* context, size_t stream_index, const rp_pointer* pointer);
RP_API rp_status rp_find_pointers(const uint8_t* image, size_t image_size, const rp_address_map* map,
                                  const uint64_t* streams, size_t stream_count, rp_pointer_fn found, void* context);

/* Space the user declares unused; it may reach past the image's end, which
 * then grows to hold it when a stream is placed there. */
typedef struct rp_free_range {
    uint64_t offset;
    uint64_t size;
} rp_free_range;

/*
 * Slack: how many bytes from `from` on hold one repeated value (the
 * padding an image keeps after a stream), counted up to `limit` (the next
 * stream; image_size or more for the image's end). A run is slack from
 * RP_LEAST_SLACK bytes on: a shorter one is as often a table's or code's
 * as padding. *value is that byte, or -1 where there is none (*slack 0).
 */
#define RP_LEAST_SLACK 8u
RP_API rp_status rp_slack(const uint8_t* image, size_t image_size, uint64_t from, uint64_t limit, uint64_t* slack,
                          int* value);

/* An edit's room taken from the stream at its offset now: the bytes that
 * stream takes (read with decoded_size, else its header's size). */
#define RP_ROOM_OF_STREAM 0u
/* rp_edit_options.fill: the bytes of a room after its new stream stay. */
#define RP_FILL_KEEP (-1)
/* rp_edit.decoded_size: the size the stream's header states. */
#define RP_SIZE_OF_HEADER 0u
/* What fills a room a stream moved out of, and an image grown to hold
 * free space, where no fill byte is given. */
#define RP_FILL_OF_FREED_SPACE 0xFF
/* rp_edit_result's addresses: an offset that has none under the map. */
#define RP_NO_ADDRESS UINT64_MAX

/*
 * The structs of an edit carry their size: set struct_size to sizeof the
 * struct (RP_EDIT_INIT and the like do), and later versions, which add
 * fields after these, read and write only what the caller's size holds. An
 * array of them (edits, results) is read with its first element's size as
 * its stride.
 *
 * One stream of the edit. With keep, the stream there stays as it is (it
 * must be one: it is read with decoded_size, else its header's size); else
 * it becomes the stream of data, unless data is exactly what the stream
 * there decodes to, whose very bytes then stay, whatever encoder made them.
 * List every stream of the image, the kept ones too: the engine knows no
 * other, and a room's slack ends at the next edit's room.
 *
 * decoded_size: the size the stream at offset decodes to, where its header
 * cannot state it (RP_SIZE_OF_HEADER otherwise). Data of
 * RP_HEADER_MODULUS bytes or more has no header that states its size: such
 * an edit needs a room given (not RP_ROOM_OF_STREAM), and a decoded_size,
 * where one is given, equal to the data's size (the size the game must
 * know it by); it is read back with that size. With
 * rp_edit_options.require_decoded_size, it must be given.
 *
 * pointers: where the game keeps the stream's address (rp_pointer_format
 * tells which bits each holds), so that it may move when it fits its
 * room no more. Every one, of a kept edit too, must read its stream's
 * address now under the map, and lie inside the image, outside every room
 * and free range, on no byte of another stream's pointer, and on none of
 * its own stream's that holds other bits there.
 */
typedef struct rp_edit {
    size_t struct_size;
    uint64_t offset;       /* where its room starts in the image */
    uint64_t room;         /* bytes of its room, or RP_ROOM_OF_STREAM */
    uint64_t decoded_size; /* RP_SIZE_OF_HEADER, or see above */
    const uint8_t* data;   /* may be NULL when data_size is 0 */
    size_t data_size;
    int keep;              /* nonzero: the stream stays; data unused */
    const rp_pointer* pointers; /* where its address stands, for a move; may be NULL when none */
    size_t pointer_count;
} rp_edit;

#define RP_EDIT_INIT {sizeof(rp_edit), 0, RP_ROOM_OF_STREAM, RP_SIZE_OF_HEADER, NULL, 0, 0, NULL, 0}

/*
 * Moves. An edited stream that fits neither its room (greedy, then
 * smallest, then with use_slack its slack) and has pointers moves into
 * free space, and its pointers are rewritten; one without pointers keeps
 * its address, and may only grow into free space right after its room.
 * A place holds the stream whole, within one bank under a banked map, at
 * an address that keeps the bits its pointers do not hold; the greedy
 * stream where it fits there, else the smallest. The rooms the moving
 * streams leave are free space for all of them, and filled with the fill
 * byte (RP_FILL_OF_FREED_SPACE where none is given) where no stream takes
 * them; a stream placed in a free range that reaches past the image's end
 * grows the image to that range's end, its new bytes filled alike. The
 * rule that chooses: their smallest streams first, one at a time, those
 * whose pointers reach the fewest free bytes first (ties: the larger
 * stream, then the lower offset), each into the smallest free place that
 * holds it (the lowest of equals), at the first offset there where it may
 * start; then, in the same order, each takes its greedy stream instead
 * where that fits before the next byte in use and its bank's end.
 */
typedef struct rp_edit_options {
    size_t struct_size;  /* sizeof(rp_edit_options) */
    int fill;            /* RP_FILL_KEEP, or 0..255: the room after each new stream (a kept one's stays) */
    int use_slack;       /* nonzero: a misfit's room grows into its slack as far as its stream needs */
    const rp_address_map* map; /* how the game addresses the image, for pointers; NULL: linear, base 0 */
    const rp_free_range* free_ranges; /* where streams may move: apart from every room and from each other;
                                         NULL when free_count is 0 */
    size_t free_count;
    rp_packer* packer;   /* memory to pack with; NULL: the call's own */
    int check_rooms;     /* nonzero: a room given that covers a stream rp_scan finds at its default
                            evidence, other than the one at its offset, is refused (RP_EDIT_COVERS_STREAM) */
    int require_decoded_size; /* nonzero: data of RP_HEADER_MODULUS bytes or more also needs its
                                 decoded_size given, as a manifest must state it (RP_EDIT_SIZE_UNSTATED) */
} rp_edit_options;

#define RP_EDIT_OPTIONS_INIT {sizeof(rp_edit_options), RP_FILL_KEEP, 0, NULL, NULL, 0, NULL, 0, 0}

/* What became of one edit. */
typedef enum {
    RP_EDIT_KEPT = 0,        /* the stream there stays, byte for byte */
    RP_EDIT_GREEDY,          /* written as the greedy stream */
    RP_EDIT_SMALLEST,        /* written as the smallest stream */
    RP_EDIT_DOES_NOT_FIT,    /* needs `needed` bytes, more than its room and any place it may move to
                                (largest_free) */
    RP_EDIT_PAST_END,        /* its offset lies at or past the image's end (of `found` bytes), or its room
                                reaches past it */
    RP_EDIT_OVERLAPS,        /* its room overlaps that of edits[other] */
    RP_EDIT_NO_STREAM,       /* no stream at its offset decodes to its size: the room, or what to keep, is not known */
    RP_EDIT_SIZE_UNSTATED,   /* its data's size is one no header states, and the edit does not state it */
    RP_EDIT_POINTER_MISREAD, /* pointers[pointer] does not read its address (`address`): it holds `found`,
                                as rp_pointer_value gives it (its offset may have no address: RP_NO_ADDRESS) */
    RP_EDIT_POINTER_PAST_END, /* pointers[pointer] reaches past the image's end (of `found` bytes) */
    RP_EDIT_POINTER_IN_ROOM, /* pointers[pointer] lies in the room of edits[other] (its own, perhaps) */
    RP_EDIT_POINTER_IN_FREE, /* pointers[pointer] lies in free_ranges[other] */
    RP_EDIT_POINTER_SHARED,  /* pointers[pointer] shares a byte with edits[other].pointers[other_pointer]:
                                another stream's, or its own that holds other bits there */
    RP_EDIT_FREE_OVERLAPS,   /* free_ranges[other] overlaps its room */
    RP_EDIT_KEPT_PAST_ROOM,  /* keep (or its data unchanged), but the stream there takes more than its room */
    RP_EDIT_COVERS_STREAM,   /* check_rooms: its room covers the stream of found_size bytes rp_scan finds at
                                `found` */
    RP_EDIT_UNJUDGED,        /* not judged: another edit was refused */
    RP_EDIT_NOT_READ_BACK    /* its stream, written, does not decode back to its data: a fault of the library */
} rp_edit_outcome;

/* A moved stream's words list its pointers: edits[i].pointers[k] held
 * rp_pointer_value(format, from_address) and holds
 * rp_pointer_value(format, address). */
typedef struct rp_edit_result {
    size_t struct_size;      /* sizeof(rp_edit_result), set by the caller */
    int outcome;             /* rp_edit_outcome */
    uint64_t offset;         /* where its stream is now: its room's offset, or where it moved */
    uint64_t room;           /* its room: as given, of the stream there, or grown (a moved stream's: the room
                                it left) */
    uint64_t grown;          /* of those, the bytes it grew by into its slack (use_slack) or, with
                                grown_into_free, into the free space after it */
    uint64_t stream_size;    /* bytes its stream takes (kept or written) */
    uint64_t needed;         /* RP_EDIT_DOES_NOT_FIT: what its smallest stream needs */
    uint64_t slack;          /* bytes after its room (before it grew) of one value, up to the next edit's
                                room, free range or pointer (rp_slack) */
    int slack_value;         /* that value, or -1 */
    int moved;               /* nonzero: moved into free space at `offset`, its pointers rewritten */
    int grown_into_free;     /* nonzero: grown into the free space right after its room; its pointers stay */
    uint64_t address;        /* the address of `offset` under the map, or RP_NO_ADDRESS */
    uint64_t from_address;   /* the address of its room's offset (edits[i].offset), or RP_NO_ADDRESS */
    uint64_t free_run;       /* moved: the free bytes from `offset` up to the next byte in use or its bank's
                                end, its stream's among them */
    uint64_t largest_free;   /* RP_EDIT_DOES_NOT_FIT, free space given: the largest free place it could use
                                (without pointers, only its room and the free space right after it) */
    size_t other;            /* RP_EDIT_OVERLAPS, _POINTER_IN_ROOM, _POINTER_SHARED: edits[other];
                                _FREE_OVERLAPS, _POINTER_IN_FREE: free_ranges[other] */
    size_t pointer;          /* RP_EDIT_POINTER_...: pointers[pointer] */
    size_t other_pointer;    /* RP_EDIT_POINTER_SHARED: edits[other].pointers[other_pointer] */
    uint64_t found;          /* RP_EDIT_POINTER_MISREAD: the value it holds; RP_EDIT_COVERS_STREAM: that
                                stream's offset; RP_EDIT_PAST_END, _POINTER_PAST_END: the image's size */
    uint64_t found_size;     /* RP_EDIT_COVERS_STREAM: that stream's size */
} rp_edit_result;

#define RP_EDIT_RESULT_INIT \
    {sizeof(rp_edit_result), 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, RP_NO_ADDRESS, RP_NO_ADDRESS, 0, 0, 0, 0, 0, 0, 0}

/* A whole edit's account: kept + written + moved + failed = count (a room
 * grown into free space is written, not moved). */
typedef struct rp_edit_summary {
    size_t struct_size;   /* sizeof(rp_edit_summary), set by the caller */
    uint64_t image_size;  /* the new image's (grown where a stream moved into free space past the end) */
    size_t kept, written, moved;
    size_t failed;        /* edits refused, unjudged or that do not fit */
    int free_fault;       /* nonzero: free_ranges[free_index] overlaps free_ranges[free_other] */
    size_t free_index, free_other;
} rp_edit_summary;

#define RP_EDIT_SUMMARY_INIT {sizeof(rp_edit_summary), 0, 0, 0, 0, 0, 0, 0, 0}

/* The most bytes the new image can take: the image's size, or the end of a
 * free range (of one byte or more) past it (SIZE_MAX where that does not
 * fit a size_t). */
RP_API size_t rp_edit_bound(size_t image_size, const rp_edit_options* options);

/*
 * Makes the new image at dst (dst_capacity at least rp_edit_bound; dst may
 * be NULL with capacity 0, to judge the edit only) from the untouched
 * image and `count` edits, and results[i] for edits[i]; options (NULL: the
 * defaults of RP_EDIT_OPTIONS_INIT), results and summary may be NULL. dst
 * lies apart from the image and from the edits' data. In stages: the
 * edits' rooms (inside the image, apart, known), then their pointers and
 * the free space (read and placed as rp_edit tells, free space apart),
 * then each edit judged (kept, packed to fit, grown into its slack), then
 * the misfits moved (above), then the new image written, and every
 * stream of it and every pointer read back in its place before RP_OK. The results
 * and the summary are set for RP_OK, RP_ERROR_DST_TOO_SMALL, and for
 * RP_ERROR_ARGUMENT where an edit or a free range is refused; nothing
 * usable is left in dst unless RP_OK.
 *   RP_OK                   every edit done; *dst_size is the new image's size
 *   RP_ERROR_DST_TOO_SMALL  some edits do not fit (RP_EDIT_DOES_NOT_FIT), and
 *                           no edit is refused
 *   RP_ERROR_ARGUMENT       an edit refused (its outcome says why), free ranges
 *                           that overlap (summary), a fill not a byte, a dst
 *                           under rp_edit_bound or not apart, a struct_size
 *                           under the struct's, a map that is not one, a
 *                           pointer of no format, a free range whose end
 *                           passes 64 bits, or arguments out of range
 *   RP_ERROR_MALFORMED      a stream written does not read back (RP_EDIT_NOT_READ_BACK)
 *   RP_ERROR_NO_MEMORY
 */
RP_API rp_status rp_edit_image(const uint8_t* image, size_t image_size, const rp_edit* edits, size_t count,
                               const rp_edit_options* options, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
                               rp_edit_result* results, rp_edit_summary* summary);

/*
 * What became of edits[index], in English, for messages, without naming
 * the data nor any option of the caller's (who adds what its user would
 * give). A kept, written or misfit edit's text follows the data's name:
 * "as the greedy stream at 0x85F (2143): 399 bytes of the 406-byte room, 7
 * left", "needs 394 bytes (its smallest stream), more than the room of 370
 * bytes at 0x85F (2143); the 263 bytes after it are 0xFF: a room of 394
 * fits"; a refusal's stands after a name and a colon: "the room of 30
 * bytes at 0x410 (1040) overlaps the room of 50 bytes at 0x3E8 (1000)".
 * The arguments are those of rp_edit_image and its results (options may
 * be NULL). As snprintf: at most `capacity` bytes, NUL included (dst may
 * be NULL with capacity 0); the whole text's length returned, 0 for an
 * index past count or a NULL edits or results.
 */
RP_API size_t rp_edit_text(const rp_edit* edits, size_t count, const rp_edit_options* options,
                           const rp_edit_result* results, size_t index, char* dst, size_t capacity);
/* The same for a summary: where its free_fault is set, "the free space of
 * 256 bytes at 0x7F00 (32512) overlaps the free space of ..."; else its
 * account, "2 kept, 1 written, 0 moved", with "; 1 failed: nothing
 * written" where any failed. */
RP_API size_t rp_edit_summary_text(const rp_edit_options* options, const rp_edit_summary* summary, char* dst,
                                   size_t capacity);
/* An outcome's name ("kept", "greedy", "does_not_fit", "pointer_misread",
 * ...), as the bindings name their outcomes; NULL for other values. */
RP_API const char* rp_edit_outcome_name(int outcome);
/* 1 for the outcomes that refuse an edit as given (rp_edit_image's
 * RP_ERROR_ARGUMENT: a room past the end, overlapping, a pointer that does
 * not read its address, ...), 0 for the others: done, a misfit, not
 * judged, not read back. */
RP_API int rp_edit_refused(int outcome);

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
