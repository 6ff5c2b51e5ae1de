# Writes the man page quenlor.1.gz from the program's own help texts with help2man: the main
# --help, then each subcommand's --help, and the sections below. Run at build time:
#   cmake -DPROGRAM=... -DHELP2MAN=... -DVERSION=... -DOUT=... -P man_page.cmake
cmake_minimum_required(VERSION 3.20)
foreach(_var PROGRAM HELP2MAN VERSION OUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "man_page.cmake: ${_var} is not set")
  endif()
endforeach()

# Help text as roff that prints it as it is: backslashes escaped, hyphens as the minus signs
# that options are written with (so that they copy as typed), no line read as a request.
function(roff_literal text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(_include "[SUBCOMMANDS]\n")
foreach(_sub run settings preview)
  execute_process(COMMAND ${PROGRAM} ${_sub} --help OUTPUT_VARIABLE _help RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "man_page.cmake: '${PROGRAM} ${_sub} --help' failed")
  endif()
  roff_literal("${_help}" _help)
  string(APPEND _include ".SS \"quenlor ${_sub}\"\n.nf\n${_help}.fi\n")
endforeach()
string(APPEND _include [=[
[ENVIRONMENT]
.TP
.B QUENLOR_CPU
A comma-separated list that lowers the processor support the filter uses: avx512, avx2, sse3
(kernel set 1 with forms up to that set), sse (kernel set 0), portable (the portable forms), none
(no kernels: every frame comes out black).
[FILES]
.TP
.I /usr/lib/quenlor/quenlor.auf
The filter plug-in the program loads unless \-\-plugin names another (a quenlor.auf beside the
program comes first).
.TP
.I /usr/share/quenlor/presets/
The named presets of \-\-preset NAME, one JSON file each.
[EXIT STATUS]
0 done; 1 the run failed (input or plug-in missing or damaged, output not writable, interrupted);
2 bad usage (unknown option, setting or preset, value out of range, output exists without \-y).
[COPYRIGHT]
Copyright (c) The Quenlor developers. Quenlor's own code is under the MIT licence; the Debian
package as a whole is distributed under the GNU GPL, version 2 or later, since the program links
Debian's FFmpeg libraries.
]=])

get_filename_component(_dir ${OUT} DIRECTORY)
set(_page ${_dir}/quenlor.1)
file(WRITE ${_dir}/quenlor.h2m "${_include}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --version-string=${VERSION} --section=1
          "--name=removes noise from standard-definition video" --include=${_dir}/quenlor.h2m
          --output=${_page} ${PROGRAM}
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "man_page.cmake: help2man failed")
endif()
# Compressed as Debian wants man pages: best compression, no name or time in the header.
execute_process(COMMAND gzip -9n -f ${_page} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0 OR NOT EXISTS ${OUT})
  message(FATAL_ERROR "man_page.cmake: gzip failed")
endif()
