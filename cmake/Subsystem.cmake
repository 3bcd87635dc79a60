# tekra_subsystem(<target> <folder> [INTERNAL <macro>] [DEPS ...])
# Builds every .cpp of <folder> into a static, position-independent library.
# A folder gets its target with its first sources (an empty one is refused).
#
# Include paths stay rooted at the project ("QN_TEKRA/isam/engine.h"). A
# subsystem's internal headers begin with
#   #ifndef <macro>
#   #error ...
#   #endif
# and only the subsystem itself (and its own tests, through tekra_test's
# INTERNAL) defines <macro>: an upper layer that includes one fails to build.
function(tekra_subsystem target folder)
  cmake_parse_arguments(ARG "" "INTERNAL" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${target}: ${folder} has no sources yet")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(ARG_INTERNAL)
    target_compile_definitions(${target} PRIVATE ${ARG_INTERNAL})
  endif()
endfunction()

# tekra_test_program_fixed(<target>): a test program is linked at a fixed
# address (its objects are compiled as before, position-independent). As a
# position-independent executable its tables of pointers (some 90,000 in
# test_frame, the sanitizer's descriptors of its globals and the vtables)
# were relocated at every start, each page of them copied for the process.
function(tekra_test_program_fixed target)
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

# tekra_test(<name> <folder> [REAL_SYNCS] [INTERNAL <macro>] LIBS ...
#            [SHARDS <suite>=<n> ...] [JOIN <entry>=<suite>+<suite>... ...]
#            [GROUPS <n>]):
# one GoogleTest program per test folder; INTERNAL lets it include the
# internal headers of the subsystem it tests.
#
# CTest runs the program once per test suite (`--gtest_filter=Suite.*`, with
# the suite's parameterized and typed forms), so that a process's start-up is
# paid once a suite rather than once a test; a failure still names its test in
# the output. The suites are read from the sources at configure time; one
# more entry, <name>.Others, runs every test outside the suites found, so a
# suite added since the last configure still runs (in that entry). SHARDS
# splits a suite whose cases wait on peers into <n> entries (GoogleTest's
# sharding: every case runs in exactly one of them), so they wait side by side.
#
# JOIN runs the suites it names in one entry, <name>.<entry>: suites whose
# every case starts the same costly things (an X server, the toolkit) pay
# for them once.
#
# GROUPS runs every suite not named in SHARDS in <n> entries instead,
# <name>.Group.<k>, GoogleTest's sharding dealing their cases out among them
# (a suite added since the last configure among them). A sanitized test
# program's start costs a tenth of a second; run once a suite, the short
# suites' starts were a tenth of the whole run's work.
#
# The entries run with the test switch TEKRA_TEST_NO_SYNC=1 (the file seam
# records the syncs of files and folders and leaves out the system calls: on
# the shared disk of a parallel run they were most of the wall time of the
# tests that write records), and every program they start inherits it.
# REAL_SYNCS keeps the real syncs: the platform's own tests of the seam.
function(tekra_test name folder)
  cmake_parse_arguments(ARG "REAL_SYNCS" "INTERNAL;GROUPS" "LIBS;SHARDS;JOIN" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tekra_testsupport GTest::gtest_main GTest::gmock)
  tekra_test_program_fixed(${name})
  if(ARG_INTERNAL)
    target_compile_definitions(${name} PRIVATE ${ARG_INTERNAL})
  endif()
  set(suites "")
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*[A-Z_]+\\([ \t]*([A-Za-z0-9_]+).*$" "\\1" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  list(SORT suites)
  # The leak checker's suppressions reach the test and every program it runs;
  # a trap of the undefined-behaviour checks prints its stack. The
  # suppressions name libraries, so the leak check needs no symbols: reports
  # print module and offset (a rerun of the test program with
  # ASAN_OPTIONS=symbolize=1 names the lines), and 32 MB of freed memory
  # stay poisoned in place of 256 (each test program and host touches far
  # fewer fresh pages).
  # OpenSSL's default trust file is empty (TEKRA_TEST_SSL_ENVIRONMENT).
  set(environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/lsan.supp"
                  "ASAN_OPTIONS=${TEKRA_TEST_ASAN_OPTIONS}" "${TEKRA_TEST_SSL_ENVIRONMENT}")
  if(NOT ARG_REAL_SYNCS)
    list(APPEND environment "TEKRA_TEST_NO_SYNC=1")
  endif()
  set(covered "")
  set(joined "")
  foreach(join IN LISTS ARG_JOIN)
    string(REGEX REPLACE "=.*$" "" entry "${join}")
    string(REGEX REPLACE "^[^=]*=" "" members "${join}")
    string(REPLACE "+" ";" members "${members}")
    set(filter_${entry} "")
    foreach(suite IN LISTS members)
      set(join_of_${suite} ${entry})
      list(APPEND joined ${suite})
    endforeach()
  endforeach()
  foreach(suite IN LISTS suites)
    set(filter "${suite}.*:*/${suite}.*:${suite}/*")
    if(suite IN_LIST joined)
      set(entry ${join_of_${suite}})
      if(filter_${entry})
        string(APPEND filter_${entry} ":")
      endif()
      string(APPEND filter_${entry} "${filter}")
      if(covered)
        string(APPEND covered ":")
      endif()
      string(APPEND covered "${filter}")
      continue()
    endif()
    set(shards 1)
    foreach(entry IN LISTS ARG_SHARDS)
      if(entry MATCHES "^${suite}=([0-9]+)$")
        set(shards ${CMAKE_MATCH_1})
      endif()
    endforeach()
    # In a grouped program only the sharded suites have entries of their own.
    if(ARG_GROUPS AND shards EQUAL 1)
      continue()
    endif()
    if(covered)
      string(APPEND covered ":")
    endif()
    string(APPEND covered "${filter}")
    if(shards EQUAL 1)
      add_test(NAME ${name}.${suite} COMMAND ${name} --gtest_filter=${filter})
      set_tests_properties(${name}.${suite} PROPERTIES TIMEOUT 900 ENVIRONMENT "${environment}")
    else()
      math(EXPR last "${shards} - 1")
      foreach(shard RANGE ${last})
        add_test(NAME ${name}.${suite}.${shard} COMMAND ${name} --gtest_filter=${filter})
        set_tests_properties(${name}.${suite}.${shard} PROPERTIES TIMEOUT 900 ENVIRONMENT
                             "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
      endforeach()
    endif()
  endforeach()
  foreach(join IN LISTS ARG_JOIN)
    string(REGEX REPLACE "=.*$" "" entry "${join}")
    if(filter_${entry})
      add_test(NAME ${name}.${entry} COMMAND ${name} --gtest_filter=${filter_${entry}})
      set_tests_properties(${name}.${entry} PROPERTIES TIMEOUT 900 ENVIRONMENT "${environment}")
    endif()
  endforeach()
  if(ARG_GROUPS)
    math(EXPR last "${ARG_GROUPS} - 1")
    foreach(group RANGE ${last})
      add_test(NAME ${name}.Group.${group} COMMAND ${name} "--gtest_filter=-${covered}")
      set_tests_properties(${name}.Group.${group} PROPERTIES TIMEOUT 900 ENVIRONMENT
                           "${environment};GTEST_TOTAL_SHARDS=${ARG_GROUPS};GTEST_SHARD_INDEX=${group}")
    endforeach()
    return()
  endif()
  add_test(NAME ${name}.Others COMMAND ${name} "--gtest_filter=-${covered}")
  set_tests_properties(${name}.Others PROPERTIES TIMEOUT 900 ENVIRONMENT "${environment}")
endfunction()
