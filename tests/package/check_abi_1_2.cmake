# Fails unless the shared library still exports every function of 1.2, so
# that programs linked against 1.2 (or 1.1, whose functions 1.2 kept) load.
#   cmake -DNM=... -DLIBRARY=... -P check_abi_1_2.cmake
cmake_minimum_required(VERSION 3.20)
set(abi_1_2
  rp_evidence_by_name rp_evidence_by_rank rp_evidence_name rp_inspect rp_inspect_sized rp_make_patch
  rp_max_src_size rp_pack rp_pack_bound rp_pack_progress rp_pack_to_fit rp_packer_free rp_packer_new
  rp_packer_pack rp_packer_pack_to_fit rp_packer_set_progress rp_scan rp_sized_stream_failure rp_status_name
  rp_status_text rp_unpack rp_unpack_sized rp_unpacked_size rp_unpacker_feed rp_unpacker_free rp_unpacker_new
  rp_version)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} RESULT_VARIABLE status OUTPUT_VARIABLE symbols)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
set(missing "")
foreach(name IN LISTS abi_1_2)
  if(NOT name IN_LIST exported)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "functions of 1.2 no longer exported: ${missing}")
endif()
list(LENGTH abi_1_2 count)
message("all ${count} functions of 1.2 exported")
