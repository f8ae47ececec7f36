# Compiles every source of the programs for FreeBSD against the project's
# own stand-in for FreeBSD's C headers (tools/freebsd-stand-in: FreeBSD's
# declarations of exactly what the sources use, with its names, types and
# numbers), with the flags of the dev build and -Werror, and no header of
# this machine (-nostdinc). It reads the compile commands the dev preset
# exports, so the flags can't drift from the build.
#
#   cmake --preset dev && cmake -P tools/freebsd_check.cmake
#
# Any diagnostic fails it: a name FreeBSD doesn't declare (a Linux-only
# request, signal or flag), a type FreeBSD declares otherwise, a number of
# src/console/terminal_systems.h that differs from FreeBSD's. It checks
# syntax and types only: nothing is linked or run (docs/contributing.md,
# FreeBSD).
cmake_minimum_required(VERSION 3.25)
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(target x86_64-unknown-freebsd14.1)
set(stand_in "${root}/tools/freebsd-stand-in/include")
find_program(clang NAMES clang++ clang++-14 REQUIRED)

file(READ "${root}/build/dev/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(checked 0)
set(failed 0)
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  if(NOT file MATCHES "^${root}/src/")
    continue()
  endif()
  string(JSON command GET "${commands}" ${i} command)
  separate_arguments(arguments UNIX_COMMAND "${command}")
  list(POP_FRONT arguments)  # the build's own compiler
  # What makes an object file of it, and the depfile, go: only the check stays.
  set(flags)
  set(skip 0)
  foreach(argument IN LISTS arguments)
    if(skip)
      set(skip 0)
    elseif(argument MATCHES "^-(o|MT|MF)$")
      set(skip 1)
    elseif(NOT argument MATCHES "^-(c|MD)$" AND NOT argument STREQUAL file)
      list(APPEND flags "${argument}")
    endif()
  endforeach()
  execute_process(COMMAND ${clang} --target=${target} -nostdinc -isystem ${stand_in} ${flags} -Werror -fsyntax-only
                          ${file}
                  RESULT_VARIABLE result ERROR_VARIABLE diagnostics OUTPUT_VARIABLE diagnostics)
  math(EXPR checked "${checked} + 1")
  if(NOT result EQUAL 0 OR NOT diagnostics STREQUAL "")
    message("${diagnostics}")
    math(EXPR failed "${failed} + 1")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "freebsd check: no source of src/ in ${root}/build/dev/compile_commands.json")
endif()
if(NOT failed EQUAL 0)
  message(FATAL_ERROR "freebsd check: ${failed} of ${checked} compiles failed for ${target}")
endif()
message(STATUS "freebsd check: ${checked} compiles for ${target} against the FreeBSD stand-in, no diagnostic")
