// ringtool pack: the greedy (or smallest) stream of each file, checked by
// decoding it before anything is written.
#include <ringpack.h>

#include <memory>
#include <optional>

#include "commands.hpp"
#include "destinations.hpp"
#include "progress.hpp"

namespace ring::tool {
namespace {

// The whole stream whatever its size, so that a refusal can say what it
// needs. The room for it is left unset: only what the stream fills is ever
// touched, a quarter of it for text.
std::optional<Bytes> pack_bytes(const Bytes& data, bool smallest, ProgressLine* line, Packer& packer, int& status) {
    const std::size_t room = rp_pack_bound(data.size());
    const std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[room]);
    std::size_t size = 0;
    LibraryProgress progress{line};
    rp_packer_set_progress(packer.get(), progress.function(), &progress);
    status = rp_packer_pack(packer.get(), data.data(), data.size(), stream.get(), room, &size,
                            smallest ? RP_SMALLEST : RP_GREEDY);
    rp_packer_set_progress(packer.get(), nullptr, nullptr);
    if (status != RP_OK) return std::nullopt;
    return Bytes(stream.get(), stream.get() + size);
}

bool decodes_to(const Bytes& stream, const Bytes& data) {
    Bytes back(data.size());
    std::size_t size = 0;
    return rp_unpack(stream.data(), stream.size(), back.data(), back.size(), &size) == RP_OK && size == data.size() &&
           back == data;
}

}  // namespace

void pack_file(const std::string& name, const Options& options, const RunInputs& inputs, Reporter& report,
               Packer& packer) {
    auto input = open_input(name, report);
    if (!input) return;
    const std::string shown = input->display_name();
    const bool to_stdout = options.to_stdout || (input->is_standard_input() && !options.output);
    if (to_stdout && platform::is_terminal(stdout) && !options.force) {
        return report.error(shown, "packed data is not written to a terminal; redirect it, or give -f");
    }
    auto output = open_destination(*input, options, packed_name(name), inputs, report);
    if (!output) return;

    // Read no further than the encoders take. An input that no stream
    // within --max-size can hold is packed all the same, so that its
    // refusal says the --max-size that takes it.
    bool too_large = false;
    std::error_code error;
    const auto data = input->read_rest(RP_MAX_SRC_SIZE, too_large, error);
    if (too_large) return report.error(shown, "too large to pack: " + size_text(RP_MAX_SRC_SIZE) + " at the most");
    if (!data) return report.error(shown, "cannot read", error);
    int status = RP_OK;
    const auto stream = pack_bytes(*data, options.smallest, report.progress(), packer, status);
    if (!stream) return report.error(shown, std::string("cannot pack: ") + rp_status_text(status));
    if (stream->size() > options.max_size) {
        return report.error(shown, "the stream needs " + std::to_string(stream->size()) + " bytes, more than the " +
                                       std::to_string(options.max_size) + " that --max-size allows");
    }
    if (!decodes_to(*stream, *data)) {
        return report.error(shown, "internal error: the stream does not decode to the input; nothing written");
    }
    if (!output->write(*stream) || !output->commit()) {
        return report.error(output->display_name(), output->failure_text(), output->error());
    }
    report.detail(printable(shown) + ": " + std::to_string(data->size()) + " bytes -> " +
                  printable(output->display_name()) + ": " + std::to_string(stream->size()) + " bytes (" +
                  ratio_text(stream->size(), data->size()) + ")");
}

}  // namespace ring::tool
