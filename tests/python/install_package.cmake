# Installs the Python package as its README says, into a fresh virtual
# environment, from a copy of the sources (so the tree stays clean).
#   cmake -DPYTHON=... -DSOURCE_DIR=... -DWORK_DIR=... -P install_package.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(folder include lib python)
  file(COPY "${SOURCE_DIR}/${folder}" DESTINATION "${WORK_DIR}/source"
       PATTERN "build" EXCLUDE PATTERN "*.egg-info" EXCLUDE PATTERN "__pycache__" EXCLUDE)
endforeach()
foreach(step "${PYTHON};-m;venv;--system-site-packages;${WORK_DIR}/venv"
             "${WORK_DIR}/venv/bin/pip;install;--no-build-isolation;--quiet;${WORK_DIR}/source/python")
  execute_process(COMMAND ${step} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${step}\n${output}\n${errors}")
  endif()
endforeach()
message("installed into ${WORK_DIR}/venv")
