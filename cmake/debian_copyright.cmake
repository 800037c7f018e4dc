# LICENSE in Debian's machine-readable copyright format, so the package
# carries the license from its one source. Debian calls the MIT license's
# text "Expat" ("MIT" names several texts there).
#   ringpack_debian_copyright(LICENSE_FILE OUTPUT_FILE)
function(ringpack_debian_copyright license_file output_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license_file})
  file(STRINGS ${license_file} lines)
  set(holders "")
  set(text "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Copyright \\([cC]\\) (.+)$")
      set(holders "${CMAKE_MATCH_1}")
    elseif(holders AND line STREQUAL "")
      string(APPEND text " .\n")  # an empty line of the text, in that format
    elseif(holders)
      string(APPEND text " ${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "^ \\.\n" "" text "${text}")  # the gap after the copyright line
  if(NOT holders OR NOT text)
    message(FATAL_ERROR "${license_file} has no 'Copyright (c) ...' line followed by the license text")
  endif()
  file(WRITE ${output_file}
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holders}\n"
    "License: Expat\n"
    "\n"
    "License: Expat\n"
    "${text}")
endfunction()
