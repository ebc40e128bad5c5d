/*
 * Searches the header list from the front, so of several fields with one name the first is read or
 * replaced.
 */
#include "Platform/net/URLRequest.hpp"

#include <strings.h>

namespace platform::net {

namespace {
bool sameName(std::string_view a, std::string_view b) {
    // Equal sizes come first: strncasecmp takes one length for both.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
} // namespace

std::optional<std::string> headerValue(const HeaderFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

void URLRequest::setValue(const std::string& value, const std::string& field) {
    for (auto& [key, existing] : headers) {
        if (sameName(key, field)) {
            // The field keeps its place and its original spelling.
            existing = value;
            return;
        }
    }
    headers.emplace_back(field, value);
}

} // namespace platform::net
