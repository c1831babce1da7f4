# How paramgen writes: files created new, an existing one refused without
# --force (and left as it was), replaced whole with it; the two secret files
# owner-only whatever they replace; a link at a file's name replaced, never
# written through.
#   cmake -DPARAMGEN=paramgen -DCF_WORK_DIR=dir -P check_paramgen_writes.cmake
file(REMOVE_RECURSE "${CF_WORK_DIR}")
file(MAKE_DIRECTORY "${CF_WORK_DIR}")
set(d "${CF_WORK_DIR}")
set(args --seed 7 --public ${d}/public.txt --seal-secret ${d}/seal.txt --dev-private ${d}/private.txt)

function(mode_of path out)
  execute_process(COMMAND stat -c %a ${path} OUTPUT_VARIABLE m OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${m}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${PARAMGEN} ${args} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "paramgen into a fresh folder failed: ${err}")
endif()
file(SHA256 ${d}/public.txt first)

# Again without --force: refused, nothing changed.
file(WRITE ${d}/private.txt "an older private file\n")
execute_process(COMMAND ${PARAMGEN} ${args} RESULT_VARIABLE rc ERROR_VARIABLE err)
file(READ ${d}/private.txt kept)
if(NOT rc EQUAL 2 OR NOT err MATCHES "exists already \\(use --force to replace it\\)" OR
   NOT kept STREQUAL "an older private file\n")
  message(FATAL_ERROR "paramgen without --force over existing files: ${rc} ${err}")
endif()

# With --force: an open private file and a link at the seal's name.
file(CHMOD ${d}/private.txt PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ WORLD_WRITE)
file(WRITE ${d}/elsewhere.txt "not paramgen's\n")
file(REMOVE ${d}/seal.txt)
file(CREATE_LINK ${d}/elsewhere.txt ${d}/seal.txt SYMBOLIC)
execute_process(COMMAND ${PARAMGEN} ${args} --force RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "paramgen --force failed: ${err}")
endif()
file(READ ${d}/elsewhere.txt other)
if(NOT other STREQUAL "not paramgen's\n" OR IS_SYMLINK ${d}/seal.txt)
  message(FATAL_ERROR "paramgen wrote through the link at the seal's name")
endif()
mode_of(${d}/seal.txt seal_mode)
mode_of(${d}/private.txt private_mode)
if(NOT seal_mode STREQUAL "600" OR NOT private_mode STREQUAL "600")
  message(FATAL_ERROR "secret files not owner-only: seal ${seal_mode}, private ${private_mode}")
endif()
file(SHA256 ${d}/public.txt again)
if(NOT first STREQUAL again)
  message(FATAL_ERROR "the same seed gave another public file")
endif()
