#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// A 128-bit universally unique identifier. The string form is 36 characters, upper case:
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F". Ordering is by bytes, which is the same as ordering
// by the upper-case string.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A new random (version 4) identifier from the kernel's random source.
    UUID();
    constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // Accepts exactly 8-4-4-4-12 hexadecimal digits in either case; anything else is nullopt.
    static std::optional<UUID> fromString(std::string_view text);

    std::string uuidString() const;
    std::string lowercaseString() const;
    const Bytes& bytes() const { return bytes_; }

    constexpr auto operator<=>(const UUID&) const = default;
    constexpr bool operator==(const UUID&) const = default;

private:
    Bytes bytes_{};
};

} // namespace platform::foundation

template <> struct std::hash<platform::foundation::UUID> {
    std::size_t operator()(const platform::foundation::UUID& id) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : id.bytes())
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
