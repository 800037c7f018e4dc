# The manual pages as installed, through mandoc's checker: any message it
# prints, down to a style note, fails (man-db and the web's renderers read
# what mandoc accepts; a date it cannot parse shows verbatim in the footer).
# Each page's .TH line names the project's version.
#   cmake -DMANDOC=mandoc -DPAGES="a.1;b.1" -DVERSION=1.3.0 -P manual_lint.cmake
cmake_minimum_required(VERSION 3.20)
set(failures "")
foreach(page IN LISTS PAGES)
  execute_process(COMMAND ${MANDOC} -T lint ${page} RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    string(APPEND failures "\n${said}")
  endif()
  file(STRINGS ${page} title REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT title MATCHES " \"ringpack ${VERSION}\" ")
    string(APPEND failures "\n${page}: the .TH line does not name ringpack ${VERSION}: ${title}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "mandoc -T lint:${failures}")
endif()
list(LENGTH PAGES count)
message("${count} manual pages, no message from mandoc -T lint")
