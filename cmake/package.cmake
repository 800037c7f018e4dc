# What `cpack` makes in the build folder from what cmake/install.cmake
# installs, for users without a package manager that has ringpack: on
# Windows the zip (ringpack-VERSION-win64.zip), on Linux an archive
# (ringpack-VERSION-linux-ARCH.tar.gz) whose programs, linked statically,
# run on any distribution. Debian's packages are made from debian/ by
# dpkg-buildpackage, the distribution's way.
set(CPACK_PACKAGE_NAME ringpack)
set(CPACK_PACKAGE_VENDOR "The ringpack authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LZSS codec and tools for a 2048-byte history ring format")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ringpack-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR} system)
  set(CPACK_PACKAGE_FILE_NAME ringpack-${PROJECT_VERSION}-${system})
endif()
include(CPack)
