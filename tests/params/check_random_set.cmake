# A production parameter set as an operator makes one: paramgen --random with
# a holder name of its own. The build's generator must accept the file, and
# every relation must hold for it and its secrets.
#   cmake -DPARAMGEN=paramgen -DCF_GEN_SCRIPT=GenParams.cmake -DRELATIONS=test_params_relations
#         -DCF_WORK_DIR=dir -P check_random_set.cmake
file(REMOVE_RECURSE "${CF_WORK_DIR}")
file(MAKE_DIRECTORY "${CF_WORK_DIR}")
set(pub "${CF_WORK_DIR}/public.txt")
execute_process(COMMAND ${PARAMGEN} --random --holder "Example Corp. release 01" --public ${pub}
                        --seal-secret ${CF_WORK_DIR}/seal-secret.txt
                        --dev-private ${CF_WORK_DIR}/dev-private.txt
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
