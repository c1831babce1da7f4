# The generator's comb table, made from the group's parameters by the plain
# CMake arithmetic below, so that the native and the cross build make it the
# same way without a host program. Included by GenParams.cmake once the file
# has been parsed and checked.
#
#   cf_comb_table(<group_p> <group_p_mont> <fixed_base_0_0> <width> <out_var>)
#
# group_p, fixed_base_0_0: the padded 128-digit hexadecimal values of the
# parameters file; group_p_mont: -P^-1 mod 2^16 as four digits. Sets out_var
# to the C++ initialiser of kCombTable[bases][2^width][32]: entry [j][d] is
# g^(d * 2^(width * j)) * R mod P, fully reduced, where g*R mod P is
# fixed_base_0_0 (R = 2^512); entry [j][0] is R mod P, the Montgomery form
# of 1. There are ceil(144 / width) bases.
#
#   cf_key_comb_table(<group_p> <group_p_mont> <y0> <y1> <y2> <width> <out_var>)
#
# The same for the built-in key's public numbers (kKeyCombTable), described
# at the function below.
#
# Numbers are held as 32 variables of one 16-bit limb each, <name>_0 to
# <name>_31, least significant first. The Montgomery product sums one column
# of a*b + q*M per math(EXPR) call (at most 64 products below 2^32 and a
# carry, far inside CMake's 64-bit integers); each column's expression is a
# template made once, filled in with string(CONFIGURE).

# <name>_0..31 := the limbs of a 128-digit hexadecimal value.
function(_cf_comb_from_hex name hex)
  foreach(_i RANGE 31)
    math(EXPR _pos "124 - 4 * ${_i}")
    string(SUBSTRING "${hex}" ${_pos} 4 _limb)
    math(EXPR _v "0x${_limb}")
    set(${name}_${_i} ${_v} PARENT_SCOPE)
  endforeach()
endfunction()

# The column templates of the product. Column k (0 to 63) of a*b names
# @A_j@ * @B_(k-j)@; of q*M, @q_j@ * M[k-j] with M's limbs written in.
function(_cf_comb_templates)
  foreach(_k RANGE 63)
    set(_t "")
    foreach(_j RANGE 31)
      math(EXPR _o "${_k} - ${_j}")
      if(_o GREATER_EQUAL 0 AND _o LESS 32)
        string(APPEND _t "+@A_${_j}@*@B_${_o}@")
        # q_j is known once column j is done: in column j itself only
        # q_j * M[0] is added, after q_j is found.
        if(NOT _j EQUAL _k)
          string(APPEND _t "+@q_${_j}@*${_cf_m_${_o}}")
        endif()
      endif()
    endforeach()
    set(_cf_col_${_k} "${_t}" PARENT_SCOPE)
  endforeach()
endfunction()

# <out>_0..31 := <x> * <y> / R mod P, fully reduced, for x and y below P.
macro(_cf_comb_mul out x y)
  set(_c 0)
  foreach(_k RANGE 63)
    string(REPLACE "@A_" "@${x}_" _e "${_cf_col_${_k}}")
    string(REPLACE "@B_" "@${y}_" _e "${_e}")
    string(CONFIGURE "${_e}" _e @ONLY)
    math(EXPR _c "${_c}${_e}")
    if(_k LESS 32)
      math(EXPR q_${_k} "((${_c} & 65535) * ${_cf_mont}) & 65535")
      math(EXPR _c "(${_c} + ${q_${_k}} * ${_cf_m_0}) >> 16")
    else()
      math(EXPR _r${_k} "${_c} & 65535")
      math(EXPR _c "${_c} >> 16")
    endif()
  endforeach()
  # The value, below 2P, is _r32.._r63 and the carry _c (0 or 1). Less P
  # when that does not borrow past the carry.
  set(_borrow 0)
  foreach(_i RANGE 31)
    math(EXPR _k "${_i} + 32")
    math(EXPR _d "${_r${_k}} - ${_cf_m_${_i}} - ${_borrow}")
    if(_d LESS 0)
      math(EXPR _d "${_d} + 65536")
      set(_borrow 1)
    else()
      set(_borrow 0)
    endif()
    set(_d${_i} ${_d})
  endforeach()
  foreach(_i RANGE 31)
    math(EXPR _k "${_i} + 32")
    if(_borrow GREATER _c)
      set(${out}_${_i} ${_r${_k}})
    else()
      set(${out}_${_i} ${_d${_i}})
    endif()
  endforeach()
endmacro()

# <name>_0..31 := <name> mod P for any value below R, by subtracting P
# until it borrows, which is then undone.
macro(_cf_comb_reduce name)
  set(_more 1)
  while(_more)
    set(_borrow 0)
    foreach(_i RANGE 31)
      math(EXPR _d "${${name}_${_i}} - ${_cf_m_${_i}} - ${_borrow}")
      if(_d LESS 0)
        math(EXPR _d "${_d} + 65536")
        set(_borrow 1)
      else()
        set(_borrow 0)
      endif()
      set(_d${_i} ${_d})
    endforeach()
    if(_borrow)
      set(_more 0)
    else()
      foreach(_i RANGE 31)
        set(${name}_${_i} ${_d${_i}})
      endforeach()
    endif()
  endwhile()
endmacro()

# The initialiser text of one entry.
macro(_cf_comb_emit name)
  set(_items "")
  foreach(_i RANGE 31)
    math(EXPR _h "${${name}_${_i}}" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND _items "${_h}")
  endforeach()
  list(JOIN _items ", " _joined)
  string(APPEND _cf_text "    {${_joined}},\n")
endmacro()

# Appends to _cf_text the rows of <count> bases, the first being base_0..31
# (a Montgomery form below P), each further base the previous one to the
# power 2^width. Needs one_*, _entries, _half and _last_entry of the caller.
macro(_cf_comb_rows count)
  math(EXPR _last_row "${count} - 1")
  foreach(_jj RANGE ${_last_row})
    if(_jj GREATER 0)
      # The next base is the previous one to the power 2^width: the square of
      # its entry 2^(width - 1).
      _cf_comb_mul(base e${_half} e${_half})
    endif()
    string(APPEND _cf_text "  {\n")
    _cf_comb_emit(one)
    foreach(_i RANGE 31)
      set(e1_${_i} ${base_${_i}})
    endforeach()
    _cf_comb_emit(e1)
    foreach(_dd RANGE 2 ${_last_entry})
      math(EXPR _prev "${_dd} - 1")
      _cf_comb_mul(e${_dd} e${_prev} base)
      _cf_comb_emit(e${_dd})
    endforeach()
    string(APPEND _cf_text "  },\n")
  endforeach()
endmacro()

# The set-up both tables share: P's limbs, the product's templates, the
# sizes of a digit and one := R mod P.
macro(_cf_comb_setup group_p group_p_mont width)
  _cf_comb_from_hex(_cf_m "${group_p}")
  math(EXPR _cf_mont "0x${group_p_mont}")
  _cf_comb_templates()
  math(EXPR _entries "1 << ${width}")
  math(EXPR _last_entry "${_entries} - 1")
  math(EXPR _half "${_entries} / 2")
  # one := R mod P: R - P (the two's complement of P in 512 bits), reduced.
  set(_borrow 0)
  foreach(_i RANGE 31)
    math(EXPR _d "0 - ${_cf_m_${_i}} - ${_borrow}")
    if(_d LESS 0)
      math(EXPR _d "${_d} + 65536")
      set(_borrow 1)
    else()
      set(_borrow 0)
    endif()
    set(one_${_i} ${_d})
  endforeach()
  _cf_comb_reduce(one)
endmacro()

function(cf_comb_table group_p group_p_mont fixed_base_0_0 width out_var)
  _cf_comb_setup("${group_p}" "${group_p_mont}" ${width})
  math(EXPR _bases "(144 + ${width} - 1) / ${width}")
  # base := g*R mod P, reduced (the file's entry may lie in [P, R)).
  _cf_comb_from_hex(base "${fixed_base_0_0}")
  _cf_comb_reduce(base)
  set(_cf_text "")
  _cf_comb_rows(${_bases})
  set(${out_var} "${_cf_text}" PARENT_SCOPE)
endfunction()

#   cf_key_comb_table(<group_p> <group_p_mont> <y0> <y1> <y2> <width> <out_var>)
#
# The same for a key's public numbers Y0, Y1, Y2 (Montgomery forms of y,
# y^(2^24) and y^(2^48), 128 digits each, most significant first): 24 / width
# bases for each number, base 6i + j (width 4) holding the powers of
# Y_i^(2^(width * j)), so that digit 6i + j of a 72-bit exponent picks its
# entry. Sets out_var to the initialiser, or to "" when a number is 0 mod P
# (no real key's is).
function(cf_key_comb_table group_p group_p_mont y0 y1 y2 width out_var)
  _cf_comb_setup("${group_p}" "${group_p_mont}" ${width})
  math(EXPR _per_number "24 / ${width}")
  set(_cf_text "")
  foreach(_y IN ITEMS "${y0}" "${y1}" "${y2}")
    _cf_comb_from_hex(base "${_y}")
    _cf_comb_reduce(base)
    set(_nonzero 0)
    foreach(_i RANGE 31)
      if(NOT base_${_i} EQUAL 0)
        set(_nonzero 1)
      endif()
    endforeach()
    if(NOT _nonzero)
      set(${out_var} "" PARENT_SCOPE)
      return()
    endif()
    _cf_comb_rows(${_per_number})
  endforeach()
  set(${out_var} "${_cf_text}" PARENT_SCOPE)
endfunction()
