# Renders a manual page as plain text, without the overstrikes and escape
# sequences a terminal would show as bold and underline.
#   cmake -DGROFF=... -DPAGE=page.1 -DTEXT=page.txt -P manual_as_text.cmake
get_filename_component(directory "${TEXT}" DIRECTORY)
file(MAKE_DIRECTORY "${directory}")
execute_process(COMMAND "${GROFF}" -man -Tutf8 -P-cbou "${PAGE}" OUTPUT_FILE "${TEXT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
