# debian/libringpack1.symbols against the shared library: the file must
# list every symbol the library exports and no other, under the library's
# SONAME and package name. On a mismatch it prints the lines to add (with
# the project's version, which brings them) and those to remove.
#   cmake -DNM=... -DLIBRARY=... -DSYMBOLS=debian/libringpack1.symbols -DMAJOR=1 -DVERSION=1.3.0
#         -P check_symbols.cmake
include(${CMAKE_CURRENT_LIST_DIR}/exported_symbols.cmake)
exported_symbols(exported)

file(STRINGS ${SYMBOLS} symbol_lines)
list(POP_FRONT symbol_lines header)
set(expected_header "libringpack.so.${MAJOR} libringpack${MAJOR} #MINVER#")
if(NOT header STREQUAL expected_header)
  message(FATAL_ERROR "${SYMBOLS} starts with '${header}', not '${expected_header}'")
endif()
set(listed "")
foreach(line IN LISTS symbol_lines)
  if(line MATCHES "^\\* [A-Za-z-]+: ")
    continue()  # a field of the file, such as Build-Depends-Package
  endif()
  if(NOT line MATCHES "^ ([A-Za-z_][A-Za-z0-9_]*)@Base [0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "${SYMBOLS}: not a ' NAME@Base VERSION' line: '${line}'")
  endif()
  list(APPEND listed ${CMAKE_MATCH_1})
endforeach()

set(unlisted ${exported})
list(REMOVE_ITEM unlisted ${listed})
set(gone ${listed})
list(REMOVE_ITEM gone ${exported})
set(problems "")
if(unlisted)
  string(APPEND problems "\nexported but not in ${SYMBOLS}; add these lines:")
  foreach(name IN LISTS unlisted)
    string(APPEND problems "\n ${name}@Base ${VERSION}")
  endforeach()
endif()
if(gone)
  list(JOIN gone ", " gone_text)
  string(APPEND problems "\nlisted in ${SYMBOLS} but not exported: ${gone_text} "
                         "(a removed function breaks every program that calls it: the SONAME must change)")
endif()
if(problems)
  message("${problems}")  # unwrapped, so that the lines paste as they are
  message(FATAL_ERROR "${SYMBOLS} disagrees with the library's exports (above)")
endif()
list(LENGTH exported count)
message("${count} symbols exported, all listed in ${SYMBOLS}")
