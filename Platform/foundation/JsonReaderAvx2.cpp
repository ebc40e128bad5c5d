// The JSON text walk compiled for processors with AVX2 (the library's "haswell" kernel), chosen at
// run time by kernel() (JsonReaderKernel.hpp). Only the walk is in the target region: every header
// it uses from outside the library is read before the region opens, so the functions they define
// (the sinks, the standard library's, nlohmann-json's) stay plain x86-64 code shared with the
// portable build, and nothing this file adds outside the walk's own namespace needs AVX2.
#include "Platform/foundation/JsonReaderKernel.hpp"
#include "Platform/foundation/JsonReaderSinks.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <iomanip>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <ranges>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__x86_64__) && !defined(__AVX2__)
#include <immintrin.h>

#define SIMDJSON_BUILTIN_IMPLEMENTATION haswell
// The library forces its functions inline; here that would make the standard library's templates
// it builds on (a field is a std::pair, compiled for plain x86-64 outside the region) inline AVX2
// code they cannot hold, which the compiler refuses. Plain `inline` leaves the choice to it.
#define simdjson_inline inline
// clang-format off
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,pclmul,lzcnt,popcnt"))), apply_to = function)
#include "Platform/foundation/JsonReaderCore.hpp"
#pragma clang attribute pop
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,pclmul,lzcnt,popcnt")
#include "Platform/foundation/JsonReaderCore.hpp"
#pragma GCC pop_options
#endif
// clang-format on

namespace platform::foundation::json_reading {

const Kernel* avx2Kernel() {
    return &haswell::builtKernel;
}

} // namespace platform::foundation::json_reading

#else

namespace platform::foundation::json_reading {

// The build's own target has AVX2 (or is not x86-64): the portable build is the one to run.
const Kernel* avx2Kernel() {
    return nullptr;
}

} // namespace platform::foundation::json_reading

#endif
