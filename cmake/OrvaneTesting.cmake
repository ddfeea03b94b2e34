# The Windows build's programs run under wine in a prefix of this build
# tree's own, unless ORVANE_WINEPREFIX names one: a prefix shared with the
# runs of other checkouts shares their wine server, their drive letters and
# their remaking of the prefix. CTest starts every program through this
# build's wine-run, which names the prefix and hands on to scripts/wine-run.
if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "/wine-run$")
  set(wine_run ${CMAKE_BINARY_DIR}/wine-run)
  file(WRITE ${wine_run}
       "#!/bin/sh\n# scripts/wine-run in the wine prefix of this build tree (made by CMake).\n"
       ": \"\${ORVANE_WINEPREFIX:=${CMAKE_BINARY_DIR}/wine-prefix}\"\nexport ORVANE_WINEPREFIX\n"
       "exec \"${CMAKE_CROSSCOMPILING_EMULATOR}\" \"\$@\"\n")
  file(CHMOD ${wine_run} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                     WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run})
endif()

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

# Every test carries one label of its kind, so that a test preset (quick)
# or `ctest -L` picks tests by kind:
#   unit     a unit test case, or a check of a committed table or script
#   e2e      a built program run end to end (Python, tmux)
#   browser  the map page in headless Chromium
#   fuzz     a fuzz target run over inputs
#   slow     a test that takes more than about 15 s alone
# and every test of a cross build also the label of what runs it: wine for
# the Windows build, qemu for the other processors. orvane_add_test_suite
# labels its cases unit; orvane_label_tests gives every other test the kind
# of where it was added (e2e under tests/, unit elsewhere) unless it names
# one itself.
set(ORVANE_TEST_KINDS unit e2e browser fuzz slow)
set(ORVANE_TEST_RUNNER_LABEL)
if(WIN32)
  set(ORVANE_TEST_RUNNER_LABEL wine)
elseif(CMAKE_CROSSCOMPILING)
  set(ORVANE_TEST_RUNNER_LABEL qemu)
endif()

# orvane_add_test_suite(<name> <sources...> LIBS <libs...>)
# One test executable per library; every test case in it is a CTest test of
# its own, named <name>.<Suite>.<Case>, so that a failure names its case. The
# cases are listed when CTest runs (under cross-compilation through
# CMAKE_CROSSCOMPILING_EMULATOR), not at build time. Makes nothing without
# GoogleTest or sources.
include(GoogleTest)
function(orvane_add_test_suite name)
  # The folder's other tests are labelled even where the suite is left out.
  orvane_label_tests()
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
  # The cases are known only when CTest lists them, and gtest_discover_tests
  # passes no list-valued property: CTest labels them after listing, from the
  # list of names the discovery leaves in ${name}_TESTS.
  set(labels unit ${ORVANE_TEST_RUNNER_LABEL})
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_file}
       "foreach(test IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

# orvane_add_python_tests(<name> SCRIPT <file> [COMMAND <prefix...>] [LABELS <labels...>]
#                         [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>] [SLOW <method...>])
# One CTest test per test method of the unittest file <file>, named
# <name>.<Class>.<method>, so that CTest runs the methods side by side and a
# failure names its method. <prefix> is the command before the script (the
# Python interpreter by default, perhaps behind `cmake -E env`). The methods
# are read from the file at configure time, which runs again when it
# changes: a class at the start of a line, its methods `def test_...`
# indented by four spaces. The methods named in SLOW are labelled slow too.
function(orvane_add_python_tests name)
  orvane_label_tests()
  cmake_parse_arguments(ARG "" "SCRIPT;TIMEOUT" "COMMAND;LABELS;ENVIRONMENT;SLOW" ${ARGN})
  if(NOT ARG_COMMAND)
    set(ARG_COMMAND ${Python3_EXECUTABLE})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_SCRIPT})
  file(STRINGS ${ARG_SCRIPT} lines REGEX "^(class [A-Za-z_0-9]+|    def test_[A-Za-z_0-9]+)")
  set(class)
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^class ([A-Za-z_0-9]+)")
      set(class ${CMAKE_MATCH_1})
    elseif(class AND line MATCHES "^    def (test_[A-Za-z_0-9]+)")
      set(test ${name}.${class}.${CMAKE_MATCH_1})
      add_test(NAME ${test} COMMAND ${ARG_COMMAND} ${ARG_SCRIPT} ${class}.${CMAKE_MATCH_1})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
      set(labels ${ARG_LABELS})
      if(CMAKE_MATCH_1 IN_LIST ARG_SLOW)
        list(APPEND labels slow)
      endif()
      if(labels)
        set_tests_properties(${test} PROPERTIES LABELS "${labels}")
      endif()
      if(ARG_TIMEOUT)
        set_tests_properties(${test} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
      endif()
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${ARG_SCRIPT}: no test methods found")
  endif()
endfunction()

# orvane_label_tests()
# Labels the tests of the current directory when its processing ends: a
# test that names no kind among its labels gets the kind of where it was
# added (e2e under tests/, unit elsewhere), every test the runner's label
# (wine, qemu); a label that is neither fails configure. The functions above
# call it; a directory that adds tests only with add_test calls it once.
function(orvane_label_tests)
  get_property(done DIRECTORY PROPERTY ORVANE_LABELS_DEFERRED)
  if(NOT done)
    set_property(DIRECTORY PROPERTY ORVANE_LABELS_DEFERRED ON)
    cmake_language(DEFER CALL _orvane_label_directory_tests)
  endif()
endfunction()

function(_orvane_label_directory_tests)
  set(known ${ORVANE_TEST_KINDS} ${ORVANE_TEST_RUNNER_LABEL})
  set(kinds ${ORVANE_TEST_KINDS})
  list(REMOVE_ITEM kinds slow)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if(NOT labels)
      set(labels)
    endif()
    set(kind)
    foreach(label IN LISTS labels)
      if(NOT label IN_LIST known)
        message(FATAL_ERROR "test ${test}: label '${label}' is none of ${known}")
      endif()
      if(label IN_LIST kinds)
        set(kind ${label})
      endif()
    endforeach()
    if(NOT kind)
      if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
        list(APPEND labels e2e)
      else()
        list(APPEND labels unit)
      endif()
    endif()
    list(APPEND labels ${ORVANE_TEST_RUNNER_LABEL})
    list(REMOVE_DUPLICATES labels)
    set_tests_properties(${test} PROPERTIES LABELS "${labels}")
    # Until a build folder has timed its tests, CTest starts the costliest
    # first: the slow ones, then these (whole programs, each far longer than
    # a unit test case), so that none of them starts last and runs alone.
    get_test_property(${test} COST cost)
    if(NOT cost)
      if(slow IN_LIST labels)
        set_tests_properties(${test} PROPERTIES COST 1000)
      else()
        set_tests_properties(${test} PROPERTIES COST 10)
      endif()
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ORVANE_LABELLED_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# orvane_check_test_labels()
# Fails configure on a directory whose tests were never labelled (one that
# adds tests with add_test alone and does not call orvane_label_tests).
# Call at the end of the top-level CMakeLists.txt.
function(orvane_check_test_labels)
  get_property(labelled GLOBAL PROPERTY ORVANE_LABELLED_DIRECTORIES)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
    if(tests AND NOT dir IN_LIST labelled)
      message(FATAL_ERROR "${dir}: its tests (${tests}) have no labels: call orvane_label_tests() there")
    endif()
  endwhile()
endfunction()
