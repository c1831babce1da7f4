# cmake -DFILES=A;B... -DFOLDERS=X;Y... -P check_no_build_paths.cmake
#
# Fails when one of FILES holds one of FOLDERS in its text: a build of the
# same commit in another folder would then give other bytes (the release's
# files are meant to be the same wherever they are built).
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing")
  endif()
  file(STRINGS "${file}" text)
  foreach(folder IN LISTS FOLDERS)
    string(FIND "${text}" "${folder}" at)
    if(NOT at EQUAL -1)
      string(SUBSTRING "${text}" ${at} 200 context)
      string(REGEX REPLACE ";.*" "" context "${context}")
      message(SEND_ERROR "${file} holds the build's folder ${folder}: ${context}")
    endif()
  endforeach()
endforeach()
