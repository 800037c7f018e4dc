# Fails unless every symbol the shared library exports is an rp_ function.
#   cmake -DNM=... -DLIBRARY=... -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/exported_symbols.cmake)
exported_symbols(api)
foreach(name IN LISTS api)
  if(NOT name MATCHES "^rp_")
    message(FATAL_ERROR "exported but not part of the API: ${name}")
  endif()
endforeach()
list(LENGTH api count)
if(count EQUAL 0)
  message(FATAL_ERROR "no rp_ function exported")
endif()
message("${count} exported, all rp_: ${api}")
