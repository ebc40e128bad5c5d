#pragma once

// The compact page's byte forms (CompactPage.hpp has the layout), shared by its writer and by the
// archive reader, which writes a stored record's bytes straight into a page.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::cloud::wire::compact {

// The record's presence bits: which system fields, and whether changed keys, follow.
enum Presence : std::uint8_t {
    kCreated = 1,
    kModified = 2,
    kCreator = 4,
    kLastModifier = 8,
    kChangeTag = 16,
    kChangedKeys = 32,
};
inline constexpr std::uint8_t kAllPresence = 63;

inline void putByte(std::string& out, std::uint8_t byte) {
    out.push_back(static_cast<char>(byte));
}

// An unsigned LEB128 number: seven bits a byte, low first, the high bit set on all but the last.
inline void putNumber(std::string& out, std::uint64_t value) {
    char bytes[10];
    std::size_t used = 0;
    do {
        const auto low = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        bytes[used++] = static_cast<char>(value ? low | 0x80 : low);
    } while (value);
    out.append(bytes, used);
}

// Eight bytes, little-endian (the page is written in the host's order, checked where it is made).
inline void putFixed(std::string& out, std::uint64_t value) {
    char bytes[8];
    std::memcpy(bytes, &value, 8);
    out.append(bytes, 8);
}

inline void putText(std::string& out, std::string_view text) {
    putNumber(out, text.size());
    out.append(text);
}

// A zone's byte: the default zone is written as this alone, another zone as 1 and its two names.
inline constexpr std::uint8_t kDefaultZone = 0;
inline constexpr std::uint8_t kNamedZone = 1;

} // namespace platform::cloud::wire::compact
