# One static library per source folder; its sources are every .cpp in the folder,
# so adding a file needs no edit here. An empty folder gives an interface library.
# Precompiled standard and third-party headers, off by default: every compile
# loads the whole precompiled file, and over this tree's many small files that
# costs more than parsing the headers it spares (a sanitizer build from scratch
# took 18% more processor time with it, the ThreadSanitizer build 25% more).
option(CLV_PCH "Precompile the common standard and third-party headers" OFF)
set(CLV_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <filesystem> <functional> <map>
  <mutex> <optional> <string> <string_view> <thread> <vector> <fmt/format.h>)

function(clv_precompile target)
  if(CLV_PCH)
    target_precompile_headers(${target} PRIVATE ${CLV_PCH_HEADERS} ${ARGN})
  endif()
endfunction()

# Most of the CI's time is compiling test files: merged in batches, they share the
# work of instantiating and generating GoogleTest's, fmt's and the library's inline code.
option(CLV_UNITY_TESTS "Compile the test programs' files in batches (unity build)" ON)
# Larger batches cost a third less compiling than batches of eight (the same
# templates are made once per batch), which is what CI's two cores wait for.
set(CLV_UNITY_TESTS_BATCH 32 CACHE STRING "Test files per unity batch")

# The sanitizer builds compile each library of the program and its tools in batches
# too: CI builds the tree twice on two cores, and about half of its compiling went
# into the libraries' many small files, each parsing fmt, JSON, <regex> or pugixml
# anew; a batch parses them once (the sanitizer build from scratch took 707
# processor-seconds so on two cores, 1,029 file by file; the ThreadSanitizer build
# 365 against 865 on four). Two files of one library therefore must not define
# the same file-local name, nor file-local functions of one name (a call in one file
# could take the other file's overload). The release build, the program that ships,
# stays file by file.
option(CLV_UNITY_LIBS "Compile the libraries in batches (unity build) in the sanitizer builds" ON)
set(CLV_UNITY_LIBS_BATCH 32 CACHE STRING "Library files per unity batch")

function(clv_batch_library target)
  if(CLV_UNITY_LIBS AND (CLV_SANITIZE OR CLV_TSAN))
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CLV_UNITY_LIBS_BATCH})
  endif()
endfunction()

function(clv_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    add_library(clv_${name} STATIC ${_sources})
    target_include_directories(clv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(clv_${name} PUBLIC ${ARG_DEPS})
    clv_precompile(clv_${name})
    clv_batch_library(clv_${name})
  else()
    add_library(clv_${name} INTERFACE)
    target_include_directories(clv_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(clv_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test program per folder of tests/, labelled with the folder's name; its
# sources are every .cpp in the folder and in its subfolders (the rooms of the
# code it tests).
# THREADED names the folder's test files whose tests run threads of the program
# (or the program itself), by their path within the folder: the ThreadSanitizer
# build compiles only those, with the folder's support files (every .cpp not
# ending in _test.cpp).
# SHARED names support files (by their path within the folder) that a library of
# their own compiles once for every program that uses them; the test program
# links that library instead of compiling them again.
# WAITING is a test filter (GoogleTest's) of the folder's tests that spend their
# minutes waiting on a program run that plays in real time: they start first, one
# ctest test each, and take none of the processor slots that scripts/test hands
# the other tests, which each take one (the "cpus" resource), but one of its
# waiting slots (the "waits" resource; ctest ignores both unless it is given the
# file of slots that scripts/test writes).
# SHARDS: the program's other tests run as this many ctest tests (default 2),
# GoogleTest's shards, each taking every SHARDS-th test. A process per test cost
# about twice the processor time of the tests themselves (starting a sanitized
# program, its leak check at exit, the data its fixtures load once per process):
# the sanitizer build's tests took 1,006 core-seconds so, 351 in one process per
# program. One test alone: tests/test_<folder> --gtest_filter=Suite.Name in the
# build folder.
function(clv_folder_tests name)
  cmake_parse_arguments(ARG "" "WAITING;SHARDS" "DEPS;THREADED;SHARED" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  foreach(_file ${ARG_SHARED})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/${_file})
      message(FATAL_ERROR "tests/${name}: SHARED names ${_file}, which does not exist")
    endif()
    list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${name}/${_file})
  endforeach()
  if(CLV_TSAN)
    set(_kept "")
    foreach(_source ${_sources})
      file(RELATIVE_PATH _file ${CMAKE_CURRENT_SOURCE_DIR}/${name} ${_source})
      if(NOT _file MATCHES "_test[.]cpp$" OR _file IN_LIST ARG_THREADED)
        list(APPEND _kept ${_source})
      endif()
    endforeach()
    foreach(_file ${ARG_THREADED})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/${_file})
        message(FATAL_ERROR "tests/${name}: THREADED names ${_file}, which does not exist")
      endif()
    endforeach()
    set(_sources ${_kept})
  endif()
  if(NOT _sources)
    return()
  endif()
  add_executable(test_${name} ${_sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} clv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  clv_precompile(test_${name} <gtest/gtest.h> <gmock/gmock.h>)
  if(CLV_UNITY_TESTS)
    set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CLV_UNITY_TESTS_BATCH})
    # A batch includes its files, so GCC takes a fixture in a file's anonymous
    # namespace for one from a header; within the batch the warning means nothing.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(test_${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  set(_filter "*")
  if(ARG_WAITING)
    set(_filter "-${ARG_WAITING}")
    gtest_discover_tests(test_${name} TEST_FILTER "${ARG_WAITING}"
      PROPERTIES LABELS ${name} RESOURCE_GROUPS waits:1
      DISCOVERY_TIMEOUT 60)
  endif()
  set(_shards 2)
  if(ARG_SHARDS)
    set(_shards ${ARG_SHARDS})
  endif()
  foreach(_shard RANGE 1 ${_shards})
    math(EXPR _index "${_shard} - 1")
    set(_test ${name}-${_shard}-of-${_shards})
    add_test(NAME ${_test} COMMAND test_${name} --gtest_filter=${_filter})
    set_tests_properties(${_test} PROPERTIES LABELS ${name} RESOURCE_GROUPS cpus:1
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_index}")
  endforeach()
endfunction()
