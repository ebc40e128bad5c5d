# Helpers shared by every module's CMakeLists.txt.
#
#   marivolt_warnings(<target>)
#       -Wall -Wextra on the target's own code, and -Werror when MARIVOLT_WARNINGS_AS_ERRORS is on.
#
#   marivolt_library(<target> [DIRS <dir>...] [LINKS <lib>...] [PRIVATE_LINKS <lib>...])
#       A static library of every *.cpp directly inside the given folders (the current
#       folder when none is given). Includes are rooted at the repository:
#       #include "Platform/core/Task.hpp".
#   marivolt_tests(<exe> [DIR <dir>] [LINKS <lib>...])
#       One GoogleTest executable of every *.cpp in DIR (default: ./tests), registered
#       with CTest. Every *.cpp in DIR/helpers becomes an executable of its own
#       (<exe>_<file stem>) that tests start as a child process; tests find them in the
#       folder named by the MARIVOLT_TEST_HELPER_DIR definition.
#   marivolt_bench(<exe> [DIR <dir>] [LINKS <lib>...])
#       One Google Benchmark executable of every *.cpp in DIR (default: ./bench).
#   marivolt_unity(<target>)
#       Compiles the target's sources in unity batches when MARIVOLT_UNITY_BUILD is on (the
#       libraries and test executables above do it themselves); the files named in
#       cmake/UnitySkip.cmake are compiled alone.

# Most of a cold build's time goes into the same templates (the declarative layer's view
# builders, the reactive and task types, GoogleTest's) instantiated and compiled anew in every
# file that uses them. With MARIVOLT_UNITY_BUILD on, batches of a target's files are compiled as
# one unit, so that work is done once a batch. The cost: a change to one file compiles its whole
# batch again, and a file added to a folder moves the batches after it, so the compiler cache
# misses them. Off by default, so a developer's incremental build stays plain; the CI's fresh
# clones build in batches (.ci/run), about half the compiler time of a cold plain build. A batch
# includes its sources by absolute path: the top CMakeLists.txt maps that path out of __FILE__, or
# an object reused from another checkout by the compiler cache would name it. The files
# known to clash are in cmake/UnitySkip.cmake. Where two files of a target clash over a file-local
# name, renaming the helper is preferred to compiling the file alone. Mind the silent clash too: a `using namespace`
# or an unnamed-namespace overload of one file is in scope for the later files of its batch and
# can become a better match for one of their calls without any error.
option(MARIVOLT_UNITY_BUILD "Compile the libraries and tests in batches of files (one unit a batch)" OFF)
set(MARIVOLT_UNITY_BATCH_SIZE 8 CACHE STRING "Files in one unity batch of MARIVOLT_UNITY_BUILD")
include(${CMAKE_CURRENT_LIST_DIR}/UnitySkip.cmake)

# A batch of view files takes up to 2 GB in the compiler (a plain file at most 1.5 GB): eight of
# them at once need 16 GB. With Ninja the batches share a pool of compile jobs sized from the
# machine's memory, MARIVOLT_UNITY_JOB_MEMORY_MB a job, so `-j` may follow the processors.
set(MARIVOLT_UNITY_JOB_MEMORY_MB 2560 CACHE STRING "Memory a unity batch's compile is given (sizes the batches' job pool)")
if(MARIVOLT_UNITY_BUILD AND CMAKE_GENERATOR MATCHES "Ninja")
  cmake_host_system_information(RESULT marivolt_memory_mb QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR marivolt_unity_jobs "${marivolt_memory_mb} / ${MARIVOLT_UNITY_JOB_MEMORY_MB}")
  if(marivolt_unity_jobs LESS 1)
    set(marivolt_unity_jobs 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS marivolt_unity_compile=${marivolt_unity_jobs})
  message(STATUS "Unity batches: at most ${marivolt_unity_jobs} compiles at once (${marivolt_memory_mb} MB)")
endif()

function(marivolt_unity target)
  if(NOT MARIVOLT_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${MARIVOLT_UNITY_BATCH_SIZE})
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set_target_properties(${target} PROPERTIES JOB_POOL_COMPILE marivolt_unity_compile)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC counts every file of a batch but the first as a header, and warns that a type there
    # holds one of the file's own internal types; in a batch that is no fault.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    if(relative IN_LIST MARIVOLT_UNITY_SKIP)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# A test file's compile time is mostly the templates it instantiates (GoogleTest's, the view
# builders', the task types') and their optimisation: at -O1 a heavy test file compiles in about
# three quarters of its -O2 time, and the test objects are more than half of a cold build's
# compiler time. Tests check behaviour, not speed, so the sources of the test executables made by
# marivolt_tests compile at -O1 in the optimised builds; the libraries, the programs, the test
# helpers (child processes of tests, some of them timed), the benchmarks and the fuzz targets stay
# at the build type's level. -DMARIVOLT_TESTS_AT_O1=OFF keeps the test sources at that level too.
option(MARIVOLT_TESTS_AT_O1 "Compile the test executables' own sources at -O1 in optimised builds" ON)

function(marivolt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(MARIVOLT_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(marivolt_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINKS;PRIVATE_LINKS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    if(NOT IS_ABSOLUTE ${dir})
      set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    endif()
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # Headers only (or nothing yet): an interface library keeps the include root and the links.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  marivolt_warnings(${name})
  marivolt_unity(${name})
  # Tests a module's folder adds with add_test require the suite's process check too.
  if(COMMAND marivolt_suite_tests_require_check)
    marivolt_suite_tests_require_check()
  endif()
endfunction()

function(marivolt_tests name)
  if(NOT MARIVOLT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "LINKS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  elseif(NOT IS_ABSOLUTE ${ARG_DIR})
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(MARIVOLT_TEST_FILTER)
    list(FILTER sources INCLUDE REGEX "${MARIVOLT_TEST_FILTER}")
  endif()
  if(NOT sources)
    return()
  endif()
  set(helper_dir ${CMAKE_CURRENT_BINARY_DIR}/test-helpers)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    MARIVOLT_TEST_HELPER_DIR="${helper_dir}"
    MARIVOLT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MARIVOLT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  marivolt_warnings(${name})
  if(MARIVOLT_TESTS_AT_O1)
    # After the build type's -O2 on the command line, so this one counts.
    target_compile_options(${name} PRIVATE $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:RelWithDebInfo,Release>>:-O1>)
  endif()
  marivolt_unity(${name})
  file(GLOB helpers CONFIGURE_DEPENDS ${ARG_DIR}/helpers/*.cpp)
  foreach(helper IN LISTS helpers)
    get_filename_component(stem ${helper} NAME_WE)
    set(helper_target ${name}_${stem})
    add_executable(${helper_target} ${helper})
    target_link_libraries(${helper_target} PRIVATE ${ARG_LINKS})
    target_include_directories(${helper_target} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${helper_target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${helper_dir} OUTPUT_NAME ${stem})
    marivolt_warnings(${helper_target})
    add_dependencies(${name} ${helper_target})
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                       FIXTURES_REQUIRED ${MARIVOLT_SUITE_FIXTURE})
  marivolt_suite_tests_require_check()
endfunction()

function(marivolt_bench name)
  if(NOT MARIVOLT_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "LINKS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/bench)
  elseif(NOT IS_ABSOLUTE ${ARG_DIR})
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE MARIVOLT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  marivolt_warnings(${name})
endfunction()

# marivolt_existing_targets(<out var> <candidate>...): the candidates that are targets already,
# so a module can link the areas that exist without listing them twice.
function(marivolt_existing_targets out)
  set(found)
  foreach(candidate IN LISTS ARGN)
    if(TARGET ${candidate})
      list(APPEND found ${candidate})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# marivolt_tests_need_agent(<test target>): tests that start the built wallpaper agent build it
# first. The agent is defined in a later folder, so the dependency waits until every folder is
# read; a build without the agent adds nothing.
function(marivolt_add_agent_dependency target)
  if(TARGET ${target} AND TARGET MarivoltWallpaper)
    add_dependencies(${target} MarivoltWallpaper)
  endif()
endfunction()
function(marivolt_tests_need_agent target)
  # A deferred call reads its arguments when it runs: the target's name goes in as text now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL marivolt_add_agent_dependency [[${target}]])")
endfunction()

# marivolt_area_dirs(<out var>): the area folders of the current module (every subfolder but
# tests, bench, Resources and helpers).
function(marivolt_area_dirs out)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(dirs)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND NOT child MATCHES "^(tests|bench|Resources|helpers)$")
      list(APPEND dirs ${child})
    endif()
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# Media made at build time by a script or by a tool built here (never committed as binaries):
#   marivolt_build_media(<target> (SCRIPT <script> | TOOL <executable target>) OUTPUT_DIR <folder>
#                        OUTPUTS <file>... [ARGS <arg>...] [DEPENDS <input>...])
# runs `<script or tool> <folder> <args>`; its outputs depend only on the script or tool and the
# listed inputs, so a warm build never runs it again. <target> builds the outputs; make the
# targets that read them depend on it.
function(marivolt_build_media target)
  cmake_parse_arguments(ARG "" "SCRIPT;TOOL;OUTPUT_DIR" "OUTPUTS;ARGS;DEPENDS" ${ARGN})
  if(ARG_TOOL)
    set(command $<TARGET_FILE:${ARG_TOOL}>)
    set(command_depends ${ARG_TOOL})
    set(command_name ${ARG_TOOL})
  else()
    if(NOT IS_ABSOLUTE ${ARG_SCRIPT})
      set(ARG_SCRIPT ${PROJECT_SOURCE_DIR}/${ARG_SCRIPT})
    endif()
    set(command ${ARG_SCRIPT})
    set(command_depends ${ARG_SCRIPT})
    get_filename_component(command_name ${ARG_SCRIPT} NAME)
  endif()
  set(outputs)
  foreach(output IN LISTS ARG_OUTPUTS)
    list(APPEND outputs ${ARG_OUTPUT_DIR}/${output})
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${command} ${ARG_OUTPUT_DIR} ${ARG_ARGS}
    DEPENDS ${command_depends} ${ARG_DEPENDS}
    COMMENT "Making media with ${command_name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
