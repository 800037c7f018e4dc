// rp_packer, the library's packer that keeps its working memory from one
// file to the next, as a C++ object that frees itself: each of ringtool's
// workers packs all its files with one. Its only failure to be made is a
// want of memory, thrown as std::bad_alloc.
#pragma once

#include <ringpack.h>

#include <memory>
#include <new>

namespace ring::tool {

class Packer {
public:
    Packer() {
        rp_packer* created = nullptr;
        if (rp_packer_new(&created) != RP_OK) throw std::bad_alloc();
        packer_.reset(created);
    }
    rp_packer* get() const { return packer_.get(); }

private:
    struct Free {
        void operator()(rp_packer* packer) const { rp_packer_free(packer); }
    };
    std::unique_ptr<rp_packer, Free> packer_;
};

}  // namespace ring::tool
