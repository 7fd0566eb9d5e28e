# Fails when a source file includes a folder above its own layer. Every
# include is written from the repository's root ("console/output.h"), so the
# include directories cannot keep a layer from reaching up: this check can.
#
#   cmake -DSOURCE_DIR=DIR -DRULES=FILE -P cmake/check-layers.cmake
#
# RULES sets SENTREL_CHECKED_FOLDERS, the folders to check, and for each
# folder F the list SENTREL_ALLOW_F of folders its files may include besides
# their own. The build writes it from the libraries' links (layer-rules.cmake
# in the build folder). Includes in angle brackets are the system's and
# ignored; a quoted name without a folder is one beside the file. A unit's
# test (NAME_test.cc) may also include the shared test kit in tests/.
cmake_minimum_required(VERSION 3.18)
foreach(var SOURCE_DIR RULES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check-layers: ${var} is not set")
  endif()
endforeach()
include(${RULES})

set(faults "")
foreach(folder IN LISTS SENTREL_CHECKED_FOLDERS)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.h)
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
      if(NOT name MATCHES "/")
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" top "${name}")
      if(top STREQUAL folder OR top IN_LIST SENTREL_ALLOW_${folder})
        continue()
      endif()
      # A unit's test may use the shared test kit (tests/screen.h).
      if(top STREQUAL "tests" AND file MATCHES "_test\\.cc$")
        continue()
      endif()
      list(JOIN SENTREL_ALLOW_${folder} "/, " allowed)
      if(NOT allowed STREQUAL "")
        set(allowed ", ${allowed}")
      endif()
      string(APPEND faults
        "  ${file} includes \"${name}\": ${folder}/ may include only ${folder}/${allowed}/\n")
    endforeach()
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "Includes that reach above their layer:\n${faults}"
    "A layer uses only the layers below it (the links of its library in CMakeLists.txt).")
endif()
