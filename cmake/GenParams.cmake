# Turns a public parameters file into the C++ source that defines the constants
# declared in src/mp/params.h and src/keys/key_format.h. Plain CMake, so that the native build and the
# cross build run the same step without a host program.
#
#   cmake -DCF_PARAMS_IN=<public.txt> -DCF_PARAMS_OUT=<params.cpp>
#         [-DCF_COMB_OUT=<comb.cpp> -DCF_COMB_WIDTH=<bits>] -P GenParams.cmake
#
# With CF_COMB_OUT the script also writes the commitment's comb table
# (kCombTable of src/mp/params.h, digits of CF_COMB_WIDTH bits, 4 by
# default), computed from group_p, group_p_mont and fixed_base_0_0 by
# cmake/CombTable.cmake. It takes a couple of seconds, so the parameter
# checks of the tests leave it out.
#
# File format: one `name = value` per line, `#` starts a comment, blank lines
# are ignored, every value is hexadecimal. Integers are written most
# significant digit first and may have any number of leading zeros as long as
# the value fits its field; byte strings are written in memory order.
#
# Anything else is refused with "<file>:<line>: error: <reason>" and a non-zero exit,
# and no output is written. Besides the syntax, the script checks that every
# number fits its field, that the moduli are odd, and that each Montgomery
# constant belongs to its modulus. Primality and the group relations are the
# business of tests/params.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED CF_PARAMS_IN OR NOT DEFINED CF_PARAMS_OUT)
  message(FATAL_ERROR "GenParams.cmake: pass -DCF_PARAMS_IN=<file> -DCF_PARAMS_OUT=<file>")
endif()
if(NOT EXISTS "${CF_PARAMS_IN}")
  message(FATAL_ERROR "${CF_PARAMS_IN}: public parameters file not found")
endif()

# Field kinds: INT:<limbs> (hex integer below 2^(16*limbs)), HEX<digits>
# (exactly that many digits), BYTES (a non-empty even number of digits, at
# most 396 bytes: the largest public key record).
set(_kind_group_p INT:32)
set(_kind_group_q INT:9)
set(_kind_group_g INT:32)
set(_kind_seal_modulus INT:10)
set(_kind_group_p_mont HEX4)
set(_kind_group_q_mont HEX4)
set(_kind_seal_mont HEX4)
set(_kind_scramble_byte HEX2)
set(_kind_check_byte HEX2)
set(_kind_nonce_seed HEX40)
set(_kind_builtin_key BYTES)
set(_required group_p group_q group_g seal_modulus group_p_mont group_q_mont seal_mont
    scramble_byte check_byte nonce_seed)
foreach(_j RANGE 5)
  foreach(_i RANGE 7)
    set(_kind_fixed_base_${_j}_${_i} INT:32)
    list(APPEND _required fixed_base_${_j}_${_i})
  endforeach()
endforeach()

# The reason goes out unwrapped as "<file>:<line>: error: <reason>", the form
# editors and build logs pick up; the fatal error then stops the build.
function(_cf_refuse line reason)
  message(NOTICE "${CF_PARAMS_IN}:${line}: error: ${reason}")
  message(FATAL_ERROR "public parameters file refused: ${CF_PARAMS_IN}")
endfunction()

# Read the file and split it into lines. Characters that CMake lists treat
# specially are replaced first; they can only occur in comments (a value line
# holding one is refused by the syntax check anyway).
file(READ "${CF_PARAMS_IN}" _text)
string(REPLACE "\r" "" _text "${_text}")
string(REPLACE "\\" "<backslash>" _text "${_text}")
string(REPLACE ";" "<semicolon>" _text "${_text}")
string(REPLACE "[" "<lbracket>" _text "${_text}")
string(REPLACE "]" "<rbracket>" _text "${_text}")
string(REPLACE "\n" ";" _lines "${_text}")

set(_line_no 0)
set(_seen "")
foreach(_raw IN LISTS _lines)
  math(EXPR _line_no "${_line_no} + 1")
  string(REGEX REPLACE "#.*$" "" _line "${_raw}")
  string(STRIP "${_line}" _line)
  if(_line STREQUAL "")
    continue()
  endif()
  if(NOT _line MATCHES "^([A-Za-z0-9_]+)[ \t]*=[ \t]*(.*)$")
    _cf_refuse(${_line_no} "expected `name = value`")
  endif()
  set(_name "${CMAKE_MATCH_1}")
  set(_value "${CMAKE_MATCH_2}")
  if(NOT DEFINED _kind_${_name})
    _cf_refuse(${_line_no} "unknown name '${_name}'")
  endif()
  if("${_name}" IN_LIST _seen)
    _cf_refuse(${_line_no} "'${_name}' given twice (first on line ${_line_of_${_name}})")
  endif()
  if(NOT _value MATCHES "^[0-9A-Fa-f]+$")
    _cf_refuse(${_line_no} "value of '${_name}' is not a hexadecimal number")
  endif()
  string(TOUPPER "${_value}" _value)
  string(LENGTH "${_value}" _len)
  set(_kind "${_kind_${_name}}")
  if(_kind MATCHES "^INT:([0-9]+)$")
    set(_limbs ${CMAKE_MATCH_1})
    string(REGEX REPLACE "^0+" "" _digits "${_value}")
    string(LENGTH "${_digits}" _dlen)
    math(EXPR _max "${_limbs} * 4")
    if(_dlen GREATER _max)
      math(EXPR _bits "${_limbs} * 16")
      _cf_refuse(${_line_no} "'${_name}' does not fit in ${_bits} bits")
    endif()
    # Left-pad to the full width; limb i is then the i-th group of four digits
    # counted from the right.
    math(EXPR _pad "${_max} - ${_dlen}")
    string(REPEAT "0" ${_pad} _zeros)
    set(_value "${_zeros}${_digits}")
  elseif(_kind MATCHES "^HEX([0-9]+)$")
    if(NOT _len EQUAL ${CMAKE_MATCH_1})
      _cf_refuse(${_line_no} "'${_name}' must have exactly ${CMAKE_MATCH_1} hexadecimal digits")
    endif()
  elseif(_kind STREQUAL "BYTES")
    math(EXPR _odd "${_len} % 2")
    if(_odd OR _len GREATER 792)
      _cf_refuse(${_line_no} "'${_name}' must be 1 to 396 bytes, two digits each")
    endif()
  endif()
  set(_val_${_name} "${_value}")
  set(_line_of_${_name} ${_line_no})
  list(APPEND _seen "${_name}")
endforeach()

foreach(_name IN LISTS _required)
  if(NOT DEFINED _val_${_name})
    message(NOTICE "${CF_PARAMS_IN}: error: '${_name}' is missing")
    message(FATAL_ERROR "public parameters file refused: ${CF_PARAMS_IN}")
  endif()
endforeach()

# Limbs of a padded integer value, least significant first, as C++ literals.
function(_cf_limbs name out)
  set(_v "${_val_${name}}")
  string(LENGTH "${_v}" _len)
  math(EXPR _n "${_len} / 4")
  set(_items "")
  foreach(_i RANGE 1 ${_n})
    math(EXPR _pos "${_len} - 4 * ${_i}")
    string(SUBSTRING "${_v}" ${_pos} 4 _limb)
    list(APPEND _items "0x${_limb}")
  endforeach()
  list(JOIN _items ", " _joined)
  set(${out} "${_joined}" PARENT_SCOPE)
endfunction()

# Bytes of a byte-string value in memory order, as C++ literals, 16 to a line.
function(_cf_bytes name out)
  set(_v "${_val_${name}}")
  string(LENGTH "${_v}" _len)
  math(EXPR _last "${_len} - 2")
  set(_text "")
  set(_count 0)
  foreach(_pos RANGE 0 ${_last} 2)
    string(SUBSTRING "${_v}" ${_pos} 2 _byte)
    if(_count EQUAL 0)
      string(APPEND _text "\n   ")
    endif()
    string(APPEND _text " 0x${_byte},")
    math(EXPR _count "(${_count} + 1) % 16")
  endforeach()
  set(${out} "${_text}\n" PARENT_SCOPE)
endfunction()

# Checks that the modulus is odd and that its Montgomery constant is
# -modulus^-1 mod 2^16. The inverse of the low limb m0 comes from Newton's
# iteration inv := inv * (2 - m0 * inv): inv = m0 is right modulo 8 for odd m0
# and each step doubles the correct bits (3, 6, 12, 24).
function(_cf_check_mont modulus mont)
  string(LENGTH "${_val_${modulus}}" _len)
  math(EXPR _pos "${_len} - 4")
  string(SUBSTRING "${_val_${modulus}}" ${_pos} 4 _low)
  math(EXPR _m0 "0x${_low}")
  math(EXPR _odd "${_m0} % 2")
  if(NOT _odd)
    _cf_refuse(${_line_of_${modulus}} "'${modulus}' must be odd")
  endif()
  set(_inv ${_m0})
  foreach(_step RANGE 3)
    math(EXPR _inv "(${_inv} * (2 - ${_m0} * ${_inv})) & 0xFFFF")
  endforeach()
  math(EXPR _want "(0x10000 - ${_inv}) & 0xFFFF")
  math(EXPR _given "0x${_val_${mont}}")
  if(NOT _want EQUAL _given)
    math(EXPR _want_hex "${_want}" OUTPUT_FORMAT HEXADECIMAL)
    _cf_refuse(${_line_of_${mont}} "'${mont}' is not -${modulus}^-1 mod 2^16 (that is ${_want_hex})")
  endif()
endfunction()

_cf_check_mont(group_p group_p_mont)
_cf_check_mont(group_q group_q_mont)
_cf_check_mont(seal_modulus seal_mont)

# The source. group_g is checked for syntax only: the module reaches g through
# the fixed-base table.
set(_src "// Generated by cmake/GenParams.cmake from ${CF_PARAMS_IN}.\n")
string(APPEND _src "// Do not edit: change the parameters file and rebuild.\n")
string(APPEND _src "#include \"keys/key_format.h\"\n#include \"mp/params.h\"\n\nnamespace cf {\n\n")
_cf_limbs(group_p _l)
string(APPEND _src "const std::uint16_t kGroupP[kGroupLimbs] = {${_l}};\n")
string(APPEND _src "const std::uint16_t kGroupPMont = 0x${_val_group_p_mont};\n")
_cf_limbs(group_q _l)
string(APPEND _src "const std::uint16_t kGroupQ[kOrderLimbs] = {${_l}};\n")
string(APPEND _src "const std::uint16_t kGroupQMont = 0x${_val_group_q_mont};\n\n")
string(APPEND _src "const std::uint16_t kFixedBase[6][8][kGroupLimbs] = {\n")
foreach(_j RANGE 5)
  string(APPEND _src "  {\n")
  foreach(_i RANGE 7)
    _cf_limbs(fixed_base_${_j}_${_i} _l)
    string(APPEND _src "    {${_l}},\n")
  endforeach()
  string(APPEND _src "  },\n")
endforeach()
string(APPEND _src "};\n\n")
_cf_limbs(seal_modulus _l)
string(APPEND _src "const std::uint16_t kSealModulus[kSealLimbs] = {${_l}};\n")
string(APPEND _src "const std::uint16_t kSealMont = 0x${_val_seal_mont};\n\n")
string(APPEND _src "const std::uint8_t kScrambleByte = 0x${_val_scramble_byte};\n")
string(APPEND _src "const std::uint8_t kCheckByte = 0x${_val_check_byte};\n")
_cf_bytes(nonce_seed _b)
string(APPEND _src "const std::uint8_t kNonceSeed[20] = {${_b}};\n\n")
if(DEFINED _val_builtin_key)
  string(LENGTH "${_val_builtin_key}" _len)
  math(EXPR _size "${_len} / 2")
  _cf_bytes(builtin_key _b)
  string(APPEND _src "const std::uint8_t kBuiltinKey[${_size}] = {${_b}};\n")
  string(APPEND _src "const std::size_t kBuiltinKeySize = ${_size};\n")
else()
  string(APPEND _src "// The parameters file names no built-in verification key.\n")
  string(APPEND _src "const std::uint8_t kBuiltinKey[1] = {0};\n")
  string(APPEND _src "const std::size_t kBuiltinKeySize = 0;\n")
endif()
string(APPEND _src "\n}  // namespace cf\n")

file(WRITE "${CF_PARAMS_OUT}" "${_src}")

if(DEFINED CF_COMB_OUT)
  if(NOT DEFINED CF_COMB_WIDTH)
    set(CF_COMB_WIDTH 4)
  endif()
  if(NOT CF_COMB_WIDTH MATCHES "^[1-8]$")
    message(FATAL_ERROR "GenParams.cmake: CF_COMB_WIDTH must be 1 to 8, not '${CF_COMB_WIDTH}'")
  endif()
  include("${CMAKE_CURRENT_LIST_DIR}/CombTable.cmake")
  cf_comb_table("${_val_group_p}" "${_val_group_p_mont}" "${_val_fixed_base_0_0}" ${CF_COMB_WIDTH}
                _table)
  set(_comb "// Generated by cmake/GenParams.cmake from ${CF_PARAMS_IN}.\n")
  string(APPEND _comb "// Do not edit: change the parameters file and rebuild.\n")
  string(APPEND _comb "#include \"mp/params.h\"\n\nnamespace cf {\n\n")
  string(APPEND _comb "static_assert(kCombWidth == ${CF_COMB_WIDTH});\n\n")
  string(APPEND _comb "alignas(64) const std::uint16_t kCombTable[kCombBases][kCombEntries][kGroupLimbs] = {\n")
  string(APPEND _comb "${_table}};\n\n")

  # The built-in key's comb: its Y0, Y1, Y2 when the key is a binary record
  # that holds all three in full (a text form or a shorter record gets none,
  # and verification keeps its windows for every key).
  set(_key_table "")
  if(DEFINED _val_builtin_key AND CF_COMB_WIDTH EQUAL 4)
    string(SUBSTRING "${_val_builtin_key}" 0 8 _tag)
    string(LENGTH "${_val_builtin_key}" _key_digits)
    math(EXPR _key_bytes "${_key_digits} / 2")
    if(_key_bytes GREATER_EQUAL 12 AND NOT _tag MATCHES "^3030303[12]$")
      # Little-endian 16-bit fields: the length L at 4, the name length n at 10.
      string(SUBSTRING "${_val_builtin_key}" 8 4 _f)
      string(SUBSTRING "${_f}" 2 2 _hi)
      string(SUBSTRING "${_f}" 0 2 _lo)
      math(EXPR _rec_len "0x${_hi}${_lo}")
      string(SUBSTRING "${_val_builtin_key}" 20 4 _f)
      string(SUBSTRING "${_f}" 2 2 _hi)
      string(SUBSTRING "${_f}" 0 2 _lo)
      math(EXPR _name_len "0x${_hi}${_lo}")
      math(EXPR _numbers_end "12 + ${_name_len} + 192")
      if(_name_len GREATER_EQUAL 23 AND _name_len LESS_EQUAL 128
         AND _rec_len GREATER_EQUAL _numbers_end AND _key_bytes GREATER_EQUAL _numbers_end)
        set(_ys "")
        set(_key_bytes_text "")
        foreach(_n RANGE 2)
          math(EXPR _at "12 + ${_name_len} + 64 * ${_n}")
          # The number's bytes, least significant first, turned around.
          set(_hex "")
          string(APPEND _key_bytes_text "  {")
          foreach(_b RANGE 63)
            math(EXPR _pos "2 * (${_at} + ${_b})")
            string(SUBSTRING "${_val_builtin_key}" ${_pos} 2 _byte)
            set(_hex "${_byte}${_hex}")
            string(APPEND _key_bytes_text "0x${_byte},")
          endforeach()
          string(APPEND _key_bytes_text "},\n")
          list(APPEND _ys "${_hex}")
        endforeach()
        list(GET _ys 0 _y0)
        list(GET _ys 1 _y1)
        list(GET _ys 2 _y2)
        cf_key_comb_table("${_val_group_p}" "${_val_group_p_mont}" "${_y0}" "${_y1}" "${_y2}"
                          ${CF_COMB_WIDTH} _key_table)
      endif()
    endif()
  endif()
  if(_key_table STREQUAL "")
    string(APPEND _comb "// The built-in key has no comb: verification keeps its windows.\n")
    string(APPEND _comb "const std::uint16_t (*const kKeyCombTable)[kCombEntries][kGroupLimbs] = nullptr;\n")
    string(APPEND _comb "const std::uint8_t kKeyCombNumbers[3][64] = {};\n")
  else()
    string(APPEND _comb "alignas(64) static const std::uint16_t kKeyComb[kKeyCombBases][kCombEntries][kGroupLimbs] = {\n")
    string(APPEND _comb "${_key_table}};\n")
    string(APPEND _comb "const std::uint16_t (*const kKeyCombTable)[kCombEntries][kGroupLimbs] = kKeyComb;\n")
    string(APPEND _comb "const std::uint8_t kKeyCombNumbers[3][64] = {\n${_key_bytes_text}};\n")
  endif()
  string(APPEND _comb "\n}  // namespace cf\n")
  file(WRITE "${CF_COMB_OUT}" "${_comb}")
endif()
