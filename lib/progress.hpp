// How far a long piece of work has come, told to a caller's function now
// and then: often enough for a progress line, too seldom to cost anything.
#pragma once

#include <ringpack.h>

#include <cstdint>

namespace ring {

class Progress {
public:
    Progress() = default;  // tells no one
    Progress(rp_progress_fn function, void* context, std::uint64_t total)
        : function_(function), context_(context), total_(total), next_(function ? 0 : NEVER) {}

    // `done` units of the total are done; tells the function once per STEP.
    void at(std::uint64_t done) {
        if (done >= next_) tell(done);
    }
    void finished() {
        if (function_) function_(context_, total_, total_);
    }
    std::uint64_t total() const { return total_; }

private:
    static constexpr std::uint64_t STEP = 64 * 1024;
    static constexpr std::uint64_t NEVER = UINT64_MAX;

    void tell(std::uint64_t done) {
        function_(context_, done, total_);
        next_ = done + STEP;
    }

    rp_progress_fn function_ = nullptr;
    void* context_ = nullptr;
    std::uint64_t total_ = 0;
    std::uint64_t next_ = NEVER;
};

}  // namespace ring
