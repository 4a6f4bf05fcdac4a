# Runs the example script examples/demo.txt on the built-in board model in a folder of its own,
# so the files the demo writes (demo.cfg, demo.hex, capture.hex) never land in the sources.
#   cmake -DVORN=... -DPROMGEN=... -DEXAMPLES=DIR -DWORK=DIR -P RunDemo.cmake
# Used by the `demo` target with the built programs and by the install test with installed ones.
foreach(var VORN PROMGEN EXAMPLES WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunDemo.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${EXAMPLES}/demo.txt" DESTINATION "${WORK}")

# config runs the PROM file generator named here, and the demo's `run vorn-promgen` finds it on
# PATH; stdin is empty so that a key wait after an error returns at once instead of holding the
# build.
set(ENV{VORN_PROMGEN} "${PROMGEN}")
get_filename_component(promgen_dir "${PROMGEN}" DIRECTORY)
set(ENV{PATH} "${promgen_dir}:$ENV{PATH}")
execute_process(COMMAND "${VORN}" --port model:xsv300 demo.txt
                WORKING_DIRECTORY "${WORK}"
                INPUT_FILE /dev/null
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo ended with exit code ${rc}")
endif()
message("The demo ran in ${WORK}; the files it wrote are there.")
