/*
 * Turns byte buffers into base64 or hexadecimal text and reads base64 back. Encoding packs three
 * bytes into 24 bits and cuts them into four groups of six; decoding reverses this, four
 * characters at a time. Malformed input gives nullopt, never the part decoded so far.
 */
#include "Platform/foundation/Data.hpp"

namespace platform::foundation {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet, so the offsets must follow the order of that string. "=" gives -1 as
// well and has to be handled by the caller.
int decodeChar(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string Data::base64EncodedString() const {
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes_.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes_.size(); i += 3) {
        // The bytes 77, 97, 110 ("Man") split into the indices 19, 22, 5, 46, which read "TWFu".
        const std::uint32_t v = bytes_[i] << 16 | bytes_[i + 1] << 8 | bytes_[i + 2];
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(kAlphabet[v >> 6 & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = bytes_.size() - i;
    if (rest == 1) {
        // Eight bits need two characters, the second filled up with four zero bits: 77 alone
        // becomes "TQ==".
        const std::uint32_t v = bytes_[i] << 16;
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = bytes_[i] << 16 | bytes_[i + 1] << 8;
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(kAlphabet[v >> 6 & 63]);
        out.push_back('=');
    }
    return out;
}

std::optional<Data> Data::fromBase64(std::string_view input, bool ignoreUnknownCharacters) {
    // Declared outside the branch because input becomes a view into it and is read until the
    // function ends.
    std::string filtered;
    if (ignoreUnknownCharacters) {
        filtered.reserve(input.size());
        for (char c : input)
            if (c == '=' || decodeChar(c) >= 0)
                filtered.push_back(c);
        input = filtered;
    }
    // Empty input passes and gives an empty Data, not nullopt.
    if (input.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(input.size() / 4 * 3);
    for (std::size_t i = 0; i < input.size(); i += 4) {
        const bool last = i + 4 == input.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = input[i + static_cast<std::size_t>(k)];
            if (c == '=') {
                // Padding: only in the last quantum, only in its final one or two places.
                if (!last || k < 2)
                    return std::nullopt;
                v[k] = 0;
                ++padding;
            } else {
                // A character after padding is refused, as in "TQ=a".
                if (padding > 0)
                    return std::nullopt;
                v[k] = decodeChar(c);
                if (v[k] < 0)
                    return std::nullopt;
            }
        }
        const std::uint32_t word = static_cast<std::uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out.push_back(static_cast<std::uint8_t>(word >> 16));
        // Each padding sign takes one byte off the end: "TQ==" gives the word 0x4D0000, of which
        // only 0x4D is kept.
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>(word >> 8));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(word));
    }
    return Data(std::move(out));
}

std::string Data::hexString() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes_.size() * 2);
    for (auto b : bytes_) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

} // namespace platform::foundation
