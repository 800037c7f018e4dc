# Installs the build into a scratch prefix, then builds and runs the C
# consumer against it, through find_package (MODE cmake) or pkg-config
# (MODE pkg-config).
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DLIBDIR=... -DC_COMPILER=... -DMODE=... -P check_package.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(source_dir ${CMAKE_CURRENT_LIST_DIR})
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

if(MODE STREQUAL "cmake")
  run(${CMAKE_COMMAND} -S ${source_dir} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_C_COMPILER=${C_COMPILER})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  run(${WORK_DIR}/build/consumer)
elseif(MODE STREQUAL "pkg-config")
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig pkg-config --cflags --libs ringpack)
  separate_arguments(flags UNIX_COMMAND "${output}")
  run(${C_COMPILER} ${source_dir}/consumer.c ${flags} -o ${WORK_DIR}/consumer)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${WORK_DIR}/consumer)
else()
  message(FATAL_ERROR "MODE must be cmake or pkg-config")
endif()
message("${output}")
