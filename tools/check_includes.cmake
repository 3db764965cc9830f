# Fails the build when a source file of a layer includes what its layer may
# not use. Run by sq_layer() (CMakeLists.txt) before the layer's library is
# compiled, with:
#   -DLAYER=name -DSTAMP=file -DSOURCES=a|b|... -DMAY_INCLUDE=dir|dir|...
#   -DSYSTEM=standard|any -DROOT=src
# A quoted include must lie in one of MAY_INCLUDE's folders, or be one of its
# files (paths relative to ROOT, src/). It is found as the compiler finds it:
# beside the including file first, then under ROOT. An angle-bracket include must be a C++ standard library header when
# SYSTEM is "standard"; with "any", the layer may use the operating system and
# libraries its target links.
cmake_minimum_required(VERSION 3.25)
set(standard_headers
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
  cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
  csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
  exception execution filesystem format forward_list fstream functional future initializer_list
  iomanip ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource
  mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
  semaphore set shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
  string_view syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map
  unordered_set utility valarray variant vector version)

# Lists arrive with "|" between items, since ";" does not survive a command line.
string(REPLACE "|" ";" SOURCES "${SOURCES}")
string(REPLACE "|" ";" MAY_INCLUDE "${MAY_INCLUDE}")

set(problems "")
foreach(source IN LISTS SOURCES)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      get_filename_component(folder_of_source "${source}" DIRECTORY)
      if(EXISTS "${folder_of_source}/${header}")
        file(RELATIVE_PATH header "${ROOT}" "${folder_of_source}/${header}")
      endif()
      set(allowed FALSE)
      foreach(folder IN LISTS MAY_INCLUDE)
        string(LENGTH "${folder}/" n)
        string(SUBSTRING "${header}" 0 ${n} start)
        if(start STREQUAL "${folder}/" OR header STREQUAL folder)
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        string(APPEND problems "\n  ${source}: \"${header}\" is outside what ${LAYER} may use (${MAY_INCLUDE})")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      if(SYSTEM STREQUAL "standard" AND NOT header IN_LIST standard_headers)
        string(APPEND problems "\n  ${source}: <${header}> is not the C++ standard library, which is all ${LAYER} may use")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Layer ${LAYER} reaches past its layer:${problems}")
endif()
file(TOUCH "${STAMP}")
