# ringpack_find_python(VARIABLE CODE DOC): a Python for which `-c CODE`
# succeeds, in the cache VARIABLE (a user's own setting wins): the first
# python3 on the PATH that runs it, which need not be the first python3 (a
# pyenv shim may lack Debian's modules). Empty when none does. CMake before
# 3.25 has no validator to pass: there the first python3, if it runs CODE.

function(ringpack_python_runs_code result candidate)
  execute_process(COMMAND ${candidate} -c "${ringpack_python_code}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(ringpack_find_python variable code doc)
  set(ringpack_python_code "${code}")  # for the validator, which runs in this scope
  if(CMAKE_VERSION VERSION_LESS 3.25)
    find_program(${variable} NAMES python3 DOC "${doc}")
  else()
    find_program(${variable} NAMES python3 NAMES_PER_DIR VALIDATOR ringpack_python_runs_code DOC "${doc}")
  endif()
  set(runs TRUE)
  if(${variable})
    ringpack_python_runs_code(runs ${${variable}})
  endif()
  if(NOT ${variable} OR NOT runs)
    set(${variable} "" PARENT_SCOPE)
  endif()
endfunction()
