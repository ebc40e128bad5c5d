# The fuzz build (MARIVOLT_FUZZ=ON): every C and C++ source of the project is compiled with
# libFuzzer's coverage instrumentation and the address and undefined-behaviour sanitizers; the
# fuzz targets link libFuzzer itself (fuzz/CMakeLists.txt). Third-party libraries are Debian's
# uninstrumented shared libraries: AddressSanitizer still sees every access our code makes to
# what they hand back, and their own faults show as crashes inside them.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "MARIVOLT_FUZZ needs clang (configure with CC=clang-16 CXX=clang++-16)")
endif()
set(MARIVOLT_FUZZ_SANITIZERS "address,undefined")
add_compile_options(
  -fsanitize=fuzzer-no-link,${MARIVOLT_FUZZ_SANITIZERS}
  # Undefined behaviour stops the run, so libFuzzer keeps the input as a crash.
  -fno-sanitize-recover=all
  -fno-omit-frame-pointer)
add_link_options(-fsanitize=${MARIVOLT_FUZZ_SANITIZERS})
enable_testing()
