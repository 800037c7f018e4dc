# The Python package as it is shipped, made and installed offline with
# Debian's tools, away from the checkout:
#   STEP=sdist  the sdist, made from a copy of the sources; it must hold the
#               codec and the license, and install into a fresh virtual
#               environment from the archive alone (pip builds it in a
#               folder of its own), and the package then works;
#   STEP=wheel  the wheel, built from that sdist; it must hold the license,
#               the types and no sources, carry a platform tag its module's
#               needs allow (check_wheel_tag.py), and install into another
#               fresh virtual environment.
# Each passes `twine check --strict` (the package index's own check of its
# metadata and description) where TWINE names twine.
#   cmake -DPYTHON=... -DSOURCE_DIR=... -DWORK_DIR=... -DSTEP=sdist|wheel [-DTWINE=twine] -P package_artifacts.cmake
set(pip_offline --no-index --no-cache-dir --no-build-isolation --quiet)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}\n${output}\n${errors}")
  endif()
endfunction()

function(fresh_environment folder)
  file(REMOVE_RECURSE "${folder}")
  run(${PYTHON} -m venv --system-site-packages "${folder}")
endfunction()

function(expect_files root)
  foreach(name IN LISTS ARGN)
    if(NOT EXISTS "${root}/${name}")
      message(FATAL_ERROR "${root} lacks ${name}")
    endif()
  endforeach()
endfunction()

function(expect_text file text)
  file(READ "${file}" content)
  string(FIND "${content}" "${text}" where)
  if(where EQUAL -1)
    message(FATAL_ERROR "${file} does not say '${text}'")
  endif()
endfunction()

function(index_check artifact)
  if(TWINE)
    run(${TWINE} check --strict "${artifact}")
  endif()
endfunction()

function(report artifact)
  file(SIZE "${artifact}" size)
  get_filename_component(name "${artifact}" NAME)
  message("${name}: ${size} bytes")
endfunction()

# The one file the glob finds, in `result`.
function(only_file result pattern)
  file(GLOB found "${pattern}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one ${pattern}, found: ${found}")
  endif()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

if(STEP STREQUAL "sdist")
  file(REMOVE_RECURSE "${WORK_DIR}")
  foreach(item include lib python LICENSE)
    file(COPY "${SOURCE_DIR}/${item}" DESTINATION "${WORK_DIR}/source"
         PATTERN "build" EXCLUDE PATTERN "*.egg-info" EXCLUDE PATTERN "__pycache__" EXCLUDE)
  endforeach()
  # The build backend's own hook, as any PEP 517 front end calls it.
  execute_process(COMMAND ${PYTHON} -c "import sys; from setuptools import build_meta; build_meta.build_sdist(sys.argv[1])"
                          "${WORK_DIR}/dist"
                  WORKING_DIRECTORY "${WORK_DIR}/source/python" RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the sdist was not made:\n${errors}")
  endif()
  only_file(sdist "${WORK_DIR}/dist/ringpack-*.tar.gz")
  file(ARCHIVE_EXTRACT INPUT "${sdist}" DESTINATION "${WORK_DIR}/sdist-contents")
  only_file(top "${WORK_DIR}/sdist-contents/ringpack-*")
  expect_files("${top}" LICENSE PKG-INFO setup.py pyproject.toml wheel_platform.py codec/include/ringpack.h codec/lib/c_api.cpp
               codec/lib/format.hpp src/ringpack/_ringpack.cpp src/ringpack/_ringpack.pyi src/ringpack/py.typed)
  expect_text("${top}/PKG-INFO" "License: MIT")
  expect_text("${top}/PKG-INFO" "Project-URL: Source, ")
  expect_text("${top}/PKG-INFO" "Author-email: ")
  expect_text("${top}/LICENSE" "MIT License")
  index_check("${sdist}")

  fresh_environment("${WORK_DIR}/venv-sdist")
  run("${WORK_DIR}/venv-sdist/bin/pip" install ${pip_offline} "${sdist}")
  run("${WORK_DIR}/venv-sdist/bin/python" -c
      "import ringpack, sys; data = b'abcabc' * 500; assert ringpack.unpack(ringpack.pack(data)) == data; \
assert ringpack.__file__.startswith(sys.prefix), ringpack.__file__"
      WORKING_DIRECTORY "${WORK_DIR}")
  report("${sdist}")
elseif(STEP STREQUAL "wheel")
  only_file(sdist "${WORK_DIR}/dist/ringpack-*.tar.gz")
  file(REMOVE_RECURSE "${WORK_DIR}/wheels" "${WORK_DIR}/wheel-contents")
  run("${WORK_DIR}/venv-sdist/bin/pip" wheel ${pip_offline} --no-deps --wheel-dir "${WORK_DIR}/wheels" "${sdist}")
  only_file(wheel "${WORK_DIR}/wheels/ringpack-*.whl")
  file(ARCHIVE_EXTRACT INPUT "${wheel}" DESTINATION "${WORK_DIR}/wheel-contents")
  only_file(dist_info "${WORK_DIR}/wheel-contents/ringpack-*.dist-info")
  expect_files("${WORK_DIR}/wheel-contents" ringpack/__init__.py ringpack/_ringpack.pyi ringpack/py.typed)
  expect_files("${dist_info}" LICENSE METADATA)
  expect_text("${dist_info}/METADATA" "License: MIT")
  file(GLOB_RECURSE sources "${WORK_DIR}/wheel-contents/*.cpp" "${WORK_DIR}/wheel-contents/*.hpp")
  if(sources)
    message(FATAL_ERROR "the wheel carries sources: ${sources}")
  endif()
  run(${PYTHON} "${CMAKE_CURRENT_LIST_DIR}/check_wheel_tag.py" "${wheel}" "${WORK_DIR}/wheel-contents" "${SOURCE_DIR}")
  index_check("${wheel}")

  fresh_environment("${WORK_DIR}/venv-wheel")
  run("${WORK_DIR}/venv-wheel/bin/pip" install ${pip_offline} "${wheel}")
  report("${wheel}")
else()
  message(FATAL_ERROR "STEP must be sdist or wheel")
endif()
