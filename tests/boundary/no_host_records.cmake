# Fails when a file of the given folders (and their subfolders) names one of the host's records: below the frame
# driver, the filter works on plain views and values only.
#   cmake -DROOT=<plugin dir> -DFOLDERS=a;b -P no_host_records.cmake
set(_found "")
foreach(_folder IN LISTS FOLDERS)
  file(GLOB_RECURSE _files ${ROOT}/${_folder}/*.h ${ROOT}/${_folder}/*.cpp)
  foreach(_file IN LISTS _files)
    file(STRINGS ${_file} _lines REGEX "(^|[^A-Za-z0-9_])(FILTER|FILTER_DLL|FILTER_PROC_INFO|EXFUNC)([^A-Za-z0-9_]|$)")
    foreach(_line IN LISTS _lines)
      string(APPEND _found "${_file}: ${_line}\n")
    endforeach()
  endforeach()
endforeach()
if(_found)
  message(FATAL_ERROR "the host's records are for the frame driver and the entry layer only:\n${_found}")
endif()
