# What `cmake --install` puts in place: the library with its header, a CMake
# package (find_package(ringpack CONFIG)) and a pkg-config file, the
# programs and their manual pages.
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ringpack)

install(TARGETS ${ringpack_library_targets} EXPORT ringpackTargets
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

# Relocatable: the prefix is found from the file's own place. A static
# library needs the C++ runtime on every link, so `pkg-config --libs` names
# it there; a shared one carries it, and names it for --static only.
file(RELATIVE_PATH pc_prefix_from_pcfiledir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
list(TRANSFORM ringpack_cxx_runtime PREPEND "-l" OUTPUT_VARIABLE runtime_flags)
string(JOIN " " runtime_flags ${runtime_flags})
if(BUILD_SHARED_LIBS)
  set(pc_libs "")
  set(pc_libs_private "${runtime_flags}")
else()
  set(pc_libs " ${runtime_flags}")
  set(pc_libs_private "")
endif()
configure_file(cmake/ringpack.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ringpack.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ringpack.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS ringpack ringunpack ringtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(manual_pages ringpack ringunpack ringtool)
if(NOT WIN32)
  list(TRANSFORM manual_pages REPLACE "(.+)" "man/\\1.1" OUTPUT_VARIABLE page_files)
  install(FILES ${page_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  # Windows has no man: the pages as plain text, with the README and the
  # documents, in doc/ of the zip that `cpack` makes.
  find_program(RINGPACK_GROFF groff REQUIRED)
  set(text_pages "")
  foreach(page IN LISTS manual_pages)
    set(text ${CMAKE_CURRENT_BINARY_DIR}/doc/${page}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${RINGPACK_GROFF} -DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1
              -DTEXT=${text} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual_as_text.cmake
      DEPENDS man/${page}.1 cmake/manual_as_text.cmake)
    list(APPEND text_pages ${text})
  endforeach()
  add_custom_target(manual_pages_as_text ALL DEPENDS ${text_pages})
  install(FILES ${text_pages} README.md docs/format.md docs/design.md DESTINATION doc)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ringpack-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
