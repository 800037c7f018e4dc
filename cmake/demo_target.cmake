# The quick start's demo: the programs on a copy of the bundled sample, with
# byte-for-byte comparisons (cmake/demo_script.cmake).
add_custom_target(demo
  COMMAND ${CMAKE_COMMAND} -DRINGPACK=$<TARGET_FILE:ringpack>
          -DRINGUNPACK=$<TARGET_FILE:ringunpack> -DRINGTOOL=$<TARGET_FILE:ringtool>
          -DSAMPLE=${PROJECT_SOURCE_DIR}/samples/town.bin -DIMAGE=${PROJECT_SOURCE_DIR}/samples/image.bin
          -DWORK_DIR=${PROJECT_BINARY_DIR}/demo
          -P ${PROJECT_SOURCE_DIR}/cmake/demo_script.cmake
  DEPENDS ringpack ringunpack ringtool
  USES_TERMINAL)
