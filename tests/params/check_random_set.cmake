# A production parameter set as an operator makes one: paramgen --random with
# a holder name of its own. The build's generator must accept the file, and
# every relation must hold for it and its secrets.
#   cmake -DPARAMGEN=paramgen -DCF_GEN_SCRIPT=GenParams.cmake -DRELATIONS=test_params_relations
#         -DCF_WORK_DIR=dir -P check_random_set.cmake
file(REMOVE_RECURSE "${CF_WORK_DIR}")
file(MAKE_DIRECTORY "${CF_WORK_DIR}")
set(pub "${CF_WORK_DIR}/public.txt")
# Bare secrets (--no-passphrase), which the relations test reads as text.
execute_process(COMMAND ${PARAMGEN} --random --holder "Example Corp. release 01" --public ${pub}
                        --seal-secret ${CF_WORK_DIR}/seal-secret.txt
                        --dev-private ${CF_WORK_DIR}/dev-private.txt --no-passphrase
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "paramgen --random failed: ${out}${err}")
endif()
file(READ "${CF_WORK_DIR}/seal-secret.txt" seal)
string(REGEX MATCH "seal_p = ([0-9A-F]+)" _ "${seal}")
if(out MATCHES "${CMAKE_MATCH_1}")
  message(FATAL_ERROR "paramgen printed a secret")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DCF_PARAMS_IN=${pub} -DCF_PARAMS_OUT=${CF_WORK_DIR}/gen.cpp
                        -P ${CF_GEN_SCRIPT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the build refuses the random set: ${out}${err}")
endif()
set(ENV{CF_TEST_PARAMS_FILE} "${pub}")
set(ENV{CF_TEST_SECRETS_DIR} "${CF_WORK_DIR}")
execute_process(COMMAND ${RELATIONS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR out MATCHES "SKIPPED")
  message(FATAL_ERROR "relations of the random set:\n${out}${err}")
endif()

# By default the secrets of --random are protected: without a passphrase
# and without a terminal nothing is written; with one, both secret files
# are protected key files, owner-only, with nothing of the text in them.
set(p "${CF_WORK_DIR}/protected")
file(MAKE_DIRECTORY "${p}")
set(random_args --random --public ${p}/public.txt --seal-secret ${p}/seal.key --dev-private ${p}/private.key)
execute_process(COMMAND ${PARAMGEN} ${random_args} INPUT_FILE /dev/null
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "needs a passphrase" OR EXISTS ${p}/public.txt)
  message(FATAL_ERROR "paramgen --random without a passphrase: ${rc} ${err}")
endif()
file(WRITE ${p}/pass "a passphrase for the example set\n")
execute_process(COMMAND ${PARAMGEN} ${random_args} --passphrase-file ${p}/pass
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "protected")
  message(FATAL_ERROR "paramgen --random --passphrase-file: ${rc} ${out}${err}")
endif()
foreach(secret seal.key private.key)
  file(READ ${p}/${secret} head LIMIT 8 HEX)
  file(READ ${p}/${secret} text)
  execute_process(COMMAND stat -c %a ${p}/${secret} OUTPUT_VARIABLE mode
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT head STREQUAL "8943464b0d0a1a0a" OR text MATCHES "seal_p|private_value" OR
     NOT mode STREQUAL "600")
    message(FATAL_ERROR "${secret} is not a protected key file (${head}, mode ${mode})")
  endif()
endforeach()
