# Runs the build's parameter generator (cmake/GenParams.cmake) on damaged
# copies of the real parameters file and checks that each is refused with an
# error naming the right line and the fault, without writing any output; and
# that harmless variations (leading zeros, CRLF, trailing comments, no
# built-in key) are accepted with the expected result.
#
#   cmake -DCF_PARAMS_FILE=<public.txt> -DCF_GEN_SCRIPT=<GenParams.cmake>
#         -DCF_WORK_DIR=<scratch folder> -P check_refusals.cmake

cmake_minimum_required(VERSION 3.25)

file(READ "${CF_PARAMS_FILE}" _orig)
file(MAKE_DIRECTORY "${CF_WORK_DIR}")
set(_failures 0)

# Line number of the line starting "<name> =" in the original text.
function(line_of name out)
  string(FIND "${_orig}" "\n${name} =" _pos)
  if(_pos LESS 0)
    message(FATAL_ERROR "test setup: no line '${name} =' in ${CF_PARAMS_FILE}")
  endif()
  string(SUBSTRING "${_orig}" 0 ${_pos} _head)
  string(REGEX MATCHALL "\n" _nl "${_head}")
  list(LENGTH _nl _count)
  math(EXPR _line "${_count} + 2")
  set(${out} ${_line} PARENT_SCOPE)
endfunction()

# Writes `text` as <case>.txt and runs the generator on it; sets rc, err and
# the path of the output it was asked to write.
function(run_generator case text)
  set(_in "${CF_WORK_DIR}/${case}.txt")
  set(_out "${CF_WORK_DIR}/${case}.cpp")
  file(WRITE "${_in}" "${text}")
  file(REMOVE "${_out}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DCF_PARAMS_IN=${_in} -DCF_PARAMS_OUT=${_out} -P ${CF_GEN_SCRIPT}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _stdout ERROR_VARIABLE _err)
  set(rc "${_rc}" PARENT_SCOPE)
  set(err "${_stdout}${_err}" PARENT_SCOPE)
  set(in "${_in}" PARENT_SCOPE)
  set(out "${_out}" PARENT_SCOPE)
endfunction()

macro(fail case why)
  message(SEND_ERROR "${case}: ${why}")
  math(EXPR _failures "${_failures} + 1")
endmacro()

# expect_refusal(case text line reason_regex): refused with the message
# "<file>:<line>: error: <reason>" ("<file>: error: <reason>" for line "").
function(expect_refusal case text line reason)
  run_generator(${case} "${text}")
  if(rc EQUAL 0)
    fail(${case} "accepted")
  elseif(EXISTS "${out}")
    fail(${case} "refused but wrote ${out}")
  elseif(NOT err MATCHES "${case}\\.txt:${line}:? error: .*${reason}")
    fail(${case} "message does not name line '${line}' and '${reason}':\n${err}")
  endif()
  set(_failures ${_failures} PARENT_SCOPE)
endfunction()

# expect_output(case text regex): accepted, and the output matches regex.
function(expect_output case text regex)
  run_generator(${case} "${text}")
  if(NOT rc EQUAL 0)
    fail(${case} "refused:\n${err}")
  else()
    file(READ "${out}" _src)
    if(NOT _src MATCHES "${regex}")
      fail(${case} "output does not match '${regex}'")
    endif()
  endif()
  set(_failures ${_failures} PARENT_SCOPE)
endfunction()

# The output of the real file, without its first line (which names the input).
run_generator(reference "${_orig}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the real parameters file is refused:\n${err}")
endif()
file(READ "${out}" _reference)
string(REGEX REPLACE "^[^\n]*\n" "" _reference "${_reference}")

function(expect_same_output case text)
  run_generator(${case} "${text}")
  if(NOT rc EQUAL 0)
    fail(${case} "refused:\n${err}")
  else()
    file(READ "${out}" _src)
    string(REGEX REPLACE "^[^\n]*\n" "" _src "${_src}")
    if(NOT _src STREQUAL _reference)
      fail(${case} "output differs from the real file's")
    endif()
  endif()
  set(_failures ${_failures} PARENT_SCOPE)
endfunction()

# --- Refusals: one fault each, at a known line -------------------------------

line_of(check_byte _l)
string(REGEX REPLACE "\ncheck_byte = " "\ncheck_byte " _t "${_orig}")
expect_refusal(no_equals "${_t}" ${_l} "expected `name = value`")

line_of(scramble_byte _l)
string(REGEX REPLACE "\nscramble_byte = [0-9A-F]+" "\nscramble_byte = 0G" _t "${_orig}")
expect_refusal(not_hex "${_t}" ${_l} "not a hexadecimal number")

line_of(group_g _l)
string(REGEX REPLACE "\ngroup_g = " "\ngroup_h = " _t "${_orig}")
expect_refusal(unknown_name "${_t}" ${_l} "unknown name 'group_h'")

# The repeat is refused on its second line, naming the first.
line_of(seal_mont _l)
math(EXPR _l2 "${_l} + 1")
string(REGEX MATCH "\nseal_mont = [0-9A-F]+" _m "${_orig}")
string(REPLACE "${_m}" "${_m}${_m}" _t "${_orig}")
expect_refusal(repeated_name "${_t}" ${_l2} "given twice \\(first on line ${_l}\\)")

# Q is 9 limbs: a 37th significant digit does not fit.
line_of(group_q _l)
string(REGEX REPLACE "\ngroup_q = " "\ngroup_q = 1" _t "${_orig}")
expect_refusal(too_wide "${_t}" ${_l} "'group_q' does not fit in 144 bits")

# A fixed-base entry with a 129th significant digit would not be below R.
line_of(fixed_base_3_5 _l)
string(REGEX REPLACE "\nfixed_base_3_5 = 0*([0-9A-F]+)" "\nfixed_base_3_5 = 1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000" _t "${_orig}")
expect_refusal(entry_not_below_r "${_t}" ${_l} "does not fit in 512 bits")

line_of(group_p_mont _l)
string(REGEX MATCH "\ngroup_p_mont = ([0-9A-F]+)" _m "${_orig}")
math(EXPR _wrong "(0x${CMAKE_MATCH_1} + 2) & 0xFFFF" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" _wrong "${_wrong}")
string(REPEAT "0" 4 _zeros)
string(PREPEND _wrong "${_zeros}")
string(REGEX MATCH "....$" _wrong "${_wrong}")
string(REPLACE "${_m}" "\ngroup_p_mont = ${_wrong}" _t "${_orig}")
expect_refusal(wrong_mont "${_t}" ${_l} "'group_p_mont' is not -group_p\\^-1 mod 2\\^16")

line_of(seal_modulus _l)
string(REGEX REPLACE "\nseal_modulus = ([0-9A-F]+)[0-9A-F]" "\nseal_modulus = \\10" _t "${_orig}")
expect_refusal(even_modulus "${_t}" ${_l} "'seal_modulus' must be odd")

line_of(group_q_mont _l)
string(REGEX REPLACE "\ngroup_q_mont = ([0-9A-F]+)" "\ngroup_q_mont = 0\\1" _t "${_orig}")
expect_refusal(mont_five_digits "${_t}" ${_l} "exactly 4 hexadecimal digits")

line_of(nonce_seed _l)
string(REGEX REPLACE "\nnonce_seed = ([0-9A-F]+)[0-9A-F][0-9A-F]" "\nnonce_seed = \\1" _t "${_orig}")
expect_refusal(short_nonce_seed "${_t}" ${_l} "exactly 40 hexadecimal digits")

line_of(builtin_key _l)
string(REGEX REPLACE "\nbuiltin_key = ([0-9A-F]+)[0-9A-F]" "\nbuiltin_key = \\1" _t "${_orig}")
expect_refusal(odd_builtin_key "${_t}" ${_l} "two digits each")

string(REGEX REPLACE "\nfixed_base_5_7 = [0-9A-F]+" "" _t "${_orig}")
expect_refusal(missing_name "${_t}" "" "'fixed_base_5_7' is missing")

# --- Accepted variations ------------------------------------------------------

string(REGEX REPLACE "\n(group_p|group_q|seal_modulus|fixed_base_2_6) = " "\n\\1 = 000" _t "${_orig}")
expect_same_output(leading_zeros "${_t}")

string(REPLACE "\n" "\r\n" _t "${_orig}")
string(REGEX REPLACE "\r\n(check_byte = [0-9A-F]+)" "\r\n  \\1   # trailing comment; [odd] \\\\ characters" _t "${_t}")
expect_same_output(crlf_and_comments "${_t}")

string(REGEX REPLACE "\nbuiltin_key = [0-9A-F]+" "" _t "${_orig}")
expect_output(no_builtin_key "${_t}" "kBuiltinKeySize = 0;")

if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} case(s) failed")
endif()
message(STATUS "all parameter file cases behave")
