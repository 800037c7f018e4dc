# The quick start's demo: on a fresh copy of the sample, the classic pair's
# round trip, then ringtool's greedy and smallest streams and their round
# trips, each result compared byte for byte.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY "${SAMPLE}" DESTINATION "${WORK_DIR}")
get_filename_component(name "${SAMPLE}" NAME)
string(REGEX REPLACE "....$" "" stem "${name}")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed with status ${status}\n${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

function(require_same first second)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${first}" "${second}"
                  WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "FAILED: ${second} differs from ${first}")
  endif()
endfunction()

function(size_of file variable)
  file(SIZE "${WORK_DIR}/${file}" size)
  set(${variable} ${size} PARENT_SCOPE)
endfunction()

run("${RINGPACK}" "${name}")
run("${RINGUNPACK}" "${stem}_c.bin")
string(REGEX MATCHALL "\n[0-9A-F]+ [0-9A-F]+ [0-9]+" references "${output}")
list(LENGTH references reference_count)
require_same("${name}" "${stem}_c_d.smc")

run("${RINGTOOL}" pack "${name}")
require_same("${stem}_c.bin" "${name}.rpk")
run("${RINGTOOL}" pack --smallest -o "${stem}.smallest.rpk" "${name}")
run("${RINGTOOL}" unpack -o "${stem}.back" "${stem}.smallest.rpk")
require_same("${name}" "${stem}.back")
run("${RINGTOOL}" info "${stem}.smallest.rpk")
set(info "${output}")

# The image round trip on the bundled sample image: find its streams, take
# them out, and put the first one back; the image comes out as it was.
file(COPY "${IMAGE}" DESTINATION "${WORK_DIR}")
run("${RINGTOOL}" scan -q --extract parts image.bin)
string(REGEX MATCHALL "0x[0-9A-F]+ \\(" streams "${output}")
list(LENGTH streams stream_count)
list(GET streams 0 first)
string(REGEX REPLACE " \\($" "" first "${first}")
run("${RINGTOOL}" insert --at "${first}" -o image.again image.bin "parts/${first}")
require_same("image.bin" "image.again")

size_of("${name}" original_size)
size_of("${stem}_c.bin" packed_size)
size_of("${stem}.smallest.rpk" smallest_size)
message("ringpack:   ${name} (${original_size} bytes) -> ${stem}_c.bin (${packed_size} bytes)")
message("ringunpack: ${stem}_c.bin -> ${stem}_c_d.smc, ${reference_count} back-references traced, identical to ${name}")
message("ringtool:   pack gives the same ${packed_size} bytes; --smallest gives ${smallest_size}, which unpacks to ${name} again")
message("ringtool info ${stem}.smallest.rpk:\n${info}")
message("ringtool scan image.bin: ${stream_count} streams found and taken out to parts/; the one at ${first} put back gives the same image")
message("round trips OK (files in ${WORK_DIR})")
