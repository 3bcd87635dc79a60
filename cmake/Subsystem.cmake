# tekra_subsystem(<target> <folder> [INTERNAL <macro>] [DEPS ...])
# Builds every .cpp of <folder> into a static, position-independent library.
# A folder with no sources yet becomes an interface library, so that the
# targets that link it need not change when its first sources arrive.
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
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    if(ARG_INTERNAL)
      target_compile_definitions(${target} PRIVATE ${ARG_INTERNAL})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tekra_test(<name> <folder> [INTERNAL <macro>] LIBS ...): one GoogleTest
# program per test folder; INTERNAL lets it include the internal headers of the
# subsystem it tests.
function(tekra_test name folder)
  cmake_parse_arguments(ARG "" "INTERNAL" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tekra_testsupport GTest::gtest_main GTest::gmock)
  if(ARG_INTERNAL)
    target_compile_definitions(${name} PRIVATE ${ARG_INTERNAL})
  endif()
  # The leak checker's suppressions reach the test and every program it runs.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/lsan.supp")
endfunction()
