// Prints the codec's figures: each section a table, rows by input class.
// Figures only: the exit status is 1 only when a row shows a wrong result.
//
//   ring_bench [search|decode|smallest|calls|processes|scan|pointers|patches|all] [text-file [code-file]]
#include <cstdio>
#include <cstring>

#include "bench_inputs.hpp"
#include "bench_sections.hpp"

// Takes an optional section name, then the two optional file names, and loads one set of inputs
// that the chosen sections share. Each section prints its own table and returns whether its rows
// were right. Those results gather in one flag, which decides between exit status 0 and 1.
int main(int argc, char** argv) {
    using namespace ring::bench;
    int next = 1;
    const char* section = "all";
    for (const char* known : {"search", "decode", "smallest", "calls", "processes", "scan", "pointers", "patches", "all"}) {
        // An argument that matches no name is not consumed: `ring_bench notes.txt` keeps "all" and
        // takes notes.txt as the text file.
        if (next < argc && !std::strcmp(argv[next], known)) section = argv[next++];
    }
    const char* text_file = next < argc ? argv[next++] : nullptr;
    const char* code_file = next < argc ? argv[next++] : nullptr;
    const auto inputs = real_inputs(text_file, code_file);
    // Status 2 keeps a failure to get the inputs apart from a wrong row's 1.
    if (!inputs) return 2;

    std::printf("text: %s; code: %s (from a quarter in)\n\n", inputs->text_origin.c_str(), inputs->code_origin.c_str());
    const bool all = !std::strcmp(section, "all");
    bool right = true;
    // The call stands left of `&&` so that it runs even when `right` is already false; swapped,
    // one wrong section would silence those after it.
    if (all || !std::strcmp(section, "decode")) right = print_decode_rows(*inputs) && right;
    if (all) std::printf("\n");
    if (all || !std::strcmp(section, "smallest")) right = print_smallest_rows(*inputs) && right;
    if (all) std::printf("\n");
    if (all || !std::strcmp(section, "search")) right = print_search_rows(*inputs) && right;
    if (all) std::printf("\n");
    if (all || !std::strcmp(section, "calls")) right = print_call_rows(*inputs) && right;
    if (all) std::printf("\n");
    if (all || !std::strcmp(section, "processes")) right = print_process_rows(*inputs) && right;
    if (all) std::printf("\n");
    if (all || !std::strcmp(section, "scan")) right = print_scan_rows(*inputs) && right;
    if (all) std::printf("\n");
    if (all || !std::strcmp(section, "pointers")) right = print_pointer_rows(*inputs) && right;
    if (all || !std::strcmp(section, "patches")) right = print_patch_rows(*inputs) && right;
    return right ? 0 : 1;
}
