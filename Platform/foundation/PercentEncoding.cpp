/*
 * Percent-encodes the bytes outside an allowed character set, and decodes or checks such text. A
 * URLCharacterSet is a bitmap of ASCII characters; the ready-made sets are built on first use, and
 * some derive from another set or share its object. percentDecode() builds on percentDecodeBytes()
 * and adds a UTF-8 check.
 */
#include "Platform/foundation/PercentEncoding.hpp"
#include "Platform/foundation/Utf8.hpp"

namespace platform::foundation {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}


} // namespace

URLCharacterSet URLCharacterSet::unreservedPlus(std::string_view extra) {
    URLCharacterSet set;
    for (unsigned char c = 0; c < 128; ++c)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~')
            set.bits_.set(c);
    // Bytes of 128 and up are skipped, as bits_ has 128 places and set() throws beyond them.
    for (char c : extra)
        if (static_cast<unsigned char>(c) < 128)
            set.bits_.set(static_cast<unsigned char>(c));
    return set;
}

URLCharacterSet URLCharacterSet::removing(std::string_view characters) const {
    URLCharacterSet set = *this;
    for (char c : characters)
        if (static_cast<unsigned char>(c) < 128)
            set.bits_.reset(static_cast<unsigned char>(c));
    return set;
}

const URLCharacterSet& URLCharacterSet::urlPathAllowed() {
    static const auto set = unreservedPlus("!$&'()*+,;=:@/");
    return set;
}
const URLCharacterSet& URLCharacterSet::urlQueryAllowed() {
    static const auto set = unreservedPlus("!$&'()*+,;=:@/?");
    return set;
}
const URLCharacterSet& URLCharacterSet::urlFragmentAllowed() {
    return urlQueryAllowed();
}
const URLCharacterSet& URLCharacterSet::urlHostAllowed() {
    static const auto set = unreservedPlus("!$&'()*+,;=:[]");
    return set;
}
const URLCharacterSet& URLCharacterSet::urlUserAllowed() {
    static const auto set = unreservedPlus("!$&'()*+,;=");
    return set;
}
const URLCharacterSet& URLCharacterSet::urlPasswordAllowed() {
    return urlUserAllowed();
}
const URLCharacterSet& URLCharacterSet::urlPathComponentAllowed() {
    static const auto set = urlPathAllowed().removing("/");
    return set;
}
// A text such as "a&b=c" encodes to "a%26b%3Dc" with this set, so it cannot split the query.
const URLCharacterSet& URLCharacterSet::urlQueryItemAllowed() {
    static const auto set = urlQueryAllowed().removing("&=+#");
    return set;
}

std::string percentEncode(std::string_view text, const URLCharacterSet& allowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // char may be signed, so the byte is made unsigned before the lookup and the shift: "é" is
        // the bytes C3 A9 and gives "%C3%A9". The ready-made sets lack "%", which therefore
        // becomes "%25".
        const auto c = static_cast<unsigned char>(ch);
        if (allowed.contains(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        }
    }
    return out;
}

// UTF-8 is checked on the whole result because one character can span several escapes: "%C3%A9"
// passes, "%C3" alone does not.
std::optional<std::string> percentDecode(std::string_view text) {
    auto out = percentDecodeBytes(text);
    if (!out || !isValidUtf8(*out))
        return std::nullopt;
    return out;
}

std::optional<std::string> percentDecodeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" has length 2 and is refused, as 0 + 2 >= 2,
        // while "%41" has length 3 and gives "A".
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi << 4 | lo));
        // Skipping the digits means the text is decoded once: "%2541" gives "%41", not "A".
        i += 2;
    }
    return out;
}

// The bytes behind the escapes are not judged, so "%FF" passes here though percentDecode() refuses
// it. Empty text is valid.
bool isValidPercentEncoded(std::string_view text, const URLCharacterSet& allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0)
                return false;
            i += 2;
        } else if (!allowed.contains(c)) {
            return false;
        }
    }
    return true;
}

} // namespace platform::foundation
