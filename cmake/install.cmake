# What `cmake --install` puts in place: the library with its header, a CMake
# package (find_package(ringpack CONFIG)) and a pkg-config file, the
# programs and their manual pages; on Linux also ringtool's bash completion
# and the license, on Windows the documents as text. cmake/package.cmake
# makes archives of the same files, debian/ Debian's packages.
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

# A static library needs the C++ runtime on every link, so `pkg-config
# --libs` names it there; a shared one carries it, and names it for --static
# only.
list(TRANSFORM ringpack_cxx_runtime PREPEND "-l" OUTPUT_VARIABLE runtime_flags)
string(JOIN " " runtime_flags ${runtime_flags})
if(BUILD_SHARED_LIBS)
  set(pc_libs "")
  set(pc_libs_private "${runtime_flags}")
else()
  set(pc_libs " ${runtime_flags}")
  set(pc_libs_private "")
endif()
if(WIN32)
  # Relocatable: the prefix is found from the file's own place, wherever
  # the zip is unpacked.
  file(RELATIVE_PATH pc_prefix_from_pcfiledir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  set(pc_prefix "\${pcfiledir}/${pc_prefix_from_pcfiledir}")
  configure_file(cmake/ringpack.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ringpack.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ringpack.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
else()
  # The prefix installed to, filled in at install time (--prefix, or /usr
  # in the Debian package), so that pkg-config leaves out the flags that
  # name the system's own folders.
  set(pc_prefix "@pc_install_prefix@")
  configure_file(cmake/ringpack.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ringpack.pc.in @ONLY)
  install(CODE "set(ringpack_pc_template [[${CMAKE_CURRENT_BINARY_DIR}/ringpack.pc.in]])
set(ringpack_pc_dir [[${CMAKE_INSTALL_LIBDIR}/pkgconfig]])")
  install(SCRIPT cmake/install_pkgconfig.cmake)
endif()

install(TARGETS ringpack ringunpack ringtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages as installed: man/*.1 with the project's version on
# their .TH line, the header's version being the only one.
set(manual_pages ringpack ringunpack ringtool)
set(generated_pages "")
foreach(page IN LISTS manual_pages)
  configure_file(man/${page}.1 ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  list(APPEND generated_pages ${PROJECT_BINARY_DIR}/man/${page}.1)
endforeach()

if(NOT WIN32)
  # Compressed, as Debian installs every manual page; man reads them as they are.
  find_program(RINGPACK_GZIP gzip REQUIRED)
  set(compressed_pages "")
  foreach(page IN LISTS generated_pages)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${RINGPACK_GZIP} -9 --no-name --keep --force ${page}
      DEPENDS ${page})
    list(APPEND compressed_pages ${page}.gz)
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})
  install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # Found by bash-completion under any prefix it searches (XDG_DATA_DIRS).
  install(FILES completion/ringtool.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ringtool)

  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  # Windows has no man: the pages as plain text, with the README, the
  # documents and the license, in the zip that `cpack` makes.
  find_program(RINGPACK_GROFF groff REQUIRED)
  set(text_pages "")
  foreach(page IN LISTS manual_pages)
    set(text ${CMAKE_CURRENT_BINARY_DIR}/doc/${page}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${RINGPACK_GROFF} -DPAGE=${PROJECT_BINARY_DIR}/man/${page}.1
              -DTEXT=${text} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual_as_text.cmake
      DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1 cmake/manual_as_text.cmake)
    list(APPEND text_pages ${text})
  endforeach()
  add_custom_target(manual_pages_as_text ALL DEPENDS ${text_pages})
  install(FILES ${text_pages} README.md docs/format.md docs/design.md DESTINATION doc)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
endif()
