// The extension module under the ringpack package: the C API of
// include/ringpack.h for Python. Inputs are any object with the buffer
// protocol, read in place; the codec runs without the GIL, so threads pack
// in parallel. The package (__init__.py) gives these functions their
// keywords, types and documentation.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <ringpack.h>

#include <cinttypes>
#include <memory>
#include <new>
#include <cstdio>
#include <string>
#include <vector>

namespace {

PyObject* error_type = nullptr;         // ringpack.Error, a ValueError
PyObject* too_large_type = nullptr;     // ringpack.StreamTooLarge
PyObject* malformed_type = nullptr;     // ringpack.MalformedStream

// A buffer held for the length of a call, released however it ends.
class HeldBuffer {
public:
    HeldBuffer() = default;
    ~HeldBuffer() {
        if (held_) PyBuffer_Release(&view_);
    }
    HeldBuffer(const HeldBuffer&) = delete;
    HeldBuffer& operator=(const HeldBuffer&) = delete;

    Py_buffer* view() { return &view_; }
    void hold() { held_ = true; }
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_.buf); }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// "y*": any object with the buffer protocol, contiguous, not copied.
bool take_buffer(PyObject* object, HeldBuffer& buffer) {
    if (PyObject_GetBuffer(object, buffer.view(), PyBUF_SIMPLE) != 0) return false;
    buffer.hold();
    return true;
}

std::string offset_text(std::uint64_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%" PRIX64 " (%" PRIu64 ")", offset, offset);
    return text;
}

PyObject* fail(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    return nullptr;
}

// The status of a call the caller's arguments could not have made fail.
PyObject* fail_with_status(int status) {
    if (status == RP_ERROR_NO_MEMORY) return PyErr_NoMemory();
    if (status == RP_ERROR_MALFORMED || status == RP_ERROR_TRUNCATED) return fail(malformed_type, rp_status_text(status));
    return fail(error_type, rp_status_text(status));
}

// A new bytes object of `size` bytes to fill in place, and its start.
PyObject* new_bytes(std::size_t size, std::uint8_t*& start) {
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (bytes != nullptr) start = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes));
    return bytes;
}

PyObject* stream_too_large(const std::string& message, std::uint64_t needed) {
    PyObject* error = PyObject_CallFunction(too_large_type, "s", message.c_str());
    if (error == nullptr) return nullptr;
    PyObject* value = needed ? PyLong_FromUnsignedLongLong(needed) : Py_NewRef(Py_None);
    if (value != nullptr) PyObject_SetAttrString(error, "needed", value);
    Py_XDECREF(value);
    PyErr_SetObject(too_large_type, error);
    Py_DECREF(error);
    return nullptr;
}

// pack(data, smallest, max_size) -> bytes
PyObject* pack(PyObject*, PyObject* args) {
    PyObject* object = nullptr;
    int smallest = 0;
    unsigned long long max_size = 0;
    if (!PyArg_ParseTuple(args, "OpK", &object, &smallest, &max_size)) return nullptr;
    HeldBuffer data;
    if (!take_buffer(object, data)) return nullptr;
    if (data.size() > RP_MAX_SRC_SIZE) {
        return fail(error_type, "the data has " + std::to_string(data.size()) + " bytes; " +
                                    std::to_string(RP_MAX_SRC_SIZE) + " at the most");
    }
    const std::size_t bound = rp_pack_bound(data.size());
    const std::size_t capacity = max_size < bound ? static_cast<std::size_t>(max_size) : bound;
    if (data.size() > rp_max_src_size(capacity)) {
        return stream_too_large(std::to_string(data.size()) + " bytes cannot fit a stream of max_size " +
                                    std::to_string(max_size) + " bytes, which holds " +
                                    std::to_string(rp_max_src_size(capacity)) + " at the most",
                                0);
    }
    const rp_mode mode = smallest ? RP_SMALLEST : RP_GREEDY;
    // The stream goes to memory taken and touched without the GIL, so that
    // threads packing at once do not wait on each other for it; only the
    // stream's own bytes are then copied into the bytes object.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t size = 0;
    int status = RP_ERROR_NO_MEMORY;
    Py_BEGIN_ALLOW_THREADS
    buffer.reset(new (std::nothrow) std::uint8_t[capacity > 0 ? capacity : 1]);
    if (buffer) status = rp_pack(data.data(), data.size(), buffer.get(), capacity, &size, mode);
    Py_END_ALLOW_THREADS
    if (status == RP_ERROR_DST_TOO_SMALL) {
        std::vector<std::uint8_t> whole(bound);
        Py_BEGIN_ALLOW_THREADS
        status = rp_pack(data.data(), data.size(), whole.data(), whole.size(), &size, mode);
        Py_END_ALLOW_THREADS
        if (status != RP_OK) return fail_with_status(status);
        return stream_too_large("the stream needs " + std::to_string(size) + " bytes, more than max_size " +
                                    std::to_string(max_size),
                                size);
    }
    if (status != RP_OK) return fail_with_status(status);
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(buffer.get()), static_cast<Py_ssize_t>(size));
}

// unpack(stream) -> bytes, as ringunpack reads: the stream ends where the data does.
PyObject* unpack(PyObject*, PyObject* args) {
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O", &object)) return nullptr;
    HeldBuffer stream;
    if (!take_buffer(object, stream)) return nullptr;
    std::size_t size = 0;
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_unpacked_size(stream.data(), stream.size(), &size);
    Py_END_ALLOW_THREADS
    if (status != RP_OK) return fail_with_status(status);
    std::uint8_t* start = nullptr;
    PyObject* bytes = new_bytes(size, start);
    if (bytes == nullptr) return nullptr;
    Py_BEGIN_ALLOW_THREADS
    status = rp_unpack(stream.data(), stream.size(), start, size, &size);
    Py_END_ALLOW_THREADS
    if (status != RP_OK) {
        Py_DECREF(bytes);
        return fail_with_status(status);
    }
    return bytes;
}

// Why the sized stream at `at` is not one: its header is cut off, its
// bytes run out first, or its last item runs past the size.
PyObject* malformed(const HeldBuffer& image, std::size_t at, std::uint64_t size) {
    const std::string where = "the stream at " + offset_text(at);
    rp_stream_info whole{};
    rp_inspect(image.data() + at, image.size() - at, &whole);
    if (image.size() - at < RP_HEADER_LENGTH) return fail(malformed_type, where + " runs out within its header");
    if (whole.decoded_size >= size) {
        return fail(malformed_type, where + " does not end at " + std::to_string(size) + " bytes: its last item runs past them");
    }
    return fail(malformed_type, where + " runs out after " + std::to_string(image.size() - at) + " bytes, with " +
                                    std::to_string(whole.decoded_size) + " of its " + std::to_string(size) +
                                    " bytes decoded");
}

// The sized stream at `at` (size -1: its header's), described; false with
// the exception set when there is none.
bool inspect_at(const HeldBuffer& image, unsigned long long at, long long size, rp_stream_info& info) {
    if (at > image.size()) {
        fail(error_type, "offset " + offset_text(at) + " lies past the end of the data (" + std::to_string(image.size()) +
                             " bytes)");
        return false;
    }
    const auto offset = static_cast<std::size_t>(at);
    const std::size_t wanted = size < 0 ? RP_SIZE_FROM_HEADER : static_cast<std::size_t>(size);
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_inspect_sized(image.data() + offset, image.size() - offset, wanted, &info);
    Py_END_ALLOW_THREADS
    if (status == RP_ERROR_MALFORMED || status == RP_ERROR_TRUNCATED) {
        rp_stream_info header{};
        rp_inspect(image.data() + offset, image.size() - offset, &header);
        malformed(image, offset, size < 0 ? header.header_size : static_cast<std::uint64_t>(size));
        return false;
    }
    if (status != RP_OK) {
        fail_with_status(status);
        return false;
    }
    return true;
}

// The arguments (image, at, size) of the sized calls, and the stream they
// name, described; false with the exception set.
bool take_sized_stream(PyObject* args, HeldBuffer& image, unsigned long long& at, rp_stream_info& info) {
    PyObject* object = nullptr;
    long long size = -1;
    return PyArg_ParseTuple(args, "OKL", &object, &at, &size) && take_buffer(object, image) &&
           inspect_at(image, at, size, info);
}

// unpack_sized(image, at, size) -> bytes
PyObject* unpack_sized(PyObject*, PyObject* args) {
    HeldBuffer image;
    unsigned long long at = 0;
    rp_stream_info info{};
    if (!take_sized_stream(args, image, at, info)) return nullptr;
    std::uint8_t* start = nullptr;
    PyObject* bytes = new_bytes(static_cast<std::size_t>(info.decoded_size), start);
    if (bytes == nullptr) return nullptr;
    const auto offset = static_cast<std::size_t>(at);
    std::size_t produced = 0, stream_size = 0;
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_unpack_sized(image.data() + offset, image.size() - offset, static_cast<std::size_t>(info.decoded_size),
                             start, static_cast<std::size_t>(info.decoded_size), &produced, &stream_size);
    Py_END_ALLOW_THREADS
    if (status != RP_OK) {
        Py_DECREF(bytes);
        return fail_with_status(status);
    }
    return bytes;
}

PyObject* info_tuple(const rp_stream_info& info) {
    return Py_BuildValue("(KKKKKKKOO)", static_cast<unsigned long long>(info.stream_size),
                         static_cast<unsigned long long>(info.header_size),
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
    if (!take_buffer(object, stream)) return nullptr;
    rp_stream_info info{};
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_inspect(stream.data(), stream.size(), &info);
    Py_END_ALLOW_THREADS
    if (status != RP_OK) return fail_with_status(status);
    return info_tuple(info);
}

// inspect_sized(image, at, size) -> tuple
PyObject* inspect_sized(PyObject*, PyObject* args) {
    HeldBuffer image;
    unsigned long long at = 0;
    rp_stream_info info{};
    if (!take_sized_stream(args, image, at, info)) return nullptr;
    return info_tuple(info);
}

int collect(void* context, const rp_candidate* candidate) {
    static_cast<std::vector<rp_candidate>*>(context)->push_back(*candidate);
    return 0;
}

// scan(image, least_evidence, least_decoded_size, nested) -> list of tuples
PyObject* scan(PyObject*, PyObject* args) {
    PyObject* object = nullptr;
    int least_evidence = RP_EVIDENCE_SMALLEST;
    unsigned long long least_decoded_size = RP_SCAN_LEAST_DECODED_SIZE;
    int nested = 0;
    if (!PyArg_ParseTuple(args, "OiKp", &object, &least_evidence, &least_decoded_size, &nested)) return nullptr;
    HeldBuffer image;
    if (!take_buffer(object, image)) return nullptr;
    rp_scan_options options{};
    options.least_evidence = least_evidence;
    options.least_decoded_size = least_decoded_size;
    options.nested = nested;
    std::vector<rp_candidate> found;
    int status = RP_OK;
    Py_BEGIN_ALLOW_THREADS
    status = rp_scan(image.data(), image.size(), &options, collect, &found);
    Py_END_ALLOW_THREADS
    if (status != RP_OK) return fail_with_status(status);
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(found.size()));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < found.size(); ++i) {
        PyObject* item = Py_BuildValue("(KKKi)", static_cast<unsigned long long>(found[i].offset),
                                       static_cast<unsigned long long>(found[i].stream_size),
                                       static_cast<unsigned long long>(found[i].decoded_size), found[i].evidence);
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

PyMethodDef METHODS[] = {
    {"pack", pack, METH_VARARGS, "pack(data, smallest, max_size) -> bytes"},
    {"unpack", unpack, METH_VARARGS, "unpack(stream) -> bytes"},
    {"unpack_sized", unpack_sized, METH_VARARGS, "unpack_sized(image, at, size or -1) -> bytes"},
    {"inspect", inspect, METH_VARARGS, "inspect(stream) -> tuple"},
    {"inspect_sized", inspect_sized, METH_VARARGS, "inspect_sized(image, at, size or -1) -> tuple"},
    {"scan", scan, METH_VARARGS, "scan(image, least_evidence, least_decoded_size, nested) -> list"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef MODULE = {PyModuleDef_HEAD_INIT, "ringpack._ringpack",
                      "The ringpack C library for Python; use the ringpack package.", -1, METHODS,
                      nullptr, nullptr, nullptr, nullptr};

bool add_type(PyObject* module, const char* name, PyObject*& type, PyObject* base, const char* doc) {
    const std::string qualified = std::string("ringpack.") + name;
    type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
    return type != nullptr && PyModule_AddObjectRef(module, name, type) == 0;
}

}  // namespace

PyMODINIT_FUNC PyInit__ringpack(void) {
    PyObject* module = PyModule_Create(&MODULE);
    if (module == nullptr) return nullptr;
    if (!add_type(module, "Error", error_type, PyExc_ValueError, "A ringpack call could not be done as asked.") ||
        !add_type(module, "StreamTooLarge", too_large_type, error_type,
                  "The stream would exceed max_size; the message says what it needs, and `needed` holds it "
                  "where it is known.") ||
        !add_type(module, "MalformedStream", malformed_type, error_type,
                  "The bytes are not the stream they must be: they run out before its size, or an item runs past it.") ||
        PyModule_AddStringConstant(module, "version", rp_version()) != 0 ||
        PyModule_AddIntConstant(module, "CLASSIC_CAPACITY", RP_CLASSIC_CAPACITY) != 0 ||
        PyModule_AddIntConstant(module, "SCAN_LEAST_DECODED_SIZE", RP_SCAN_LEAST_DECODED_SIZE) != 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
