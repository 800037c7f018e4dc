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
  set(errors "${errors}" PARENT_SCOPE)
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

# The image as a project, on the bundled sample image: scan takes its
# streams out with a manifest; rebuilt untouched, it is the image again;
# with the level map's water drained, the edited image (the same as insert
# makes of that one edit) and a BPS patch from the untouched image to it.
file(COPY "${IMAGE}" DESTINATION "${WORK_DIR}")
run("${RINGTOOL}" scan -q --extract parts image.bin)
file(READ "${WORK_DIR}/parts/manifest.json" manifest)
string(JSON stream_count LENGTH "${manifest}" images 0 streams)
run("${RINGTOOL}" rebuild -o image.again parts/manifest.json)
require_same("image.bin" "image.again")

# The level map is the stream that scan found as the smallest.
set(map "")
math(EXPR last "${stream_count} - 1")
foreach(index RANGE ${last})
  string(JSON evidence GET "${manifest}" images 0 streams ${index} evidence)
  if(evidence STREQUAL "smallest")
    string(JSON map GET "${manifest}" images 0 streams ${index} file)
    string(JSON map_offset GET "${manifest}" images 0 streams ${index} offset)
  endif()
endforeach()
if(map STREQUAL "")
  message(FATAL_ERROR "FAILED: scan found no level map in image.bin")
endif()
file(READ "${WORK_DIR}/parts/${map}" level)
string(REGEX MATCH "^[^\n]*\n[^\n]*\n[^\n]*\n" top_rows "${level}")
string(LENGTH "${top_rows}" top_length)
string(SUBSTRING "${level}" ${top_length} -1 other_rows)
string(REPLACE "~" "." top_rows "${top_rows}")
file(WRITE "${WORK_DIR}/parts/${map}" "${top_rows}${other_rows}")
run("${RINGTOOL}" rebuild -o image.edited --patch image.bps parts/manifest.json)
set(rebuilt "${errors}")
string(STRIP "${rebuilt}" rebuilt)
run("${RINGTOOL}" insert --at ${map_offset} -o image.inserted image.bin "parts/${map}")
require_same("image.edited" "image.inserted")
file(SIZE "${WORK_DIR}/image.bps" patch_size)

size_of("${name}" original_size)
size_of("${stem}_c.bin" packed_size)
size_of("${stem}.smallest.rpk" smallest_size)
message("ringpack:   ${name} (${original_size} bytes) -> ${stem}_c.bin (${packed_size} bytes)")
message("ringunpack: ${stem}_c.bin -> ${stem}_c_d.smc, ${reference_count} back-references traced, identical to ${name}")
message("ringtool:   pack gives the same ${packed_size} bytes; --smallest gives ${smallest_size}, which unpacks to ${name} again")
message("ringtool info ${stem}.smallest.rpk:\n${info}")
message("ringtool scan image.bin: ${stream_count} streams taken out to parts/ with parts/manifest.json; rebuilt untouched, the same image")
message("ringtool rebuild, the level map ${map} edited: ${rebuilt}")
message("  image.edited, and image.bps (${patch_size} bytes), a BPS patch from image.bin to it")
message("round trips OK (files in ${WORK_DIR})")
