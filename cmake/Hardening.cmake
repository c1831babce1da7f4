# Compiler hardening for everything built here (the library, the tools, and
# the tests and benchmarks that run them):
#
#   -fstack-protector-strong  a canary in every function with an array or an
#                             address-taken local, checked on return (but
#                             for the library's kernels, below)
#   -D_FORTIFY_SOURCE=3 (2)   the C library's checked string and memory calls
#                             wherever the compiler can tell a buffer's size;
#                             level 3 where the compiler has
#                             __builtin_dynamic_object_size and the C library
#                             knows the level (glibc 2.34 on), else 2
#
# _FORTIFY_SOURCE needs optimisation, so only Release, RelWithDebInfo and
# MinSizeRel builds have it (Debug and untyped builds go without), and so
# do the sanitizer and fuzzing builds, whose interceptors the checked calls
# would bypass.
#
# Not for 32-bit Windows: there both need GCC's libssp (MinGW-w64 10 has no
# checked calls or stack guard of its own), and libssp sets its guard up from
# ADVAPI32's CryptGenRandom, which cfcrypt.dll, whose imports are KERNEL32
# and msvcrt alone, must not import.
include(CheckCSourceCompiles)

if(CF_WIN32)
  set(CF_HARDENING "off (libssp would make the binaries import ADVAPI32)")
  return()
endif()

add_compile_options(-fstack-protector-strong)
set(CF_HARDENING "-fstack-protector-strong")

# Except in the library's fixed-size kernels: the arithmetic, the digest, the
# key-protection cipher and the generator. Their arrays have sizes known when
# they are compiled and no outside input sizes or indexes them, and they run
# hundreds of times a signature: with a canary in each, CF_PTOP took 3.4%
# longer (3.71 against 3.84 us a call), against 0.5% less without them.
# Every function that parses or copies what a caller hands over (the
# exports, the record, key and container loaders, the text encodings, the
# file reads) and every tool keeps it. Set once the library's folder is read.
function(cf_kernels_without_stack_protector)
  file(GLOB kernels ${PROJECT_SOURCE_DIR}/src/mp/*.cpp ${PROJECT_SOURCE_DIR}/src/digest/*.cpp
       ${PROJECT_SOURCE_DIR}/src/keys/cipher*.cpp ${PROJECT_SOURCE_DIR}/src/keys/random.cpp)
  set_source_files_properties(${kernels} DIRECTORY ${PROJECT_SOURCE_DIR}/src
                              PROPERTIES COMPILE_OPTIONS -fno-stack-protector)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL cf_kernels_without_stack_protector)
string(APPEND CF_HARDENING " (not in the library's kernels)")

if(NOT (CF_SANITIZE OR CF_SANITIZE_THREAD OR CF_FUZZ))
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -Werror")
  check_c_source_compiles([=[
    #include <string.h>
    #if !defined(__has_builtin)
    #error no __has_builtin
    #elif !__has_builtin(__builtin_dynamic_object_size)
    #error no __builtin_dynamic_object_size
    #elif !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
    #error a C library without level 3
    #endif
    int main(void) { return 0; }
  ]=] CF_HAVE_FORTIFY_3)
  unset(CMAKE_REQUIRED_FLAGS)
  if(CF_HAVE_FORTIFY_3)
    set(cf_fortify 3)
  else()
    set(cf_fortify 2)
  endif()
  # Undefined first: a compiler that defines it itself would warn otherwise.
  set(cf_optimised "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
  add_compile_options($<${cf_optimised}:-U_FORTIFY_SOURCE> $<${cf_optimised}:-D_FORTIFY_SOURCE=${cf_fortify}>)
  string(APPEND CF_HARDENING ", -D_FORTIFY_SOURCE=${cf_fortify} (optimised builds)")
endif()
message(STATUS "Hardening: ${CF_HARDENING}")
