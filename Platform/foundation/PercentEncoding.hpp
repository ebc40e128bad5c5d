#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// A set of ASCII characters that may stand unencoded in one part of a URL. Every byte outside the
// set (and every non-ASCII byte) is percent-encoded.
class URLCharacterSet {
public:
    // Letters, digits and "-", "." "_" "~" plus `extra`.
    static URLCharacterSet unreservedPlus(std::string_view extra);

    bool contains(unsigned char c) const { return c < 128 && bits_.test(c); }
    URLCharacterSet removing(std::string_view characters) const;

    // The sets of the URL parts, as the platform defines them:
    static const URLCharacterSet& urlPathAllowed();     // unreserved + !$&'()*+,;=:@/
    static const URLCharacterSet& urlQueryAllowed();    // unreserved + !$&'()*+,;=:@/?
    static const URLCharacterSet& urlFragmentAllowed(); // same as the query
    static const URLCharacterSet& urlHostAllowed();     // unreserved + !$&'()*+,;=:[]
    static const URLCharacterSet& urlUserAllowed();     // unreserved + !$&'()*+,;=
    static const URLCharacterSet& urlPasswordAllowed(); // same as the user
    // A single path component: the path set without "/".
    static const URLCharacterSet& urlPathComponentAllowed();
    // A query item's name or value: the query set without "&", "=", "+" and "#", so that the
    // written query reads back to the same items whatever the texts hold.
    static const URLCharacterSet& urlQueryItemAllowed();

private:
    std::bitset<128> bits_;
};

// Encodes every byte outside `allowed` as "%XX" with upper-case hex digits.
std::string percentEncode(std::string_view text, const URLCharacterSet& allowed);

// Decodes "%XX" sequences (either case). A "%" not followed by two hex digits, or a result that
// is not valid UTF-8, gives nullopt. "+" is a plus, never a space.
std::optional<std::string> percentDecode(std::string_view text);

// Decodes "%XX" sequences into raw bytes without asking for UTF-8 (file names may hold any
// byte but NUL). A malformed "%" sequence gives nullopt.
std::optional<std::string> percentDecodeBytes(std::string_view text);

// True when `text` holds only characters of `allowed` and well-formed "%XX" sequences.
bool isValidPercentEncoded(std::string_view text, const URLCharacterSet& allowed);

} // namespace platform::foundation
