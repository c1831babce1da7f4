# Runs an example host the way a user would: signs a file with the
# development key container through the command line, then requires the
# example to report it OK, and FAILED once a byte of it has changed.
#   -DCLI=cfcrypt -DCONTAINER=dev.key -DWORK=dir [-DEMULATOR=wine-run]
#   and -DHOST=host_example, or -DPYTHON=python3 -DSCRIPT=cfcrypt_ctypes.py -DLIBRARY=lib
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(signed ${WORK}/letter.txt)
file(WRITE ${signed} "A letter that a host program checks before it trusts it.\n")

execute_process(COMMAND ${EMULATOR} ${CLI} sign-file --key ${CONTAINER} ${signed}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cfcrypt sign-file failed (${rc}): ${out}${err}")
endif()

function(run_host file expected_rc expected_word)
  if(DEFINED HOST)
    execute_process(COMMAND ${EMULATOR} ${HOST} ${CONTAINER} ${file}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  else()
    execute_process(COMMAND ${PYTHON} ${SCRIPT} ${LIBRARY} ${CONTAINER} ${file}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  message("${out}${err}")
  if(NOT rc EQUAL expected_rc OR NOT out MATCHES ": ${expected_word}")
    message(FATAL_ERROR "expected exit ${expected_rc} and ${expected_word}, got ${rc}")
  endif()
  if(NOT out MATCHES "digest: +[0-9A-F]+" OR NOT out MATCHES "signature: .*\\(60 bytes\\)")
    message(FATAL_ERROR "the example did not digest and sign")
  endif()
endfunction()

run_host(${signed} 0 OK)

# One byte of the content changed: the signature no longer checks out.
file(READ ${signed} content)
string(REPLACE "trusts" "Trusts" content "${content}")
file(WRITE ${WORK}/changed.txt "${content}")
run_host(${WORK}/changed.txt 1 FAILED)
