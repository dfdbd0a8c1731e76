# KvlibLink.cmake: makes LINK a symbolic link to TARGET, a file name in
# LINK's own directory, or a copy of that file where no link can be made.
# Run with cmake -P (the build's links beside kvlib) or included from the
# installation's code. kvlib chooses its command line by the name it is
# started under, so kvlib-ar and kvlib-ranlib are kvlib itself. A Windows
# program (kvlib.exe) is always copied: Windows makes symbolic links only
# for some users, and a build made on Linux is run where they do not exist.

get_filename_component(_kvlib_link_dir "${LINK}" DIRECTORY)
file(REMOVE "${LINK}")
set(_kvlib_link_result 1)
string(TOLOWER "${TARGET}" _kvlib_link_target)
if(NOT _kvlib_link_target MATCHES "\\.exe$")
  file(CREATE_LINK "${TARGET}" "${LINK}" RESULT _kvlib_link_result SYMBOLIC)
endif()
if(NOT _kvlib_link_result EQUAL 0)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E copy "${_kvlib_link_dir}/${TARGET}" "${LINK}"
                  RESULT_VARIABLE _kvlib_link_result)
  if(NOT _kvlib_link_result EQUAL 0)
    message(FATAL_ERROR "cannot link or copy ${_kvlib_link_dir}/${TARGET} to ${LINK}")
  endif()
endif()
unset(_kvlib_link_dir)
unset(_kvlib_link_result)
unset(_kvlib_link_target)
