# Writes the release zip for AviUtl users: quenlor.auf as built, README-ja.txt, README-en.txt
# and LICENSE, the texts as Windows Notepad reads them (UTF-8 with a byte-order mark, CRLF).
#   cmake -DDLL=... -DSOURCE_DIR=... -DVERSION=... -DSTAGE=... -DZIP=... -P make_zip.cmake
cmake_minimum_required(VERSION 3.20)
foreach(_var DLL SOURCE_DIR VERSION STAGE ZIP)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "make_zip.cmake: ${_var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(COPY_FILE ${DLL} ${STAGE}/quenlor.auf)

string(ASCII 239 187 191 _bom)
# A text for Notepad: the version filled in, every line ended by CRLF, after a byte-order mark
# (left out with NO_BOM, for the licence, which is ASCII).
function(write_notepad_text source target)
  file(READ ${source} _text)
  set(PROJECT_VERSION ${VERSION})
  string(CONFIGURE "${_text}" _text @ONLY)
  string(REPLACE "\r\n" "\n" _text "${_text}")
  string(REPLACE "\n" "\r\n" _text "${_text}")
  if("NO_BOM" IN_LIST ARGN)
    file(WRITE ${target} "${_text}")
  else()
    file(WRITE ${target} "${_bom}${_text}")
  endif()
endfunction()
write_notepad_text(${SOURCE_DIR}/packaging/aviutl/README-ja.txt ${STAGE}/README-ja.txt)
write_notepad_text(${SOURCE_DIR}/packaging/aviutl/README-en.txt ${STAGE}/README-en.txt)
write_notepad_text(${SOURCE_DIR}/LICENSE ${STAGE}/LICENSE NO_BOM)

# Written beside and renamed, so that a failed run leaves no half-written zip.
file(REMOVE ${ZIP}.part)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP}.part --format=zip quenlor.auf README-ja.txt README-en.txt LICENSE
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  file(REMOVE ${ZIP}.part)
  message(FATAL_ERROR "make_zip.cmake: writing ${ZIP} failed")
endif()
file(RENAME ${ZIP}.part ${ZIP})
