# Two builds of one commit give the same bytes, whichever folders the clone
# and the build lie in:
# - no folder of the build goes into an object, a binary or a debug file
#   (__FILE__, the debug information's file names and compilation folder).
#   That matters twice on Windows, where the stripped DLL's debug link holds
#   the CRC of its debug file;
# - the time stamps that the PE linker and objcopy write into cfcrypt.dll and
#   cfcrypt.exe are SOURCE_DATE_EPOCH when it is set, which scripts/release
#   sets to the commit's time (both tools read it when they run). The static
#   libraries already hold no time stamps or owners (ar's deterministic mode
#   is the default on Debian), and the zip is written by scripts/release.
#
# The build folder is named after the source folder: when it lies inside it,
# as with the presets, the more specific mapping has to win, and GCC and
# clang take the last one that matches.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
