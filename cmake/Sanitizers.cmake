# MARIVOLT_SANITIZE=<list>: builds every target with the given sanitizers, e.g.
#   cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMARIVOLT_SANITIZE=address,undefined
# and makes every test that CTest starts (and every process those tests start) run with leak
# checking on, halting at the first error, with the suppressions in cmake/sanitizers/.
# See cmake/sanitizers/README.md for what may be suppressed.
set(MARIVOLT_SANITIZE "" CACHE STRING
    "Comma-separated sanitizers to build with (address,undefined); empty builds without")
# The sanitizers' reports need file and line only, not variables and types: line tables (-g1)
# are enough for them and make the build's objects far smaller than full debug information.
set(MARIVOLT_SANITIZE_DEBUG_INFO "-g1" CACHE STRING
    "Debug information flag of the MARIVOLT_SANITIZE build (-g1: line tables; empty: the build type's)")

if(MARIVOLT_SANITIZE)
  if(MARIVOLT_SANITIZE MATCHES "thread")
    message(FATAL_ERROR "MARIVOLT_SANITIZE: ThreadSanitizer has its own test targets "
                        "(MARIVOLT_CORE_TSAN_TESTS, MARIVOLT_KIT_TSAN_TESTS); use address,undefined here")
  endif()
  add_compile_options(-fsanitize=${MARIVOLT_SANITIZE} -fno-omit-frame-pointer
                      ${MARIVOLT_SANITIZE_DEBUG_INFO})
  add_link_options(-fsanitize=${MARIVOLT_SANITIZE})
  # ThreadSanitizer cannot share a process with AddressSanitizer: every TSan test target is
  # left to the normal build.
  set(MARIVOLT_CORE_TSAN_TESTS OFF CACHE BOOL "" FORCE)
  set(MARIVOLT_KIT_TSAN_TESTS OFF CACHE BOOL "" FORCE)

  set(sanitizer_dir ${PROJECT_SOURCE_DIR}/cmake/sanitizers)
  set(MARIVOLT_ASAN_OPTIONS
      "detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_init_order=1")
  set(MARIVOLT_LSAN_OPTIONS "suppressions=${sanitizer_dir}/lsan.supp:print_suppressions=0")
  set(MARIVOLT_UBSAN_OPTIONS
      "halt_on_error=1:print_stacktrace=1:suppressions=${sanitizer_dir}/ubsan.supp")
  # CTest reads this file before it runs any test, so the settings reach every test and, being
  # the environment, every child process a test starts (helpers, the agent, scripts).
  file(WRITE ${PROJECT_BINARY_DIR}/SanitizerEnvironment.cmake
       "set(ENV{ASAN_OPTIONS} \"${MARIVOLT_ASAN_OPTIONS}\")\n"
       "set(ENV{LSAN_OPTIONS} \"${MARIVOLT_LSAN_OPTIONS}\")\n"
       "set(ENV{UBSAN_OPTIONS} \"${MARIVOLT_UBSAN_OPTIONS}\")\n")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
               ${PROJECT_BINARY_DIR}/SanitizerEnvironment.cmake)
endif()
