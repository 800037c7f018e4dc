# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE).
# Without dpkg-shlibdeps CPack makes a Debian package that names none of
# the library's dependencies; refuse instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(ringpack_dpkg_shlibdeps dpkg-shlibdeps)
  if(NOT ringpack_dpkg_shlibdeps)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps to name the library's dependencies "
                        "(Debian's dpkg-dev; scripts/setup --all installs it).")
  endif()
endif()
