#include "pause_point.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ring {
namespace {
constexpr const char* PAUSE_VARIABLE = "RINGPACK_PAUSE_AT";
}

void pause_point(std::string_view step) {
    const char* setting = std::getenv(PAUSE_VARIABLE);
    if (setting == nullptr) return;
    const std::string_view value(setting);
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos || value.substr(0, colon) != step) return;
    const std::string pipe(value.substr(colon + 1));
    // Opening blocks until the test opens the pipe for writing; reading ends
    // once it has closed it.
    if (std::FILE* file = std::fopen(pipe.c_str(), "rb")) {
        while (std::fgetc(file) != EOF) {
        }
        std::fclose(file);
    }
}

}  // namespace ring
