# GoogleTest for the test suite: Debian's libgtest-dev, or its sources under
# /usr/src/googletest (package googletest) built with a cross compiler. Sets
# ringpack_have_googletest; where it is missing, says so and leaves the test
# suite out, so that everything else still builds.
set(ringpack_have_googletest OFF)
if(CMAKE_CROSSCOMPILING AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(BUILD_SHARED_LIBS_saved ${BUILD_SHARED_LIBS})
  set(BUILD_SHARED_LIBS OFF)  # static, like everything the tests link
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(BUILD_SHARED_LIBS ${BUILD_SHARED_LIBS_saved})
  set(ringpack_have_googletest ON)
elseif(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
  set(ringpack_have_googletest ${GTest_FOUND})
endif()
if(NOT ringpack_have_googletest)
  message(WARNING "GoogleTest was not found (Debian: libgtest-dev, or googletest when cross-building), so the test "
                  "suite is not built; the library, the programs and the demo are. -DBUILD_TESTING=OFF skips the "
                  "test suite without this warning.")
endif()
