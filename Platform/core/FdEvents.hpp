#pragma once

#include <cstdint>

namespace platform::core {

/// Readiness of a file descriptor, as a set of flags.
enum class FdEvents : std::uint32_t {
    none = 0,
    readable = 1u << 0,
    writable = 1u << 1,
    hangUp = 1u << 2, // the peer closed its end
    error = 1u << 3,
};

constexpr FdEvents operator|(FdEvents a, FdEvents b) {
    return static_cast<FdEvents>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr FdEvents operator&(FdEvents a, FdEvents b) {
    return static_cast<FdEvents>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr FdEvents& operator|=(FdEvents& a, FdEvents b) {
    return a = a | b;
}
/// True when `set` holds any flag of `flags`.
constexpr bool has(FdEvents set, FdEvents flags) {
    return (set & flags) != FdEvents::none;
}

} // namespace platform::core
