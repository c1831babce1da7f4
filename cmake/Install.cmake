# What `cmake --install` puts under the prefix, and the Windows zip.
#
# Linux (GNU layout):
#   lib/libcfcrypt.so.0.1.0, with the soname libcfcrypt.so.0 and the links
#   libcfcrypt.so.0 and libcfcrypt.so; include/cfcrypt.h; bin/cfcrypt;
#   share/man/man1/cfcrypt.1; share/bash-completion/completions/cfcrypt;
#   lib/pkgconfig/cfcrypt.pc; lib/cmake/cfcrypt/ (find_package(cfcrypt),
#   imported target cfcrypt::cfcrypt).
# Windows: cfcrypt.dll and cfcrypt.exe (stripped) with cfcrypt.dll.debug and
#   cfcrypt.exe.debug, cfcrypt.h, cfcrypt.def, the MSVC-style import library
#   cfcrypt.lib, the MinGW import library libcfcrypt.dll.a, README.txt (for
#   Windows) and LICENSE.txt side by side, which is also what
#   `cpack --preset win32` zips. The release's zip is scripts/release's:
#   CPack's holds the builder's user and group and the folder's order.
#
# Only what hosts and users need: no tests, no issuer's library, no devkeys.
# The command line links the library's core statically, so bin/cfcrypt needs
# no libcfcrypt.so beside it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The header's version macros follow the project's version: a release that
# changes one and not the other does not configure.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/cfcrypt.h cf_header_version
     REGEX "^#define CFCRYPT_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
set(cf_header_expected "MAJOR ${PROJECT_VERSION_MAJOR};MINOR ${PROJECT_VERSION_MINOR}"
                       "PATCH ${PROJECT_VERSION_PATCH};STRING \"${PROJECT_VERSION}\"")
list(TRANSFORM cf_header_version REPLACE "^#define CFCRYPT_VERSION_" "")
if(NOT cf_header_version STREQUAL "${cf_header_expected}")
  message(FATAL_ERROR "include/cfcrypt.h says version ${cf_header_version}, "
                      "the project ${PROJECT_VERSION}: make them agree")
endif()

# The soname carries the major version: the four exports and the formats
# they read and write stay the same within it.
if(NOT CF_WIN32)
  set_target_properties(cfcrypt PROPERTIES VERSION ${PROJECT_VERSION}
                                           SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
# Hosts in this build find the header in the source tree; installed ones
# under the prefix.
set_property(TARGET cfcrypt PROPERTY INTERFACE_INCLUDE_DIRECTORIES
             $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

if(CF_WIN32)
  # The kit for every host toolchain: the DLL and the command line stripped,
  # each with its debug information beside it in NAME.debug (found by gdb
  # through the debug link), the .def file and an MSVC-style import library
  # made from it, and MinGW's import library.
  find_program(CF_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  set(cf_kit ${CMAKE_BINARY_DIR}/kit)
  set(cf_kit_files)
  foreach(cf_pair cfcrypt:cfcrypt.dll cfcrypt_cli:cfcrypt.exe)
    string(REPLACE ":" ";" cf_pair ${cf_pair})
    list(GET cf_pair 0 cf_target)
    list(GET cf_pair 1 cf_name)
    set(cf_out ${cf_kit}/${cf_name})
    add_custom_command(
      OUTPUT ${cf_out} ${cf_out}.debug
      COMMAND ${CMAKE_COMMAND} -E make_directory ${cf_kit}
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${cf_target}> ${cf_out}.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${cf_out}.debug
              $<TARGET_FILE:${cf_target}> ${cf_out}
      DEPENDS ${cf_target}
      COMMENT "Stripping ${cf_out}, debug information in ${cf_out}.debug")
    list(APPEND cf_kit_files ${cf_out} ${cf_out}.debug)
  endforeach()
  add_custom_command(
    OUTPUT ${cf_kit}/cfcrypt.lib
    COMMAND ${CMAKE_COMMAND} -E make_directory ${cf_kit}
    COMMAND ${CF_LLVM_DLLTOOL} -m i386 -d ${PROJECT_SOURCE_DIR}/cmake/cfcrypt.def
            -l ${cf_kit}/cfcrypt.lib
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/cfcrypt.def
    COMMENT "MSVC-style import library ${cf_kit}/cfcrypt.lib")
  add_custom_target(windows_kit ALL DEPENDS ${cf_kit_files} ${cf_kit}/cfcrypt.lib)

  install(PROGRAMS ${cf_kit_files} DESTINATION .)
  install(FILES ${cf_kit}/cfcrypt.lib ${PROJECT_SOURCE_DIR}/cmake/cfcrypt.def
                $<TARGET_LINKER_FILE:cfcrypt> ${PROJECT_SOURCE_DIR}/include/cfcrypt.h
          DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/README-windows.txt DESTINATION . RENAME README.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME cfcrypt)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME cfcrypt-${PROJECT_VERSION}-win32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "cfcrypt: 32-bit Windows DLL, command line, header and import library")
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
  include(CPack)
  return()
endif()

install(TARGETS cfcrypt EXPORT cfcryptTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS cfcrypt_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/cfcrypt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/cfcrypt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/tools/cfcrypt/cfcrypt.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME cfcrypt)

# pkg-config: the paths are relative to the .pc file's own folder, so the
# file is right for whichever prefix `cmake --install --prefix` is given.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(CF_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(CF_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(CF_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH cf_pc_up "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
  string(REGEX REPLACE "/$" "" cf_pc_up "${cf_pc_up}")
  set(CF_PC_PREFIX "\${pcfiledir}/${cf_pc_up}")
  set(CF_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(CF_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/cfcrypt.pc.in ${CMAKE_BINARY_DIR}/cfcrypt.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cfcrypt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake: find_package(cfcrypt) gives the imported target cfcrypt::cfcrypt.
set(cf_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/cfcrypt)
install(EXPORT cfcryptTargets NAMESPACE cfcrypt:: DESTINATION ${cf_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/cfcryptConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/cfcryptConfig.cmake
                              INSTALL_DESTINATION ${cf_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cfcryptConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cfcryptConfig.cmake ${CMAKE_BINARY_DIR}/cfcryptConfigVersion.cmake
        DESTINATION ${cf_cmake_dir})
