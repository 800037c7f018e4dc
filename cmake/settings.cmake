# How every target of the project is built: the build modes that apply to
# the whole build (sanitizers, fuzzing, a self-contained Windows build), and
# ringpack_settings(), which each target calls for its language level,
# warnings and link-time optimisation.

if(MINGW)
  # Programs and DLL that run on a plain Windows machine: the compiler's
  # runtime (libgcc, libstdc++, winpthread) linked in, no MinGW DLLs needed.
  add_link_options(-static)
endif()
if(EMSCRIPTEN)
  # WebAssembly's own exceptions (the codec catches a failed allocation and
  # reports RP_ERROR_NO_MEMORY), its vector instructions (the smallest
  # encoder 2 to 2.5 times as fast) and bulk memory copies: in every browser
  # since Safari 16.4 (2023), and in Node from 16.4.
  add_compile_options(-fwasm-exceptions -msimd128 -mbulk-memory)
  add_link_options(-fwasm-exceptions -msimd128 -mbulk-memory)
endif()
# RINGPACK_SANITIZE=thread: ThreadSanitizer instead, which cannot share a
# build with AddressSanitizer; any sanitizer leaves out what its runtime
# cannot run (static programs, the installed package's tests).
if(RINGPACK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(RINGPACK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RINGPACK_FUZZ)
  # Coverage feedback for all code, so the fuzzers see into the codec.
  # Comparison tracing is left out: the format has no magic values to guess.
  add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp)
endif()
# The smallest encoder's plain-array path, which compilers without GNU
# vector types (MSVC) take, forced (see lib/cost_lanes.hpp).
if(RINGPACK_PORTABLE)
  add_compile_definitions(RINGPACK_PORTABLE)
endif()
# The codec's preconditions are checked in Debug builds and where the
# sanitizers and fuzzers run, and cost nothing elsewhere (see lib/checks.hpp).
if(RINGPACK_SANITIZE OR RINGPACK_FUZZ)
  add_compile_definitions(RINGPACK_CHECKS)
else()
  add_compile_definitions($<$<CONFIG:Debug>:RINGPACK_CHECKS>)
endif()

# Link-time optimisation lets the match search inline into the encoder's
# loop across files (about 15% faster on text and code). Sanitizer and
# fuzzing builds keep plain linking, which every clang setup supports.
set(ringpack_ipo OFF)
if(NOT RINGPACK_SANITIZE AND NOT RINGPACK_FUZZ)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT ringpack_ipo LANGUAGES CXX)
endif()

add_library(ringpack_warnings INTERFACE)
target_compile_options(ringpack_warnings INTERFACE -Wall -Wextra -Wpedantic)

function(ringpack_settings target)
  target_compile_features(${target} PRIVATE cxx_std_20 c_std_99)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF C_EXTENSIONS OFF
                                             INTERPROCEDURAL_OPTIMIZATION ${ringpack_ipo})
  target_link_libraries(${target} PRIVATE ringpack_warnings)
endfunction()

# The C++ runtime, as a C program linking the static library needs it: what
# the C++ compiler links beyond what the C compiler does (stdc++ and m with
# GCC's library, c++ with LLVM's).
set(ringpack_cxx_runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_ITEM ringpack_cxx_runtime ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_DUPLICATES ringpack_cxx_runtime)
