# What `cpack` makes in the build folder from what cmake/install.cmake
# installs: on Windows the zip (ringpack-VERSION-win64.zip), on Linux the
# Debian package (ringpack_VERSION_ARCH.deb), both of the project's version.
# CPack rather than a debian/ directory for dpkg-buildpackage: the install
# rules, the version and the license are stated once in this build, and a
# debian/ directory would state them again (its changelog the version).
set(CPACK_PACKAGE_NAME ringpack)
set(CPACK_PACKAGE_VENDOR "The ringpack authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LZSS codec and tools for a 2048-byte history ring format")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ringpack-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(RINGPACK_DEB_MAINTAINER "The ringpack authors" CACHE STRING "The Debian package's Maintainer field")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RINGPACK_DEB_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # CPack puts the summary above it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Compression for small targets whose decoder is fixed: a 2-byte size
header, then blocks of one flag byte and up to eight items, each a literal
byte or a 2-byte back-reference into a 2048-byte history ring.

This package holds ringtool (pack, unpack, inspect and scan streams, put
an edited stream back into an image), the classic ringpack and ringunpack,
their manual pages, a bash completion for ringtool, and the C library
libringpack with its header, CMake package and pkg-config file.")
  # The programs are linked statically; the library needs the C and C++
  # runtimes, which dpkg-shlibdeps names. CPack adds the ldconfig calls.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # Checks, when cpack runs, what CPack would otherwise skip in silence.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_checks.cmake)
endif()
include(CPack)
