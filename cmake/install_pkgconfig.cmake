# Install step: writes ringpack.pc with the prefix being installed to.
# Set before it: ringpack_pc_template (made by configure_file, with
# @pc_install_prefix@ left in it) and ringpack_pc_dir (under the prefix).
get_filename_component(pc_install_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(pc_file "$ENV{DESTDIR}${pc_install_prefix}/${ringpack_pc_dir}/ringpack.pc")
message(STATUS "Installing: ${pc_file}")
configure_file("${ringpack_pc_template}" "${pc_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
