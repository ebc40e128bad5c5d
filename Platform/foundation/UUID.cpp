/*
 * Sixteen bytes come from the kernel's random source, from a caller or from parsed text, and are
 * printed back as hexadecimal. Parsing places the hyphens by character index and printing by byte
 * index, so the two layouts must change together.
 */
#include "Platform/foundation/UUID.hpp"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace platform::foundation {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string format(const UUID::Bytes& bytes, const char* digits) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A hyphen before these bytes gives the 8-4-4-4-12 digit groups.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

} // namespace

UUID::UUID() {
    std::size_t filled = 0;
    while (filled < bytes_.size()) {
        // A call may deliver fewer bytes than asked, so each round requests only the rest.
        const ssize_t n = getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("UUID: the kernel's random source failed");
        }
        filled += static_cast<std::size_t>(n);
    }
    // Only the top bits are replaced: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40); // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80); // RFC 4122 variant
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes{};
    std::size_t b = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // The length check and hyphen positions keep i + 1 in range; the last pair is at 34 and
        // 35.
        const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    return format(bytes_, "0123456789ABCDEF");
}

std::string UUID::lowercaseString() const {
    return format(bytes_, "0123456789abcdef");
}

} // namespace platform::foundation
