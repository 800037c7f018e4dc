# What `cmake --install` puts in place: the library with its header, a CMake
# package (find_package(ringpack CONFIG)) and a pkg-config file, the
# programs and their manual pages.
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ringpack)

install(TARGETS ringpack_library EXPORT ringpackTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/ringpack.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ringpackTargets NAMESPACE ringpack:: DESTINATION ${package_dir})

configure_package_config_file(cmake/ringpackConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/ringpackConfig.cmake
  INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ringpackConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ringpackConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/ringpackConfigVersion.cmake
  DESTINATION ${package_dir})

# Relocatable: the prefix is found from the file's own place.
file(RELATIVE_PATH pc_prefix_from_pcfiledir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/ringpack.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ringpack.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ringpack.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS ringpack ringunpack ringtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/ringpack.1 man/ringunpack.1 man/ringtool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
