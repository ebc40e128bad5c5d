#pragma once

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/URL.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::net {

/// Header fields in the order they were set; names compare without regard to case.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> headerValue(const HeaderFields& fields, std::string_view name);

/// One request: URL, method, header fields, body and time-out.
struct URLRequest {
    std::optional<foundation::URL> url;
    std::string httpMethod = "GET";
    HeaderFields headers;
    std::optional<foundation::Data> httpBody;
    /// Seconds without progress (connecting, or between received bytes) before the request fails
    /// with timedOut; 0 takes the session's value.
    double timeoutInterval = 0;

    URLRequest() = default;
    explicit URLRequest(foundation::URL u) : url(std::move(u)) {}

    /// Replaces the field of that name (any case), or adds it.
    void setValue(const std::string& value, const std::string& field);
    std::optional<std::string> value(std::string_view field) const { return headerValue(headers, field); }

    bool operator==(const URLRequest&) const = default;
};

/// The answer to a request. Answers over HTTP carry their status code and header fields.
struct URLResponse {
    std::optional<foundation::URL> url;
    bool isHTTP = false;
    int statusCode = 0;
    HeaderFields headers;

    std::optional<std::string> value(std::string_view field) const { return headerValue(headers, field); }
};

} // namespace platform::net
