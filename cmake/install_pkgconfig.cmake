# Install step: writes ringpack.pc with the prefix being installed to.
# Set before it: ringpack_pc_template (made by configure_file, with
# @pc_install_prefix@ left in it) and ringpack_pc_dir (under the prefix).
# Into an archive that cpack makes (its staging folder), the prefix is found
# from the file's own place instead, wherever the archive is unpacked.
get_filename_component(pc_install_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(pc_file "$ENV{DESTDIR}${pc_install_prefix}/${ringpack_pc_dir}/ringpack.pc")
if(pc_install_prefix MATCHES "/_CPack_Packages/")
  file(RELATIVE_PATH pc_up "${pc_install_prefix}/${ringpack_pc_dir}" "${pc_install_prefix}")
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(pc_install_prefix "\${pcfiledir}/${pc_up}")
endif()
message(STATUS "Installing: ${pc_file}")
configure_file("${ringpack_pc_template}" "${pc_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
