#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// A byte buffer with value semantics.
class Data {
public:
    Data() = default;
    explicit Data(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    Data(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes) {}
    Data(const void* bytes, std::size_t count)
        : bytes_(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count) {}
    // The bytes of a text, as they are (no terminator).
    static Data fromString(std::string_view text) { return Data(text.data(), text.size()); }

    // Standard base64 (RFC 4648 alphabet, "=" padding). Decoding is strict: the length must be a
    // multiple of four, padding only at the end, no other characters. With ignoreUnknownCharacters,
    // characters outside the alphabet (line breaks, spaces) are skipped first.
    std::string base64EncodedString() const;
    static std::optional<Data> fromBase64(std::string_view text, bool ignoreUnknownCharacters = false);

    // Lower-case hexadecimal, two digits a byte.
    std::string hexString() const;

    std::string toString() const { return std::string(bytes_.begin(), bytes_.end()); }
    std::string_view view() const {
        return std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    }

    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    auto begin() const { return bytes_.begin(); }
    auto end() const { return bytes_.end(); }
    void append(const void* bytes, std::size_t count) {
        bytes_.insert(bytes_.end(), static_cast<const std::uint8_t*>(bytes),
                      static_cast<const std::uint8_t*>(bytes) + count);
    }
    void append(const Data& other) { append(other.data(), other.size()); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    bool operator==(const Data&) const = default;
    auto operator<=>(const Data&) const = default;

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace platform::foundation
