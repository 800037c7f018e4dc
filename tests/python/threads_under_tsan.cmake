# The Python package's threads test under ThreadSanitizer. The extension is
# built with -fsanitize=thread by the compiler Python builds extensions with
# (its CC: Debian's gcc), into a fresh virtual environment, and the test runs
# with that compiler's TSan runtime preloaded, as the interpreter is not
# built with one. GCC's runtime (libtsan.so.2, which g++ brings) runs so;
# clang 14's shared runtime does not: it needs libstdc++, whose start-up
# calls the runtime's __cxa_atexit before the runtime has set itself up, and
# every process crashes at once. Python's own code is not instrumented, so
# only the extension's accesses are checked, and the GIL's locks order them.
#   cmake -DPYTHON=... -DSOURCE_DIR=... -DWORK_DIR=... -P threads_under_tsan.cmake
function(output_of variable)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
  set(${variable} "${output}" PARENT_SCOPE)
endfunction()

output_of(compiler ${PYTHON} -c "print(__import__('sysconfig').get_config_var('CC').split()[0])")
output_of(runtime ${compiler} -print-file-name=libtsan.so)
if(NOT IS_ABSOLUTE "${runtime}" OR NOT EXISTS "${runtime}")
  message(FATAL_ERROR "${compiler} has no ThreadSanitizer runtime (libtsan.so): Debian's g++ brings it (libtsan2)")
endif()

set(ENV{CFLAGS} "-fsanitize=thread")
set(ENV{LDFLAGS} "-fsanitize=thread")
include(${CMAKE_CURRENT_LIST_DIR}/install_package.cmake)

# -s: a report goes to standard error before the process ends, which pytest
# would otherwise keep to itself; any report fails the run (status 66).
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${runtime}
                        ${WORK_DIR}/venv/bin/python -m pytest -q -s -p no:cacheprovider -k threads
                        ${SOURCE_DIR}/python/tests
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the threads test under ThreadSanitizer failed (${status}), with ${runtime} preloaded")
endif()
