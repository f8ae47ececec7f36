# Compiles every source of the programs for FreeBSD, against FreeBSD's own
# headers (third_party/freebsd-sysroot), with the flags of the dev build and
# -Werror: syntax and types only, nothing is linked. It reads the compile
# commands the dev preset exports, so the flags can't drift from the build.
#
#   cmake --preset dev && cmake -P tools/freebsd_check.cmake
#
# Any diagnostic fails it.
cmake_minimum_required(VERSION 3.25)
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(target x86_64-unknown-freebsd14.1)

# The headers are laid out afresh in the build directory, the two that the
# tree keeps under names of its own (third_party/freebsd-sysroot/SOURCE)
# under the names FreeBSD installs them by.
set(sysroot "${root}/build/freebsd-sysroot")
file(REMOVE_RECURSE "${sysroot}")
file(COPY "${root}/third_party/freebsd-sysroot/usr" DESTINATION "${sysroot}")
set(stored_names _seconds_nanoseconds seconds_nanoseconds)
set(installed_names _timespec timespec)
foreach(stored installed IN ZIP_LISTS stored_names installed_names)
  file(RENAME "${sysroot}/usr/include/sys/${stored}.h" "${sysroot}/usr/include/sys/${installed}.h")
endforeach()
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
  execute_process(COMMAND ${clang} --target=${target} --sysroot=${sysroot} ${flags} -Werror -fsyntax-only ${file}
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
message(STATUS "freebsd check: ${checked} compiles for ${target} against FreeBSD's headers, no diagnostic")
