// ringtool apply: a BPS or IPS patch applied to an image, as users receive
// them. The library tells the format from the patch's first bytes, checks
// all it can before anything is made (a BPS patch for another image is
// refused, naming both CRCs) and words every refusal; the patched image
// goes where insert's new image goes, and only once it is whole. --info
// describes a patch without an image.
#include <ringpack.h>

#include <cinttypes>
#include <cstdio>

#include "commands.hpp"
#include "image_output.hpp"
#include "patching.hpp"

namespace ring::tool {
namespace {

// Images of every size a BPS patch holds, and patches as large as the
// library makes for them.
constexpr std::uint64_t LARGEST_IMAGE = RP_BPS_LARGEST_IMAGE;
std::uint64_t largest_patch() { return rp_patch_bound(RP_PATCH_BPS, LARGEST_IMAGE, LARGEST_IMAGE); }

std::string too_large(std::uint64_t limit) { return "too large: " + size_text(limit) + " at the most"; }

std::string crc_text(std::uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, crc);
    return text;
}

std::string metadata_text(const Bytes& patch, const rp_patch_info& info) {
    if (info.metadata_size == 0) return "none";
    const auto start = patch.begin() + static_cast<std::ptrdiff_t>(info.metadata_offset);
    const std::string text(start, start + static_cast<std::ptrdiff_t>(info.metadata_size));
    return bytes_text(info.metadata_size) + ": " + printable(text);
}

// A block on standard output, as info prints a stream's.
void print_description(const std::string& name, const Bytes& patch, const rp_patch_info& info) {
    std::string block = printable(name) + "\n";
    if (info.format == RP_PATCH_BPS) {
        block += fact_line("format", "BPS: checks the image it is applied to");
        block += fact_line("source", bytes_text(info.source_size) + ", CRC-32 " + crc_text(info.source_crc));
        block += fact_line("target", bytes_text(info.target_size) + ", CRC-32 " + crc_text(info.target_crc));
        block += fact_line("patch CRC-32", crc_text(info.patch_crc));
        block += fact_line("metadata", metadata_text(patch, info));
        block += fact_line("actions", std::to_string(info.records));
    } else {
        block += fact_line("format", "IPS: no checksum, it applies to any file");
        block += fact_line("records", std::to_string(info.records) + ", " + std::to_string(info.runs) +
                                          (info.runs == 1 ? " of them a run" : " of them runs"));
        block += fact_line("reach", bytes_text(info.reach) + ": a smaller image grows to it");
        block += fact_line("truncates to", info.truncates ? bytes_text(info.truncated_size) : "no size");
    }
    std::fputs(block.c_str(), stdout);
}

void describe(const std::string& name, Reporter& report) {
    std::optional<Input> input;
    const auto patch = read_whole(name, largest_patch(), too_large(largest_patch()), input, report);
    if (!patch) return;
    const std::string shown = input->display_name();
    rp_patch_info info = RP_PATCH_INFO_INIT;
    const rp_status status = rp_describe_patch(patch->data(), patch->size(), &info);
    if (status == RP_ERROR_MALFORMED) return report.error(shown, patch_words(info));
    if (status != RP_OK) return report.error(shown, std::string("cannot describe: ") + rp_status_text(status));
    print_description(shown, *patch, info);
}

}  // namespace

void apply_patch_file(const Options& options, Reporter& report) {
    if (options.describe_patch) return describe(options.files[0], report);
    const std::string& patch_file = options.files[0];
    const std::string& image_file = options.files[1];
    std::optional<Input> patch_input, image_input;
    const auto image = read_image_to_edit(image_file, options, LARGEST_IMAGE, too_large(LARGEST_IMAGE), image_input, report);
    if (!image) return;
    const auto patch = read_whole(patch_file, largest_patch(), too_large(largest_patch()), patch_input, report);
    if (!patch) return;
    auto output = image_output(*image_input, options, report);
    if (!output) return;

    const std::string patch_name = patch_input->display_name();
    const Patching applied = apply_patch(*patch, *image, options.exact);
    if (applied.status == RP_ERROR_MALFORMED) {
        return report.error(patch_name, patch_words(applied.info) + "; nothing written");
    }
    if (applied.status != RP_OK) {
        return report.error(patch_name, std::string("cannot apply: ") + rp_status_text(applied.status));
    }

    // The patched image takes the old one's owner and permissions; its time
    // is now, as for any edit.
    output->keep_permissions_only();
    if (!output->write(applied.bytes) || !output->commit()) {
        return report.error(output->display_name(), output->failure_text(), output->error());
    }
    if (const std::string header = patch_words(applied.info); !header.empty()) {
        report.note("ringtool: " + printable(patch_name) + ": " + header);
    }
    report.detail(printable(image_input->display_name()) + ": " + printable(patch_name) + " applied (" +
                  format_text(applied.info.format) + "): " + bytes_text(image->size()) + " to " +
                  bytes_text(applied.bytes.size()) + ", in " + printable(output->display_name()));
}

}  // namespace ring::tool
