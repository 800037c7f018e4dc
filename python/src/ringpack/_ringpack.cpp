// The extension module under the ringpack package: the C API of
// include/ringpack.h for Python, and nothing but it (this file includes no
// other header of the project). Inputs are any object with the buffer
// protocol, read in place; the codec runs without the GIL, so threads pack
// in parallel. Every fact of the format and every diagnosis comes from the
// library; here are only argument handling and the wording of messages. The
// package (__init__.py) gives these functions their keywords, result types
// and documentation.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <ringpack.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

PyObject* error_type = nullptr;      // ringpack.Error, a ValueError
PyObject* too_large_type = nullptr;  // ringpack.StreamTooLarge
PyObject* malformed_type = nullptr;  // ringpack.MalformedStream
PyObject* truncated_type = nullptr;  // ringpack.TruncatedStream, a MalformedStream
PyObject* patch_error_type = nullptr;  // ringpack.PatchError

constexpr std::uint64_t LARGEST_NUMBER = std::numeric_limits<std::uint64_t>::max();  // what the C API's sizes hold
constexpr std::uint64_t LARGEST_BYTE = std::numeric_limits<std::uint8_t>::max();

// ---------------------------------------------------------------- packers

struct FreePacker {
    void operator()(rp_packer* packer) const { rp_packer_free(packer); }
};
using Packer = std::unique_ptr<rp_packer, FreePacker>;

// What a call packs with: a packer, which keeps its working memory, and a
// buffer for the stream, kept too, so that a script that packs many inputs
// obtains neither for each (a buffer taken and returned per call is mapped
// and faulted in again each time, and costs threads their scaling).
struct Workspace {
    static constexpr std::size_t KEPT_STREAM = std::size_t{2} << 20;  // a larger buffer is not kept

    Packer packer;
    std::unique_ptr<std::uint8_t[]> stream;
    std::size_t stream_capacity = 0;

    // Room for a stream of `capacity` bytes; nullptr when there is no memory.
    std::uint8_t* stream_of(std::size_t capacity) noexcept {
        if (stream_capacity < capacity || !stream) {
            stream.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(capacity, 1)]);
            stream_capacity = stream ? capacity : 0;
        }
        return stream.get();
    }
    void trim() noexcept {
        if (stream_capacity > KEPT_STREAM) {
            stream.reset();
            stream_capacity = 0;
        }
    }
};

// Workspaces kept between calls. A call takes one for its length and gives
// it back, so no two threads ever hold the same one. As many are kept as
// threads have packed at once, up to MOST_IDLE; more threads at once get
// workspaces made for them and freed after.
class WorkspacePool {
public:
    static constexpr std::size_t MOST_IDLE = 16;

    Workspace take() {
        {
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Workspace workspace = std::move(idle_.back());
                idle_.pop_back();
                return workspace;
            }
        }
        Workspace made;
        rp_packer* packer = nullptr;
        if (rp_packer_new(&packer) == RP_OK) made.packer.reset(packer);
        return made;
    }

    void give_back(Workspace workspace) noexcept {
        if (!workspace.packer) return;
        workspace.trim();
        const std::lock_guard lock(mutex_);
        if (idle_.size() >= MOST_IDLE) return;  // freed on leaving
        try {
            idle_.push_back(std::move(workspace));
        } catch (...) {  // no room to keep it: freed on leaving
        }
    }

private:
    std::mutex mutex_;
    std::vector<Workspace> idle_;
};

// Shared with each call that holds a workspace, so that a call still running
// without the GIL when the process exits gives it back to a live pool.
std::shared_ptr<WorkspacePool> workspace_pool;

// A workspace held for one call and given back however the call ends. Made
// with the GIL held (it copies the pool's handle); used without it.
class BorrowedWorkspace {
public:
    BorrowedWorkspace() : pool_(workspace_pool) {}
    ~BorrowedWorkspace() {
        if (taken_) pool_->give_back(std::move(workspace_));
    }
    BorrowedWorkspace(const BorrowedWorkspace&) = delete;
    BorrowedWorkspace& operator=(const BorrowedWorkspace&) = delete;

    // The packer, taken at the first call; nullptr when there is no memory for one.
    rp_packer* packer() {
        take();
        return workspace_.packer.get();
    }
    // Room for a stream of `capacity` bytes, which stays the call's until it
    // ends; nullptr when there is no memory.
    std::uint8_t* stream(std::size_t capacity) {
        take();
        return workspace_.stream_of(capacity);
    }

private:
    void take() {
        if (taken_) return;
        workspace_ = pool_->take();
        taken_ = true;
    }

    std::shared_ptr<WorkspacePool> pool_;
    Workspace workspace_;
    bool taken_ = false;
};

// ---------------------------------------------------------------- arguments

// A buffer held for the length of a call, released however it ends.
class HeldBuffer {
public:
    HeldBuffer() = default;
    ~HeldBuffer() {
        if (held_) PyBuffer_Release(&view_);
    }
    HeldBuffer(const HeldBuffer&) = delete;
    HeldBuffer& operator=(const HeldBuffer&) = delete;

    // Any object with the buffer protocol, contiguous, not copied.
    bool take(PyObject* object) {
        held_ = PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) == 0;
        return held_;
    }
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_.buf); }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// A whole-number argument (an int, or anything with __index__) from 0 to
// `most`, taken exactly: never wrapped, never clipped. False with TypeError
// set for other types, ringpack.Error naming the argument and its range
// outside it.
bool take_number(PyObject* object, const char* name, std::uint64_t most, const char* most_is, std::uint64_t& value) {
    PyObject* number = PyNumber_Index(object);
    if (number == nullptr) return false;
    const unsigned long long taken = PyLong_AsUnsignedLongLong(number);
    bool in_range = true;
    if (taken == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
            Py_DECREF(number);
            return false;
        }
        PyErr_Clear();  // negative, or more than 64 bits
        in_range = false;
    }
    if (!in_range || taken > most) {
        PyErr_Format(error_type, "%s must be a whole number from 0 to %llu (%s), not %S", name,
                     static_cast<unsigned long long>(most), most_is, number);
        Py_DECREF(number);
        return false;
    }
    Py_DECREF(number);
    value = taken;
    return true;
}

// The same for an argument that may be None: `given` tells which.
bool take_optional_number(PyObject* object, const char* name, std::uint64_t most, const char* most_is,
                          std::uint64_t& value, bool& given) {
    given = object != Py_None;
    return !given || take_number(object, name, most, most_is, value);
}

// ---------------------------------------------------------------- messages

std::string offset_text(std::uint64_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%" PRIX64 " (%" PRIu64 ")", offset, offset);
    return text;
}

std::string count_text(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

PyObject* fail(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    return nullptr;
}

// A status the arguments, already checked, could not have caused.
PyObject* fail_with_status(int status) {
    if (status == RP_ERROR_NO_MEMORY) return PyErr_NoMemory();
    return fail(error_type, std::string("ringpack: ") + rp_status_text(status));
}

// pack's: one stream, which has no offset, so no misfits by offset.
PyObject* stream_too_large(const std::string& message, std::uint64_t needed) {
    PyObject* error = PyObject_CallFunction(too_large_type, "s", message.c_str());
    if (error == nullptr) return nullptr;
    PyObject* value = needed != 0 ? PyLong_FromUnsignedLongLong(needed) : Py_NewRef(Py_None);
    PyObject* misfits = PyDict_New();
    const bool set = value != nullptr && misfits != nullptr && PyObject_SetAttrString(error, "needed", value) == 0 &&
                     PyObject_SetAttrString(error, "misfits", misfits) == 0;
    Py_XDECREF(value);
    Py_XDECREF(misfits);
    if (set) PyErr_SetObject(too_large_type, error);
    Py_DECREF(error);
    return nullptr;
}

// A sized stream that failed, as the library diagnosed it: its bytes run out
// (TruncatedStream) or its last item runs past the size (MalformedStream).
// `read` is the library's description of how far it decoded.
struct SizedFailure {
    std::uint64_t at;         // where the stream starts
    std::uint64_t available;  // the bytes from there to the end of the data
    std::uint64_t size;       // the size it must decode to
    int reason;               // RP_ERROR_TRUNCATED or RP_ERROR_MALFORMED, from rp_sized_stream_failure
    rp_stream_info read;
};

bool is_sized_failure(int status) { return status == RP_ERROR_MALFORMED; }

std::string sized_failure_text(const SizedFailure& failure) {
    const std::string stream = "the stream at " + offset_text(failure.at);
    if (failure.reason == RP_ERROR_MALFORMED) {
        return stream + " does not end at " + count_text(failure.size, "byte", "bytes") + ": its last item runs past them";
    }
    if (failure.available < RP_HEADER_LENGTH) {
        return stream + " runs out within its header (" + count_text(failure.available, "byte is", "bytes are") +
               " left)";
    }
    return stream + " runs out after " + count_text(failure.available, "byte", "bytes") + ", with " +
           std::to_string(failure.read.decoded_size) + " of its " + count_text(failure.size, "byte", "bytes") +
           " decoded";
}

PyObject* fail_sized(const SizedFailure& failure) {
    return fail(failure.reason == RP_ERROR_TRUNCATED ? truncated_type : malformed_type, sized_failure_text(failure));
}

// ---------------------------------------------------------------- streams inside data

// The stream at `at` of `data` that decodes to `size` bytes (or, not
// `size_given`, to the size its header states), described by the library.
// RP_OK, or the status with `failure` filled in for a message.
int inspect_at(const HeldBuffer& data, std::uint64_t at, std::uint64_t size, bool size_given, rp_stream_info& info,
               SizedFailure& failure) {
    const auto start = static_cast<std::size_t>(at);
    const std::size_t available = data.size() - start;
    const std::size_t wanted = size_given ? static_cast<std::size_t>(size) : RP_SIZE_FROM_HEADER;
    int status = RP_OK, reason = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_inspect_sized(data.data() + start, available, wanted, &info);
    if (status == RP_ERROR_MALFORMED) reason = rp_sized_stream_failure(data.data() + start, available, wanted);
    Py_END_ALLOW_THREADS
    failure = SizedFailure{at, available, size_given ? size : info.stated_size, reason, info};
    return status;
}

// A header of 0 stands for 0 bytes or a multiple of 65,536: where the
// library finds a longer stream behind it than the empty one, that is not
// the answer. True with the exception set, naming its size.
bool unstated_size_refused(const HeldBuffer& data, std::uint64_t at) {
    const auto start = static_cast<std::size_t>(at);
    std::size_t unstated = 0;
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_unstated_size(data.data() + start, data.size() - start, &unstated);
    Py_END_ALLOW_THREADS
    if (status != RP_OK) {
        fail_with_status(status);
        return true;
    }
    if (unstated == 0) return false;
    const std::string size = std::to_string(unstated);
    fail(error_type, "the stream at " + offset_text(at) + " has a header of 0, which stands for 0 bytes or a multiple of " +
                         std::to_string(RP_HEADER_MODULUS) + ", and its bytes hold a stream of " + size +
                         " bytes: size=" + size + " reads it, size=0 the empty one");
    return true;
}

// The arguments (data, at, size or None) of the sized calls, checked, and
// the stream they name described; false with the exception set. With
// header_check, a size given must agree with the header.
bool take_stream_at(PyObject* data_object, PyObject* at_object, PyObject* size_object, bool header_check,
                    HeldBuffer& data, std::uint64_t& at, rp_stream_info& info) {
    std::uint64_t size = 0;
    bool size_given = false;
    if (!data.take(data_object) || !take_number(at_object, "at", data.size(), "the end of the data", at) ||
        !take_optional_number(size_object, "size", RP_MAX_SRC_SIZE, "the most a stream decodes to", size,
                              size_given)) {
        return false;
    }
    SizedFailure failure{};
    const int status = inspect_at(data, at, size, size_given, info, failure);
    if (is_sized_failure(status)) {
        fail_sized(failure);
        return false;
    }
    if (status != RP_OK) {
        fail_with_status(status);
        return false;
    }
    if (!size_given && unstated_size_refused(data, at)) return false;
    if (header_check && size_given && !info.header_agrees) {
        fail(malformed_type, "size " + std::to_string(size) + " disagrees with the header of the stream at " +
                                 offset_text(at) + ", which states " + std::to_string(info.stated_size) +
                                 " (the size modulo " + std::to_string(RP_HEADER_MODULUS) +
                                 "; header_check=False takes the size as given)");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- functions

// A new bytes object of `size` bytes to fill in place, and its start.
PyObject* new_bytes(std::size_t size, std::uint8_t*& start) {
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (bytes != nullptr) start = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes));
    return bytes;
}

bool data_fits_a_stream(const HeldBuffer& data) {
    if (data.size() <= RP_MAX_SRC_SIZE) return true;
    fail(error_type, "the data has " + count_text(data.size(), "byte", "bytes") + "; a stream holds " +
                         std::to_string(RP_MAX_SRC_SIZE) + " at the most");
    return false;
}

// pack(data, smallest, max_size) -> bytes
PyObject* pack(PyObject*, PyObject* args) {
    PyObject* data_object = nullptr;
    PyObject* max_size_object = nullptr;
    int smallest = 0;
    if (!PyArg_ParseTuple(args, "OpO", &data_object, &smallest, &max_size_object)) return nullptr;
    HeldBuffer data;
    std::uint64_t max_size = 0;
    if (!data.take(data_object) ||
        !take_number(max_size_object, "max_size", LARGEST_NUMBER, "the largest size the library takes", max_size) ||
        !data_fits_a_stream(data)) {
        return nullptr;
    }
    const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(max_size, rp_pack_bound(data.size())));
    const rp_mode mode = smallest ? RP_SMALLEST : RP_GREEDY;
    // The stream goes to the workspace's buffer, taken without the GIL, so
    // that threads packing at once do not wait on each other for it; only
    // the stream's own bytes are then copied into the bytes object.
    BorrowedWorkspace workspace;
    std::uint8_t* stream = nullptr;
    std::size_t size = 0;
    int status = RP_ERROR_NO_MEMORY;
    Py_BEGIN_ALLOW_THREADS
    stream = workspace.stream(capacity);
    if (stream != nullptr && workspace.packer() != nullptr) {
        status = rp_packer_pack(workspace.packer(), data.data(), data.size(), stream, capacity, &size, mode);
    }
    Py_END_ALLOW_THREADS
    if (status == RP_ERROR_DST_TOO_SMALL && capacity < RP_HEADER_LENGTH) {
        return stream_too_large("max_size " + std::to_string(max_size) + " is less than the " +
                                    std::to_string(RP_HEADER_LENGTH) + "-byte header of any stream",
                                0);
    }
    if (status == RP_ERROR_DST_TOO_SMALL && size == 0) {
        return stream_too_large(count_text(data.size(), "byte", "bytes") + " cannot fit a stream of max_size " +
                                    std::to_string(max_size) + " bytes, which holds " +
                                    std::to_string(rp_max_src_size(capacity)) + " at the most",
                                0);
    }
    if (status == RP_ERROR_DST_TOO_SMALL) {
        return stream_too_large("the stream needs " + std::to_string(size) + " bytes, more than max_size " +
                                    std::to_string(max_size),
                                size);
    }
    if (status != RP_OK) return fail_with_status(status);
    // The bytes object is made with the GIL, its pages filled without it.
    std::uint8_t* copy = nullptr;
    PyObject* bytes = new_bytes(size, copy);
    if (bytes == nullptr) return nullptr;
    Py_BEGIN_ALLOW_THREADS
    std::memcpy(copy, stream, size);
    Py_END_ALLOW_THREADS
    return bytes;
}

// The whole-data stream's header against what it decodes to, as ringtool
// unpack checks it; false with the exception set when they disagree.
bool header_agrees(const HeldBuffer& stream, const rp_stream_info& info) {
    const char* as_classic = " (header_check=False reads it as the classic decoder does)";
    if (stream.size() < RP_HEADER_LENGTH) {
        fail(truncated_type, "the data holds " + count_text(stream.size(), "byte", "bytes") + ", less than the " +
                                 std::to_string(RP_HEADER_LENGTH) + "-byte header of a stream" + as_classic);
        return false;
    }
    if (info.header_agrees) return true;
    std::string text = "the stream decodes to " + count_text(info.decoded_size, "byte", "bytes");
    if (info.decoded_size >= RP_HEADER_MODULUS) {
        text += " (" + std::to_string(info.decoded_size % RP_HEADER_MODULUS) + " modulo " +
                std::to_string(RP_HEADER_MODULUS) + ")";
    }
    fail(malformed_type, text + ", but its header states " + std::to_string(info.stated_size) +
                             ": it is cut short or damaged" + as_classic);
    return false;
}

// The whole stream described, without the GIL.
int inspect_whole(const HeldBuffer& stream, rp_stream_info& info) {
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_inspect(stream.data(), stream.size(), &info);
    Py_END_ALLOW_THREADS
    return status;
}

// unpack(stream, header_check) -> bytes, as ringunpack reads: the stream
// ends where the data does.
PyObject* unpack(PyObject*, PyObject* args) {
    PyObject* object = nullptr;
    int header_check = 1;
    if (!PyArg_ParseTuple(args, "Op", &object, &header_check)) return nullptr;
    HeldBuffer stream;
    if (!stream.take(object)) return nullptr;
    rp_stream_info info{};
    if (const int status = inspect_whole(stream, info); status != RP_OK) return fail_with_status(status);
    if (header_check && !header_agrees(stream, info)) return nullptr;
    if (info.decoded_size > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
    std::uint8_t* start = nullptr;
    PyObject* bytes = new_bytes(static_cast<std::size_t>(info.decoded_size), start);
    if (bytes == nullptr) return nullptr;
    std::size_t size = 0;
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_unpack(stream.data(), stream.size(), start, static_cast<std::size_t>(info.decoded_size), &size);
    Py_END_ALLOW_THREADS
    if (status != RP_OK) {
        Py_DECREF(bytes);
        return fail_with_status(status);
    }
    return bytes;
}

// unpack_at(image, at, size or None, header_check) -> bytes
PyObject* unpack_at(PyObject*, PyObject* args) {
    PyObject* image_object = nullptr;
    PyObject* at_object = nullptr;
    PyObject* size_object = nullptr;
    int header_check = 1;
    if (!PyArg_ParseTuple(args, "OOOp", &image_object, &at_object, &size_object, &header_check)) return nullptr;
    HeldBuffer image;
    std::uint64_t at = 0;
    rp_stream_info info{};
    if (!take_stream_at(image_object, at_object, size_object, header_check != 0, image, at, info)) return nullptr;
    const auto decoded_size = static_cast<std::size_t>(info.decoded_size);
    std::uint8_t* start = nullptr;
    PyObject* bytes = new_bytes(decoded_size, start);
    if (bytes == nullptr) return nullptr;
    const auto offset = static_cast<std::size_t>(at);
    std::size_t produced = 0, stream_size = 0;
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_unpack_sized(image.data() + offset, image.size() - offset, decoded_size, start, decoded_size, &produced,
                             &stream_size);
    Py_END_ALLOW_THREADS
    if (status != RP_OK) {
        Py_DECREF(bytes);
        return fail_with_status(status);
    }
    return bytes;
}

PyObject* info_tuple(const rp_stream_info& info) {
    return Py_BuildValue("(KKKKKKKOO)", static_cast<unsigned long long>(info.stream_size),
                         static_cast<unsigned long long>(info.stated_size),
                         static_cast<unsigned long long>(info.decoded_size),
                         static_cast<unsigned long long>(info.literals), static_cast<unsigned long long>(info.references),
                         static_cast<unsigned long long>(info.blocks),
                         static_cast<unsigned long long>(info.in_place_margin), info.header_agrees ? Py_True : Py_False,
                         info.ends_inside_an_item ? Py_True : Py_False);
}

// inspect(stream) -> tuple of rp_stream_info's fields
PyObject* inspect(PyObject*, PyObject* args) {
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O", &object)) return nullptr;
    HeldBuffer stream;
    if (!stream.take(object)) return nullptr;
    rp_stream_info info{};
    if (const int status = inspect_whole(stream, info); status != RP_OK) return fail_with_status(status);
    return info_tuple(info);
}

// inspect_at(image, at, size or None) -> tuple; a description, so the
// header's agreement is a field and not a check.
PyObject* inspect_at(PyObject*, PyObject* args) {
    PyObject* image_object = nullptr;
    PyObject* at_object = nullptr;
    PyObject* size_object = nullptr;
    if (!PyArg_ParseTuple(args, "OOO", &image_object, &at_object, &size_object)) return nullptr;
    HeldBuffer image;
    std::uint64_t at = 0;
    rp_stream_info info{};
    if (!take_stream_at(image_object, at_object, size_object, false, image, at, info)) return nullptr;
    return info_tuple(info);
}

// ---------------------------------------------------------------- image edits

// What became of an edit, by the name the package gives it: the library's,
// but for a kept stream, whose bytes are the "original" ones (as ringtool's
// --json writes it).
const char* outcome_name(int outcome) {
    if (outcome == RP_EDIT_KEPT) return "original";
    const char* name = rp_edit_outcome_name(outcome);
    return name != nullptr ? name : "unknown";
}

// The pointer formats by name, as "le16, be16, ...".
std::string pointer_format_names() {
    std::string names;
    for (int format = 1; rp_pointer_format_name(format) != nullptr; ++format) {
        names += (names.empty() ? "" : ", ") + std::string(rp_pointer_format_name(format));
    }
    return names;
}

// A sequence argument read as a list, or nullptr with TypeError set.
PyObject* as_list(PyObject* object, const char* name) {
    std::string message = std::string(name) + " must be a sequence";
    return PySequence_Fast(object, message.c_str());
}

// (offset, format name) -> a pointer, named `name` in messages; false with
// the exception set.
bool take_pointer(PyObject* item, const std::string& name, rp_pointer& pointer) {
    PyObject* offset_object = nullptr;
    const char* format = nullptr;
    if (!PyArg_ParseTuple(item, "Os", &offset_object, &format)) return false;
    std::uint64_t offset = 0;
    if (!take_number(offset_object, (name + "[\"offset\"]").c_str(), LARGEST_NUMBER,
                     "the largest offset the library takes", offset)) {
        return false;
    }
    pointer.offset = offset;
    pointer.format = rp_pointer_format_by_name(format);
    if (pointer.format == 0) {
        fail(error_type, name + "[\"format\"] must be one of " + pointer_format_names() + ", not '" + format + "'");
        return false;
    }
    return true;
}

// The edits of one call and what they hold, for as long as it runs.
struct Edits {
    std::vector<rp_edit> edits;
    std::unique_ptr<HeldBuffer[]> data;  // each edit's, held until the call ends
    std::vector<std::vector<rp_pointer>> pointers;
};

// What the package calls an edit's parts in messages ("at", or
// 'streams[2]["offset"]', ...).
struct EditNames {
    const char* offset = nullptr;
    const char* room = nullptr;
    const char* decoded_size = nullptr;
    const char* pointers = nullptr;
};

bool take_pointers(PyObject* object, const char* name, std::vector<rp_pointer>& pointers) {
    PyObject* list = as_list(object, name);
    if (list == nullptr) return false;
    pointers.resize(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(list)));
    bool whole = true;
    for (std::size_t i = 0; whole && i < pointers.size(); ++i) {
        whole = take_pointer(PySequence_Fast_GET_ITEM(list, static_cast<Py_ssize_t>(i)),
                             std::string(name) + "[" + std::to_string(i) + "]", pointers[i]);
    }
    Py_DECREF(list);
    return whole;
}

// ((names), offset, room or None, decoded_size or None, data or None to
// keep the stream there, ((offset, format name), ...)) -> an edit; false
// with the exception set. A room of 0 is refused: the library reads 0 as
// "the room of the stream there".
bool take_edit(PyObject* item, HeldBuffer& data, std::vector<rp_pointer>& pointers, rp_edit& edit) {
    EditNames names;
    PyObject *offset_object = nullptr, *room_object = nullptr, *size_object = nullptr, *data_object = nullptr,
             *pointers_object = nullptr;
    if (!PyArg_ParseTuple(item, "(ssss)OOOOO", &names.offset, &names.room, &names.decoded_size, &names.pointers,
                          &offset_object, &room_object, &size_object, &data_object, &pointers_object)) {
        return false;
    }
    const char* largest = "the largest size the library takes";
    bool room_given = false, size_given = false;
    if (!take_number(offset_object, names.offset, LARGEST_NUMBER, "the largest offset the library takes", edit.offset) ||
        !take_optional_number(room_object, names.room, LARGEST_NUMBER, largest, edit.room, room_given) ||
        !take_optional_number(size_object, names.decoded_size, LARGEST_NUMBER, largest, edit.decoded_size,
                              size_given)) {
        return false;
    }
    if (room_given && edit.room == RP_ROOM_OF_STREAM) {
        fail(error_type, std::string(names.room) + " must be a whole number from 1 to " + std::to_string(LARGEST_NUMBER) +
                             " (" + largest + "), not 0: no stream fits in 0 bytes");
        return false;
    }
    if (!room_given) edit.room = RP_ROOM_OF_STREAM;
    if (!size_given) edit.decoded_size = RP_SIZE_OF_HEADER;
    edit.keep = data_object == Py_None;
    if (!edit.keep && (!data.take(data_object) || !data_fits_a_stream(data))) return false;
    edit.data = edit.keep ? nullptr : data.data();
    edit.data_size = edit.keep ? 0 : data.size();
    if (!take_pointers(pointers_object, names.pointers, pointers)) return false;
    edit.pointers = pointers.empty() ? nullptr : pointers.data();
    edit.pointer_count = pointers.size();
    return true;
}

bool take_edits(PyObject* object, Edits& taken) {
    PyObject* list = as_list(object, "the edits");
    if (list == nullptr) return false;
    const auto count = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(list));
    taken.edits.assign(count, rp_edit RP_EDIT_INIT);
    taken.data.reset(new HeldBuffer[count]);
    taken.pointers.resize(count);
    bool whole = true;
    for (std::size_t i = 0; whole && i < count; ++i) {
        whole = take_edit(PySequence_Fast_GET_ITEM(list, static_cast<Py_ssize_t>(i)), taken.data[i],
                          taken.pointers[i], taken.edits[i]);
    }
    Py_DECREF(list);
    return whole;
}

// ((offset, size), ...) -> free ranges; false with the exception set.
bool take_free_ranges(PyObject* object, std::vector<rp_free_range>& ranges) {
    PyObject* list = as_list(object, "free");
    if (list == nullptr) return false;
    ranges.resize(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(list)));
    const char* largest = "the largest the library takes";
    bool whole = true;
    for (std::size_t i = 0; whole && i < ranges.size(); ++i) {
        const std::string name = "free[" + std::to_string(i) + "]";
        PyObject *offset_object = nullptr, *size_object = nullptr;
        whole = PyArg_ParseTuple(PySequence_Fast_GET_ITEM(list, static_cast<Py_ssize_t>(i)), "OO", &offset_object,
                                 &size_object) &&
                take_number(offset_object, (name + "[\"offset\"]").c_str(), LARGEST_NUMBER, largest,
                            ranges[i].offset) &&
                take_number(size_object, (name + "[\"size\"]").c_str(), LARGEST_NUMBER, largest, ranges[i].size);
    }
    Py_DECREF(list);
    return whole;
}

// The map of a text as rp_map_from_text takes it, and a header where one is
// given; false with the exception set.
bool take_map(const char* text, PyObject* header_object, std::uint64_t image_size, rp_address_map& map) {
    if (rp_map_from_text(text, image_size, &map) != RP_OK) {
        fail(error_type, std::string("map must be a map's name or its parts as ringtool's --map takes them (\"lorom\", "
                                     "\"linear:BASE\", \"banked:SIZE:WINDOW:FIRST\"), with parts in range for an "
                                     "image of ") +
                             count_text(image_size, "byte", "bytes") + ", not '" + text + "'");
        return false;
    }
    bool header_given = false;
    std::uint64_t header = 0;
    if (!take_optional_number(header_object, "map[\"header\"]", LARGEST_NUMBER, "the largest size the library takes", header,
                              header_given)) {
        return false;
    }
    if (header_given) map.header = header;
    return true;
}

// An edit's outcome: (outcome name, offset, room, grown, stream_size,
// needed, slack, slack value or None, moved, the library's words).
PyObject* result_tuple(const Edits& taken, const rp_edit_options& options, const std::vector<rp_edit_result>& results,
                       std::size_t index) {
    const std::size_t length = rp_edit_text(taken.edits.data(), taken.edits.size(), &options, results.data(), index,
                                            nullptr, 0);
    std::string text(length, '\0');
    rp_edit_text(taken.edits.data(), taken.edits.size(), &options, results.data(), index, text.data(), length + 1);
    const rp_edit_result& result = results[index];
    const auto number = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    PyObject* slack_value = result.slack_value < 0 ? Py_NewRef(Py_None) : PyLong_FromLong(result.slack_value);
    return Py_BuildValue("(sKKKKKKNOOs#)", outcome_name(result.outcome), number(result.offset), number(result.room),
                         number(result.grown), number(result.stream_size), number(result.needed),
                         number(result.slack), slack_value, result.moved ? Py_True : Py_False,
                         rp_edit_refused(result.outcome) ? Py_True : Py_False, text.data(),
                         static_cast<Py_ssize_t>(text.size()));
}

PyObject* results_list(const Edits& taken, const rp_edit_options& options, const std::vector<rp_edit_result>& results) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(results.size()));
    for (std::size_t i = 0; list != nullptr && i < results.size(); ++i) {
        PyObject* item = result_tuple(taken, options, results, i);
        if (item == nullptr) {
            Py_CLEAR(list);
            break;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

std::string summary_text(const rp_edit_options& options, const rp_edit_summary& summary) {
    std::string text(rp_edit_summary_text(&options, &summary, nullptr, 0), '\0');
    rp_edit_summary_text(&options, &summary, text.data(), text.size() + 1);
    return text;
}

// The edit made by the library (without the GIL): the new image in `made`
// (nullptr unless every edit is done), the results and the summary.
int edit_into_new_bytes(const HeldBuffer& image, const Edits& taken, const rp_edit_options& options, PyObject*& made,
                         std::vector<rp_edit_result>& results, rp_edit_summary& summary) {
    const std::size_t bound = rp_edit_bound(image.size(), &options);
    if (bound > static_cast<std::size_t>(PY_SSIZE_T_MAX)) return RP_ERROR_NO_MEMORY;
    std::uint8_t* dst = nullptr;
    made = new_bytes(bound, dst);
    if (made == nullptr) return RP_ERROR_NO_MEMORY;
    std::size_t size = 0;
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_edit_image(image.data(), image.size(), taken.edits.data(), taken.edits.size(), &options, dst, bound,
                           &size, results.data(), &summary);
    Py_END_ALLOW_THREADS
    if (status == RP_OK && size < bound && _PyBytes_Resize(&made, static_cast<Py_ssize_t>(size)) != 0) {
        return RP_ERROR_NO_MEMORY;  // made is freed and cleared
    }
    if (status != RP_OK) Py_CLEAR(made);
    return status;
}

// edit_image(image, edits, fill or None, use_slack, map text or None,
// header or None, free ranges) -> (new image or None, [outcome, ...],
// summary text): every edit's outcome, and the new image where all are
// done. The package turns the outcomes into its errors.
PyObject* edit_image_of(PyObject* args) {
    PyObject *image_object = nullptr, *edits_object = nullptr, *fill_object = nullptr, *header_object = nullptr,
             *free_object = nullptr;
    int use_slack = 0;
    const char* map_text = nullptr;
    if (!PyArg_ParseTuple(args, "OOOpzOO", &image_object, &edits_object, &fill_object, &use_slack, &map_text,
                          &header_object, &free_object)) {
        return nullptr;
    }
    HeldBuffer image;
    Edits taken;
    std::vector<rp_free_range> free_ranges;
    std::uint64_t fill = 0;
    bool fill_given = false;
    rp_address_map map = RP_ADDRESS_MAP_INIT;
    if (!image.take(image_object) || !take_edits(edits_object, taken) ||
        !take_optional_number(fill_object, "fill", LARGEST_BYTE, "a byte", fill, fill_given) ||
        (map_text != nullptr && !take_map(map_text, header_object, image.size(), map)) ||
        !take_free_ranges(free_object, free_ranges)) {
        return nullptr;
    }
    BorrowedWorkspace workspace;
    rp_edit_options options = RP_EDIT_OPTIONS_INIT;
    options.fill = fill_given ? static_cast<int>(fill) : RP_FILL_KEEP;
    options.use_slack = use_slack;
    options.map = map_text != nullptr ? &map : nullptr;
    options.free_ranges = free_ranges.empty() ? nullptr : free_ranges.data();
    options.free_count = free_ranges.size();
    options.packer = workspace.packer();
    if (options.packer == nullptr) return PyErr_NoMemory();

    std::vector<rp_edit_result> results(taken.edits.size(), rp_edit_result RP_EDIT_RESULT_INIT);
    rp_edit_summary summary = RP_EDIT_SUMMARY_INIT;
    PyObject* made = nullptr;
    const int status = edit_into_new_bytes(image, taken, options, made, results, summary);
    if (status == RP_ERROR_NO_MEMORY) return PyErr_Occurred() ? nullptr : PyErr_NoMemory();
    // Outcomes tell every other failure but arguments the package checked.
    if (status == RP_ERROR_ARGUMENT && !summary.free_fault && summary.failed == 0) return fail_with_status(status);
    PyObject* outcomes = results_list(taken, options, results);
    if (outcomes == nullptr) {
        Py_XDECREF(made);
        return nullptr;
    }
    return Py_BuildValue("(NNs)", made != nullptr ? made : Py_NewRef(Py_None), outcomes,
                         summary_text(options, summary).c_str());
}

PyObject* edit_image(PyObject*, PyObject* args) {
    try {
        return edit_image_of(args);
    } catch (const std::bad_alloc&) {  // the edits' lists, or the words of their outcomes
        return PyErr_NoMemory();
    }
}

// slack(image, offset, limit or None) -> (bytes, value or None): the run
// of one byte value from `offset` on, up to `limit` (None: the image's end).
PyObject* slack(PyObject*, PyObject* args) {
    PyObject *image_object = nullptr, *offset_object = nullptr, *limit_object = nullptr;
    if (!PyArg_ParseTuple(args, "OOO", &image_object, &offset_object, &limit_object)) return nullptr;
    HeldBuffer image;
    std::uint64_t offset = 0, limit = 0;
    bool limit_given = false;
    if (!image.take(image_object) || !take_number(offset_object, "offset", image.size(), "the end of the image", offset) ||
        !take_optional_number(limit_object, "limit", LARGEST_NUMBER, "the largest offset the library takes", limit,
                              limit_given)) {
        return nullptr;
    }
    std::uint64_t size = 0;
    int value = -1, status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_slack(image.data(), image.size(), offset, limit_given ? limit : image.size(), &size, &value);
    Py_END_ALLOW_THREADS
    if (status != RP_OK) return fail_with_status(status);
    return Py_BuildValue("(KN)", static_cast<unsigned long long>(size),
                         value < 0 ? Py_NewRef(Py_None) : PyLong_FromLong(value));
}

// The streams a scan finds; no exception goes back through the C API.
struct Found {
    std::vector<rp_candidate> streams;
    bool out_of_memory = false;
};

int collect(void* context, const rp_candidate* candidate) {
    auto& found = *static_cast<Found*>(context);
    try {
        found.streams.push_back(*candidate);
        return 0;
    } catch (const std::bad_alloc&) {
        found.out_of_memory = true;
        return 1;  // stops the scan
    }
}

// The evidence names, strongest first, as "greedy, smallest, ...".
std::string evidence_names() {
    std::string names;
    for (int rank = 0; rp_evidence_by_rank(rank) != 0; ++rank) {
        names += (names.empty() ? "" : ", ") + std::string(rp_evidence_name(rp_evidence_by_rank(rank)));
    }
    return names;
}

// scan(image, evidence name, min_size, nested) -> list of (offset, stream_size, decoded_size, evidence name)
PyObject* scan(PyObject*, PyObject* args) {
    PyObject* image_object = nullptr;
    const char* evidence = nullptr;
    PyObject* min_size_object = nullptr;
    int nested = 0;
    if (!PyArg_ParseTuple(args, "OsOp", &image_object, &evidence, &min_size_object, &nested)) return nullptr;
    HeldBuffer image;
    std::uint64_t min_size = 0;
    if (!image.take(image_object) ||
        !take_number(min_size_object, "min_size", LARGEST_NUMBER, "the largest size the library takes", min_size)) {
        return nullptr;
    }
    rp_scan_options options{};
    options.least_evidence = rp_evidence_by_name(evidence);
    if (options.least_evidence == 0) {
        return fail(error_type, "evidence must be one of " + evidence_names() + ", not '" + evidence + "'");
    }
    options.least_decoded_size = std::max<std::uint64_t>(min_size, 1);  // 0 would mean the library's default
    options.nested = nested;
    Found found;
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_scan(image.data(), image.size(), &options, collect, &found);
    Py_END_ALLOW_THREADS
    if (found.out_of_memory) return PyErr_NoMemory();
    if (status != RP_OK) return fail_with_status(status);
    const std::vector<rp_candidate>& streams = found.streams;
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(streams.size()));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        PyObject* item = Py_BuildValue("(KKKs)", static_cast<unsigned long long>(streams[i].offset),
                                       static_cast<unsigned long long>(streams[i].stream_size),
                                       static_cast<unsigned long long>(streams[i].decoded_size),
                                       rp_evidence_name(streams[i].evidence));
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

// ---------------------------------------------------------------- patches

// The patch formats by name, as "bps, ips".
std::string patch_format_names() {
    std::string names;
    for (int format = 0; rp_patch_format_name(format) != nullptr; ++format) {
        names += (names.empty() ? "" : ", ") + std::string(rp_patch_format_name(format));
    }
    return names;
}

// A patch refused, in the library's words, with its reason and figures.
PyObject* fail_patch(const rp_patch_info& info) {
    std::string text(rp_patch_text(&info, nullptr, 0), '\0');
    rp_patch_text(&info, text.data(), text.size() + 1);
    PyObject* error = PyObject_CallFunction(patch_error_type, "s", ("the patch " + text).c_str());
    if (error == nullptr) return nullptr;
    PyObject* fault = PyUnicode_FromString(rp_patch_fault_name(info.fault));
    PyObject* at = PyLong_FromLongLong(info.fault_at);
    PyObject* expected = PyLong_FromLongLong(info.expected);
    PyObject* found = PyLong_FromLongLong(info.found);
    const bool set = fault != nullptr && at != nullptr && expected != nullptr && found != nullptr &&
                     PyObject_SetAttrString(error, "fault", fault) == 0 && PyObject_SetAttrString(error, "at", at) == 0 &&
                     PyObject_SetAttrString(error, "expected", expected) == 0 &&
                     PyObject_SetAttrString(error, "found", found) == 0;
    Py_XDECREF(fault);
    Py_XDECREF(at);
    Py_XDECREF(expected);
    Py_XDECREF(found);
    if (set) PyErr_SetObject(patch_error_type, error);
    Py_DECREF(error);
    return nullptr;
}

// make_patch(source, target, format, image name or None, exact) -> bytes
PyObject* make_patch(PyObject*, PyObject* args) {
    PyObject* source_object = nullptr;
    PyObject* target_object = nullptr;
    const char* format_name = nullptr;
    const char* image_name = nullptr;
    int exact = 0;
    if (!PyArg_ParseTuple(args, "OOszp", &source_object, &target_object, &format_name, &image_name, &exact)) return nullptr;
    HeldBuffer source, target;
    if (!source.take(source_object) || !target.take(target_object)) return nullptr;
    rp_patch_options options = RP_PATCH_OPTIONS_INIT;
    options.format = rp_patch_format_by_name(format_name);
    options.image_name = image_name;
    options.exact = exact;
    if (options.format < 0) {
        return fail(error_type, "format must be one of " + patch_format_names() + ", not '" + format_name + "'");
    }
    const std::size_t bound = rp_patch_bound(options.format, source.size(), target.size());
    if (bound == 0) {
        const auto largest = options.format == RP_PATCH_IPS ? std::uint64_t{RP_IPS_LARGEST_IMAGE} : RP_BPS_LARGEST_IMAGE;
        return fail(error_type, std::string("a patch in ") + format_name + " is for images of " + std::to_string(largest) +
                                    " bytes at the most; the source has " + std::to_string(source.size()) +
                                    " and the target " + std::to_string(target.size()));
    }
    std::unique_ptr<std::uint8_t[]> patch(new (std::nothrow) std::uint8_t[bound]);
    if (!patch) return PyErr_NoMemory();
    std::size_t size = 0;
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_make_image_patch(source.data(), source.size(), target.data(), target.size(), &options, patch.get(), bound,
                                 &size, nullptr);
    Py_END_ALLOW_THREADS
    if (status != RP_OK) return fail_with_status(status);
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(patch.get()), static_cast<Py_ssize_t>(size));
}

// apply_patch(patch, image, exact) -> bytes
PyObject* apply_patch(PyObject*, PyObject* args) {
    PyObject* patch_object = nullptr;
    PyObject* image_object = nullptr;
    int exact = 0;
    if (!PyArg_ParseTuple(args, "OOp", &patch_object, &image_object, &exact)) return nullptr;
    HeldBuffer patch, image;
    if (!patch.take(patch_object) || !image.take(image_object)) return nullptr;
    rp_patch_options options = RP_PATCH_OPTIONS_INIT;
    options.exact = exact;
    rp_patch_info info = RP_PATCH_INFO_INIT;
    std::size_t size = 0;
    int status = RP_OK;
    // Checked first, with no room given: a patch for another image is
    // refused before its image's room is taken.
    Py_BEGIN_ALLOW_THREADS
    status = rp_apply_patch(patch.data(), patch.size(), image.data(), image.size(), &options, nullptr, 0, &size, &info);
    Py_END_ALLOW_THREADS
    if (status == RP_ERROR_MALFORMED) return fail_patch(info);
    if (status != RP_OK && status != RP_ERROR_DST_TOO_SMALL) return fail_with_status(status);
    if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
    std::uint8_t* start = nullptr;
    PyObject* bytes = new_bytes(size, start);
    if (bytes == nullptr) return nullptr;
    Py_BEGIN_ALLOW_THREADS
    status = rp_apply_patch(patch.data(), patch.size(), image.data(), image.size(), &options, start, size, &size, &info);
    Py_END_ALLOW_THREADS
    if (status != RP_OK) {
        Py_DECREF(bytes);
        return status == RP_ERROR_MALFORMED ? fail_patch(info) : fail_with_status(status);
    }
    return bytes;
}

// describe_patch(patch) -> (format, source_size, target_size, source_crc,
// target_crc, patch_crc, metadata, records, runs, reach, truncated_size),
// None for what the format does not have.
PyObject* describe_patch(PyObject*, PyObject* args) {
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O", &object)) return nullptr;
    HeldBuffer patch;
    if (!patch.take(object)) return nullptr;
    rp_patch_info info = RP_PATCH_INFO_INIT;
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_describe_patch(patch.data(), patch.size(), &info);
    Py_END_ALLOW_THREADS
    if (status == RP_ERROR_MALFORMED) return fail_patch(info);
    if (status != RP_OK) return fail_with_status(status);
    const auto number = [](std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); };
    const auto none = [] { return Py_NewRef(Py_None); };
    const bool bps = info.format == RP_PATCH_BPS;
    const auto metadata = reinterpret_cast<const char*>(patch.data() + info.metadata_offset);
    return Py_BuildValue("(sNNNNNNKKNN)", rp_patch_format_name(info.format), bps ? number(info.source_size) : none(),
                         bps ? number(info.target_size) : none(), bps ? number(info.source_crc) : none(),
                         bps ? number(info.target_crc) : none(), bps ? number(info.patch_crc) : none(),
                         PyBytes_FromStringAndSize(metadata, static_cast<Py_ssize_t>(info.metadata_size)),
                         static_cast<unsigned long long>(info.records), static_cast<unsigned long long>(info.runs),
                         bps ? none() : number(info.reach), info.truncates ? number(info.truncated_size) : none());
}

PyMethodDef METHODS[] = {
    {"pack", pack, METH_VARARGS, "pack(data, smallest, max_size) -> bytes"},
    {"unpack", unpack, METH_VARARGS, "unpack(stream, header_check) -> bytes"},
    {"unpack_at", unpack_at, METH_VARARGS, "unpack_at(image, at, size or None, header_check) -> bytes"},
    {"inspect", inspect, METH_VARARGS, "inspect(stream) -> tuple"},
    {"inspect_at", inspect_at, METH_VARARGS, "inspect_at(image, at, size or None) -> tuple"},
    {"edit_image", edit_image, METH_VARARGS,
     "edit_image(image, edits, fill or None, use_slack, map or None, header or None, free) -> tuple"},
    {"slack", slack, METH_VARARGS, "slack(image, offset, limit or None) -> tuple"},
    {"scan", scan, METH_VARARGS, "scan(image, evidence, min_size, nested) -> list"},
    {"make_patch", make_patch, METH_VARARGS, "make_patch(source, target, format, image_name or None, exact) -> bytes"},
    {"apply_patch", apply_patch, METH_VARARGS, "apply_patch(patch, image, exact) -> bytes"},
    {"describe_patch", describe_patch, METH_VARARGS, "describe_patch(patch) -> tuple"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef MODULE = {PyModuleDef_HEAD_INIT, "ringpack._ringpack",
                      "The ringpack C library for Python; use the ringpack package.", -1, METHODS,
                      nullptr, nullptr, nullptr, nullptr};

bool add_type(PyObject* module, const char* name, PyObject*& type, PyObject* base, const char* doc) {
    const std::string qualified = std::string("ringpack.") + name;
    if (type == nullptr) type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
    return type != nullptr && PyModule_AddObjectRef(module, name, type) == 0;
}

bool add_size(PyObject* module, const char* name, unsigned long long value) {
    PyObject* number = PyLong_FromUnsignedLongLong(value);
    const bool added = number != nullptr && PyModule_AddObjectRef(module, name, number) == 0;
    Py_XDECREF(number);
    return added;
}

// A tuple of the names the library gives 0, 1, ... until it gives none.
template <typename NameOf>
bool add_names(PyObject* module, const char* attribute, NameOf name_of) {
    Py_ssize_t count = 0;
    while (name_of(static_cast<int>(count)) != nullptr) ++count;
    PyObject* names = PyTuple_New(count);
    if (names == nullptr) return false;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* name = PyUnicode_FromString(name_of(static_cast<int>(i)));
        if (name == nullptr) {
            Py_DECREF(names);
            return false;
        }
        PyTuple_SET_ITEM(names, i, name);
    }
    const bool added = PyModule_AddObjectRef(module, attribute, names) == 0;
    Py_DECREF(names);
    return added;
}

const char* evidence_by_rank(int rank) { return rp_evidence_name(rp_evidence_by_rank(rank)); }
// The pointer formats number from 1.
const char* pointer_format_in_order(int index) { return rp_pointer_format_name(index + 1); }

bool add_everything(PyObject* module) {
    return add_type(module, "Error", error_type, PyExc_ValueError, "A ringpack call could not be done as asked.") &&
           add_type(module, "StreamTooLarge", too_large_type, error_type,
                    "The stream would not fit: the message says what it needs, and `needed` holds it (None where "
                    "the data is too large for the room whatever it holds); `misfits` holds what each stream of "
                    "an edit that does not fit needs, by its offset.") &&
           add_type(module, "MalformedStream", malformed_type, error_type,
                    "The bytes are not the stream they must be: an item runs past its size, or its header states "
                    "another size than it decodes to.") &&
           add_type(module, "TruncatedStream", truncated_type, malformed_type,
                    "The bytes run out before the stream reaches its size.") &&
           add_type(module, "PatchError", patch_error_type, error_type,
                    "The patch is refused: made for another image, damaged, or cut short. The message says why; "
                    "`fault` names the reason (\"wrong_source\", ...), `expected` and `found` are its figures (the "
                    "CRC-32s, for a patch made for another image) and `at` its offset in the patch.") &&
           PyModule_AddStringConstant(module, "version", rp_version()) == 0 &&
           add_size(module, "CLASSIC_CAPACITY", RP_CLASSIC_CAPACITY) &&
           add_size(module, "HEADER_LENGTH", RP_HEADER_LENGTH) &&
           add_size(module, "HEADER_MODULUS", RP_HEADER_MODULUS) &&
           add_size(module, "MAX_DATA_SIZE", RP_MAX_SRC_SIZE) &&
           add_size(module, "SCAN_LEAST_DECODED_SIZE", RP_SCAN_LEAST_DECODED_SIZE) &&
           add_size(module, "IPS_LARGEST_IMAGE", RP_IPS_LARGEST_IMAGE) &&
           add_size(module, "BPS_LARGEST_IMAGE", RP_BPS_LARGEST_IMAGE) &&
           add_size(module, "LEAST_SLACK", RP_LEAST_SLACK) &&
           add_names(module, "PATCH_FORMATS", rp_patch_format_name) &&
           add_names(module, "POINTER_FORMATS", pointer_format_in_order) &&
           PyModule_AddStringConstant(module, "SCAN_DEFAULT_EVIDENCE", rp_evidence_name(RP_SCAN_DEFAULT_EVIDENCE)) == 0 &&
           add_names(module, "EVIDENCE", evidence_by_rank);  // strongest first
}

}  // namespace

PyMODINIT_FUNC PyInit__ringpack(void) {
    if (!workspace_pool) {
        try {
            workspace_pool = std::make_shared<WorkspacePool>();
        } catch (const std::bad_alloc&) {
            return PyErr_NoMemory();
        }
    }
    PyObject* module = PyModule_Create(&MODULE);
    if (module == nullptr) return nullptr;
    if (!add_everything(module)) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
