# KvlibArchiver.cmake: makes kvlib the archiver of a CMake project.
#
# Include it after project() (or from a toolchain file), naming the kvlib
# program in KVLIB_EXECUTABLE unless kvlib is on the PATH:
#
#   set(KVLIB_EXECUTABLE /path/to/kvlib)      # or -DKVLIB_EXECUTABLE=...
#   include(/path/to/kvlib/cmake/KvlibArchiver.cmake)
#
# An installed kvlib is found with find_package(kvlib REQUIRED), which
# includes this module with the kvlib of its own installation.
#
# CMAKE_AR then names kvlib, in the cache as well, and static libraries of
# C, C++ and assembler are written by kvlib with its own command letters:
# CMake deletes the old library and creates it with "rq" (replace or add,
# quietly); a long object list that CMake splits is appended with "aq", so
# that two objects of the same file name stay two members; nothing finishes
# the library, since kvlib writes the symbol index on every write. Libraries built for interprocedural optimisation
# (CMAKE_INTERPROCEDURAL_OPTIMIZATION) keep the compiler's own archiver, as
# kvlib cannot index their objects.

if(NOT KVLIB_EXECUTABLE)
  find_program(KVLIB_EXECUTABLE kvlib NO_CMAKE_FIND_ROOT_PATH
               DOC "kvlib, the archiver of static libraries")
endif()
if(NOT KVLIB_EXECUTABLE OR NOT EXISTS "${KVLIB_EXECUTABLE}")
  message(FATAL_ERROR "kvlib not found: set KVLIB_EXECUTABLE to the kvlib program "
                      "(now '${KVLIB_EXECUTABLE}')")
endif()

# In the cache too, where users look for the archiver (CMakeCache.txt);
# the rules below use kvlib's own letters, so the cache names kvlib itself.
set(CMAKE_AR "${KVLIB_EXECUTABLE}" CACHE FILEPATH "The archiver: kvlib" FORCE)
set(CMAKE_AR "${KVLIB_EXECUTABLE}")
foreach(lang IN ITEMS C CXX ASM)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> rq <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> aq <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "")
endforeach()
# CMake's assembler support writes libraries with one rule of its own, which
# takes precedence over the three above and does not delete the old library.
set(CMAKE_ASM_CREATE_STATIC_LIBRARY
    "\"${CMAKE_COMMAND}\" -E rm -f <TARGET>"
    "<CMAKE_AR> rq <TARGET> <LINK_FLAGS> <OBJECTS>")
