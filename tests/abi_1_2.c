/* The binary interface of 1.2 as its callers were built against it: its
 * structs as 1.2 declared them, copied here, so that today's keep their
 * sizes and field offsets; its enums' values and size; and each of its
 * functions, which must still link. */
#include <ringpack.h>
#include <stddef.h>

/* The seven 8-byte counts fill offsets 0 to 55, so with a 4-byte int header_agrees sits at 56,
   ends_inside_an_item at 60 and the size is 64. Reordering or retyping a member here changes what
   1.2 is taken to be. */
struct stream_info_1_2 {
    uint64_t stream_size;
    uint64_t header_size;
    uint64_t decoded_size;
    uint64_t literals;
    uint64_t references;
    uint64_t blocks;
    uint64_t in_place_margin;
    int header_agrees;
    int ends_inside_an_item;
};

struct reference_1_2 {
    uint32_t offset;
    uint32_t length;
    uint64_t consumed;
    uint64_t produced;
};

struct candidate_1_2 {
    uint64_t offset;
    uint64_t stream_size;
    uint64_t decoded_size;
    int evidence;
};

/* Padding and pointer width make this layout differ between platforms. Both sides of each
   comparison are built by the same compiler, so the check holds on each of them. */
struct scan_options_1_2 {
    int least_evidence;
    uint64_t least_decoded_size;
    int nested;
    rp_progress_fn progress;
    void* progress_context;
};

/* C leaves the size of an enum to the compiler, so rp_mode and rp_patch_format are measured
   against a small enum built with the same settings. rp_status is measured against int instead. */
typedef enum { MODE_1_2 = 0 } enum_1_2;

/* A fact of the interface: what it is now, and what it was in 1.2. */
typedef struct abi_fact {
    const char* name;
    /* Sizes, offsets and enum values alike, all as size_t. abi_test.cpp declares this struct again
       for itself, so member order and types must change in both places together. */
    size_t now, then;
} abi_fact;

/* The current type is a typedef name and the old one a struct tag, hence the "struct" on one side
   only. */
#define SIZE(now, then) {"sizeof " #now, sizeof(now), sizeof(struct then)}
/* The field must exist under this name in both structs, or the row does not compile.
   FIELD(rp_reference, reference_1_2, consumed) becomes {"rp_reference.consumed", 8, 8}. */
#define FIELD(now, then, field) {#now "." #field, offsetof(now, field), offsetof(struct then, field)}
#define VALUE(name, then) {#name, (size_t)(name), (size_t)(then)}

/* A field added at the end of a struct moves no offset but still fails its SIZE row. That matters
   because callers allocate structs such as rp_stream_info themselves, and the library writes into
   them. */
static const abi_fact FACTS[] = {
    SIZE(rp_stream_info, stream_info_1_2),
    FIELD(rp_stream_info, stream_info_1_2, stream_size),
    FIELD(rp_stream_info, stream_info_1_2, header_size),
    FIELD(rp_stream_info, stream_info_1_2, decoded_size),
    FIELD(rp_stream_info, stream_info_1_2, literals),
    FIELD(rp_stream_info, stream_info_1_2, references),
    FIELD(rp_stream_info, stream_info_1_2, blocks),
    FIELD(rp_stream_info, stream_info_1_2, in_place_margin),
    FIELD(rp_stream_info, stream_info_1_2, header_agrees),
    FIELD(rp_stream_info, stream_info_1_2, ends_inside_an_item),
    SIZE(rp_reference, reference_1_2),
    FIELD(rp_reference, reference_1_2, offset),
    FIELD(rp_reference, reference_1_2, length),
    FIELD(rp_reference, reference_1_2, consumed),
    FIELD(rp_reference, reference_1_2, produced),
    SIZE(rp_candidate, candidate_1_2),
    FIELD(rp_candidate, candidate_1_2, offset),
    FIELD(rp_candidate, candidate_1_2, stream_size),
    FIELD(rp_candidate, candidate_1_2, decoded_size),
    FIELD(rp_candidate, candidate_1_2, evidence),
    SIZE(rp_scan_options, scan_options_1_2),
    FIELD(rp_scan_options, scan_options_1_2, least_evidence),
    FIELD(rp_scan_options, scan_options_1_2, least_decoded_size),
    FIELD(rp_scan_options, scan_options_1_2, nested),
    FIELD(rp_scan_options, scan_options_1_2, progress),
    FIELD(rp_scan_options, scan_options_1_2, progress_context),
    {"sizeof rp_status", sizeof(rp_status), sizeof(int)},
    {"sizeof rp_mode", sizeof(rp_mode), sizeof(enum_1_2)},
    {"sizeof rp_patch_format", sizeof(rp_patch_format), sizeof(enum_1_2)},
    VALUE(RP_OK, 0),
    VALUE(RP_ERROR_DST_TOO_SMALL, 1),
    VALUE(RP_ERROR_MALFORMED, 2),
    VALUE(RP_ERROR_NO_MEMORY, 3),
    VALUE(RP_ERROR_ARGUMENT, 4),
    VALUE(RP_ERROR_TRUNCATED, 5),
    VALUE(RP_GREEDY, 0),
    VALUE(RP_SMALLEST, 1),
    VALUE(RP_PATCH_BPS, 0),
    VALUE(RP_PATCH_IPS, 1),
    VALUE(RP_EVIDENCE_PLAUSIBLE, 1),
    VALUE(RP_EVIDENCE_SMALLEST, 2),
    VALUE(RP_EVIDENCE_GREEDY, 3),
    VALUE(RP_EVIDENCE_ENCODER, 4),
};

size_t abi_1_2_facts(const abi_fact** facts) {
    *facts = FACTS;
    /* Only here is FACTS still an array whose length sizeof can tell; the caller gets a bare
       pointer and needs the count. */
    return sizeof FACTS / sizeof FACTS[0];
}

/* Every function of 1.2, by the name its callers call; void (*)(void)
 * stands for any function type. */
typedef void (*any_function)(void);
/* Taking the address makes the linker resolve the name, so a function that is declared but not
   defined stops the build before a test runs. The cast pointer is only compared with null, never
   called. */
#define FUNCTION(name) {#name, (any_function)name}

typedef struct abi_function {
    const char* name;
    any_function address;
} abi_function;

/* abi_test.cpp expects exactly 27 entries, so a row lost here fails there. Later names such as
   rp_pack_with are not listed. */
static const abi_function FUNCTIONS[] = {
    FUNCTION(rp_pack),           FUNCTION(rp_max_src_size),        FUNCTION(rp_pack_progress),
    FUNCTION(rp_pack_bound),     FUNCTION(rp_pack_to_fit),         FUNCTION(rp_packer_new),
    FUNCTION(rp_packer_free),    FUNCTION(rp_packer_pack),         FUNCTION(rp_packer_pack_to_fit),
    FUNCTION(rp_packer_set_progress), FUNCTION(rp_unpack),         FUNCTION(rp_unpacked_size),
    FUNCTION(rp_unpack_sized),   FUNCTION(rp_inspect),             FUNCTION(rp_inspect_sized),
    FUNCTION(rp_sized_stream_failure), FUNCTION(rp_unpacker_new),  FUNCTION(rp_unpacker_free),
    FUNCTION(rp_unpacker_feed),  FUNCTION(rp_scan),                FUNCTION(rp_make_patch),
    FUNCTION(rp_status_text),    FUNCTION(rp_status_name),         FUNCTION(rp_evidence_name),
    FUNCTION(rp_evidence_by_name), FUNCTION(rp_evidence_by_rank),  FUNCTION(rp_version),
};

size_t abi_1_2_functions(const abi_function** functions) {
    *functions = FUNCTIONS;
    return sizeof FUNCTIONS / sizeof FUNCTIONS[0];
}
