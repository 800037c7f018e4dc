# Runs ringpack and ringunpack on a fresh copy of the sample and checks that
# the round trip gives back the same bytes.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY "${SAMPLE}" DESTINATION "${WORK_DIR}")
get_filename_component(name "${SAMPLE}" NAME)
string(REGEX REPLACE "....$" "" stem "${name}")

execute_process(COMMAND "${RINGPACK}" "${name}" WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ringpack ${name} failed with status ${status}")
endif()
execute_process(COMMAND "${RINGUNPACK}" "${stem}_c.bin" WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE trace)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ringunpack ${stem}_c.bin failed with status ${status}")
endif()

file(SIZE "${WORK_DIR}/${name}" original_size)
file(SIZE "${WORK_DIR}/${stem}_c.bin" packed_size)
string(REGEX MATCHALL "\n[0-9A-F]+ [0-9A-F]+ [0-9]+" references "${trace}")
list(LENGTH references reference_count)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${name}" "${stem}_c_d.smc"
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "round trip FAILED: ${stem}_c_d.smc differs from ${name}")
endif()
message("ringpack:   ${name} (${original_size} bytes) -> ${stem}_c.bin (${packed_size} bytes)")
message("ringunpack: ${stem}_c.bin -> ${stem}_c_d.smc, ${reference_count} back-references traced")
message("round trip OK: ${stem}_c_d.smc is identical to ${name} (files in ${WORK_DIR})")
