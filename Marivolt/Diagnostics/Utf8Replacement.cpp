#include "Marivolt/Diagnostics/Utf8Replacement.hpp"

#include <algorithm>
#include <cstdint>

namespace marivolt::diagnostics {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0; `subpart` gets the length of the
// maximal subpart when the sequence is ill-formed (at least 1).
std::size_t sequenceLength(const unsigned char* p, std::size_t n, std::size_t& subpart) {
    const unsigned char lead = p[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        subpart = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i < length; ++i) {
        if (i >= n) {
            subpart = i;
            return 0;
        }
        const unsigned char c = p[i];
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (c < lo || c > hi) {
            subpart = i;
            return 0;
        }
    }
    return length;
}

} // namespace

std::string decodeUtf8Replacing(std::string_view bytes) {
    // Decoded a block at a time into a buffer that holds the worst case (every byte replaced by
    // three), then appended in one piece.
    constexpr std::size_t kBlock = 64 * 1024;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    std::string buffer(3 * kBlock + 8, '\0');
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t blockEnd = std::min(n, i + kBlock);
        char* w = buffer.data();
        while (i < blockEnd) {
            const unsigned char c = p[i];
            if (c < 0x80) {
                *w++ = static_cast<char>(c);
                ++i;
                continue;
            }
            std::size_t subpart = 0;
            const std::size_t length = sequenceLength(p + i, n - i, subpart);
            if (length > 0) {
                for (std::size_t k = 0; k < length; ++k)
                    *w++ = static_cast<char>(p[i + k]);
                i += length;
            } else {
                *w++ = kReplacement[0];
                *w++ = kReplacement[1];
                *w++ = kReplacement[2];
                i += subpart;
            }
        }
        out.append(buffer.data(), static_cast<std::size_t>(w - buffer.data()));
    }
    return out;
}

} // namespace marivolt::diagnostics
