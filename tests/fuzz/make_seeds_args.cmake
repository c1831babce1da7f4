# make_seeds answers --help and refuses an option or a missing folder, and in
# none of these cases writes anything (it once made a folder named --help).
#
#   cmake -DMAKE_SEEDS=PROGRAM -DWORK=DIR -P make_seeds_args.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(expect args status want_out)
  execute_process(COMMAND "${MAKE_SEEDS}" ${args} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got EQUAL status)
    message(FATAL_ERROR "make_seeds ${args}: exit ${got}, expected ${status}: ${out}${err}")
  endif()
  if(want_out AND NOT out MATCHES "^usage: make_seeds CORPUS_DIR")
    message(FATAL_ERROR "make_seeds ${args}: no usage on standard output: ${out}")
  endif()
  file(GLOB left RELATIVE "${WORK}" "${WORK}/*" "${WORK}/.*")
  if(left)
    message(FATAL_ERROR "make_seeds ${args} wrote ${left}")
  endif()
endfunction()

expect("--help" 0 TRUE)
expect("-h" 0 TRUE)
expect("--output" 2 FALSE)
expect("no-such-folder" 2 FALSE)
expect("" 2 FALSE)
