/*
 * Unpacks a code by shifting 24, 16, 8, then 0 bits; zero bytes stay, so the length is always
 * four.
 */
#include "Platform/media/FormatDescription.hpp"

namespace platform::media {

std::string fourCharCodeString(FourCharCode code) {
    std::string out(4, ' ');
    for (int i = 0; i < 4; ++i) {
        out[std::size_t(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    }
    return out;
}

} // namespace platform::media
