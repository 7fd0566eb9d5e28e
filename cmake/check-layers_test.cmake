# Runs the layer check (CHECK) with the build's rules (RULES) on one scratch
# tree per case under WORK, each holding one planted file, and on the
# sources themselves (SOURCE_DIR), which must pass.
#
#   cmake -DCHECK=... -DRULES=... -DSOURCE_DIR=... -DWORK=... -P check-layers_test.cmake
cmake_minimum_required(VERSION 3.18)
foreach(var CHECK RULES SOURCE_DIR WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check-layers_test: ${var} is not set")
  endif()
endforeach()

# Each case: the planted file, its include line, and whether the check must
# pass. A failing case must name the file and the include.
set(cases
  "text/planted.cc|#include \"console/output.h\"|fail"
  "text/planted.h|#include \"platform/platform.h\"|fail"
  "platform/planted.cc|#include \"console/output.h\"|fail"
  "platform/posix/planted.cc|#include \"app/status.h\"|fail"
  "console/planted.h|#include \"tasks/task.h\"|fail"
  "tasks/planted.cc|#include \"supervisor/supervisor.h\"|fail"
  "supervisor/planted.cc|#include \"app/locale.h\"|fail"
  "text/planted.cc|  #  include \"console/format.h\"  // spaced|fail"
  "text/planted.cc|#include \"../console/output.h\"|fail"
  "console/planted.cc|#include \"tools/standin.h\"|fail"
  "tools/planted.cc|#include \"console/output.h\"|fail"
  "tools/planted.cc|#include \"platform/platform.h\"|fail"
  "tools/planted.cc|#include \"text/gbk.h\"|pass"
  "tools/planted.cc|#include \"procfs/proc_files.h\"|pass"
  "procfs/planted.cc|#include \"platform/platform.h\"|fail"
  "platform/posix/planted.cc|#include \"procfs/proc_files.h\"|pass"
  "platform/planted.cc|#include \"text/utf8.h\"|pass"
  "console/planted.cc|#include \"platform/platform.h\"|pass"
  "supervisor/planted.cc|#include \"tasks/task.h\"|pass"
  "app/planted.cc|#include \"supervisor/supervisor.h\"|pass"
  "app/planted.cc|#include \"text/lower.h\"|pass"
  "text/planted.cc|#include \"utf8.h\"|pass"
  "text/planted.cc|#include <console/output.h>|pass"
  "text/planted.cc|// #include \"console/output.h\"|pass"
  "tests/planted.cc|#include \"../tests/doubles.h\"|fail"
  "tests/windows/planted.cc|#include \"tools/standin.h\"|fail"
  "tests/windows/planted.cc|#include \"platform/platform.h\"|pass"
  "tests/planted.cc|#include \"app/status.h\"|pass"
  "tests/planted.cc|#include \"tests/doubles.h\"|pass"
)

set(failures "")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 expect)
  math(EXPR n "${n} + 1")
  set(tree ${WORK}/case-${n})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${file} "// planted\n${line}\nint planted();\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DRULES=${RULES} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
  if(expect STREQUAL "pass" AND NOT rc EQUAL 0)
    string(APPEND failures "${file}: ${line}: the check failed:\n${out}\n")
  elseif(expect STREQUAL "fail")
    if(rc EQUAL 0)
      string(APPEND failures "${file}: ${line}: the check passed\n")
    else()
      string(FIND "${out}" "${file} includes \"${name}\"" at)
      if(at EQUAL -1)
        string(APPEND failures "${file}: ${line}: the report does not name both:\n${out}\n")
      endif()
    endif()
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DRULES=${RULES} -P ${CHECK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  string(APPEND failures "the sources fail the check:\n${out}\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "layer check: ${n} planted cases and the sources as expected")
