# GoogleTest: Debian's prebuilt libraries natively; built from Debian's
# googletest sources when cross-compiling, since no Windows build is packaged.
# Without it the unit tests are left out; the end-to-end tests remain.
set(ORVANE_HAVE_GTEST OFF)
set(ORVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (for cross-compiling)")
if(CMAKE_CROSSCOMPILING AND NOT EXISTS ${ORVANE_GTEST_SOURCE_DIR}/CMakeLists.txt)
  orvane_leave_out("the unit tests" googletest)
elseif(CMAKE_CROSSCOMPILING)
  set(ORVANE_HAVE_GTEST ON)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ORVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Optimised across files, GoogleTest gains nothing, and mingw's linker
  # warns about the symbol visibility its sources ask for. Its own warnings
  # are not ours to mend (GCC 12 sees a false -Wrestrict in gtest.cc for
  # aarch64 and s390x) and must not fail a build that treats ours as errors.
  foreach(lib gtest gtest_main gmock gmock_main)
    set_target_properties(${lib} PROPERTIES INTERPROCEDURAL_OPTIMIZATION_RELEASE OFF)
    target_compile_options(${lib} PRIVATE -w)
  endforeach()
  # GoogleTest 1.12 and later define the GTest:: names themselves.
  foreach(lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest)
  if(GTest_FOUND AND TARGET GTest::gmock)
    set(ORVANE_HAVE_GTEST ON)
  else()
    orvane_leave_out("the unit tests" "libgtest-dev, libgmock-dev")
  endif()
endif()

# orvane_add_test_suite(<name> <sources...> LIBS <libs...>)
# One test executable per library; every test case in it is a CTest test of
# its own, named <name>.<Suite>.<Case>, so that a failure names its case. The
# cases are listed when CTest runs (under cross-compilation through
# CMAKE_CROSSCOMPILING_EMULATOR), not at build time. Makes nothing without
# GoogleTest or sources.
include(GoogleTest)
function(orvane_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ORVANE_HAVE_GTEST OR NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} orvane-test-support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    EXTRA_ARGS --gtest_brief=1
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    PROPERTIES ENVIRONMENT "ORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
