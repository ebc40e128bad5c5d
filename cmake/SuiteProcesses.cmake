# The suite's check that no test leaves a process of its simulated system behind.
#
# CTest reads SuiteRun.cmake before it runs any test and gives the run a value of its own in
# MARIVOLT_TEST_SUITE_RUN; every test, and every process a test starts, inherits it. Every test
# requires the fixture MarivoltSuiteProcesses, whose cleanup test (scripts/check-suite-processes)
# CTest runs once all of them have ended, in a whole run and in a run of chosen tests alike: it
# fails naming every process of this run that carries a MARIVOLT_SYSTEM_ROOT and still runs.
set(MARIVOLT_SUITE_FIXTURE MarivoltSuiteProcesses)
set(MARIVOLT_SUITE_CHECK Suite.NoProcessOfASystemRootOutlivesItsTest)

file(WRITE ${PROJECT_BINARY_DIR}/SuiteRun.cmake
     "string(RANDOM LENGTH 16 ALPHABET 0123456789abcdef marivolt_suite_run)\n"
     "set(ENV{MARIVOLT_TEST_SUITE_RUN} \"\${marivolt_suite_run}\")\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${PROJECT_BINARY_DIR}/SuiteRun.cmake)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME ${MARIVOLT_SUITE_CHECK}
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-suite-processes)
set_tests_properties(${MARIVOLT_SUITE_CHECK} PROPERTIES FIXTURES_CLEANUP ${MARIVOLT_SUITE_FIXTURE} TIMEOUT 60)

# Makes every test added with add_test in the current folder require the fixture, at the end of
# the folder (so tests added after the call count too). Discovered GoogleTest tests get it from
# marivolt_tests. Called by the helpers of Marivolt.cmake; once per folder.
function(marivolt_suite_tests_require_check)
  get_property(deferred DIRECTORY PROPERTY MARIVOLT_SUITE_CHECK_DEFERRED)
  if(deferred)
    return()
  endif()
  set_property(DIRECTORY PROPERTY MARIVOLT_SUITE_CHECK_DEFERRED TRUE)
  cmake_language(DEFER CALL _marivolt_suite_tests_require_check_now)
endfunction()

function(_marivolt_suite_tests_require_check_now)
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests ${MARIVOLT_SUITE_CHECK})
  foreach(test IN LISTS tests)
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${MARIVOLT_SUITE_FIXTURE})
  endforeach()
endfunction()
