#pragma once

// How every call to the product API or the feedback backend is shaped and how its reply is
// judged: a POST of JSON with a 60 s time-out; a reply that is not HTTP fails with "Invalid
// response", a 2xx reply's body goes to the call's decoder, any other status fails with
// "Server error: <status> - <body>" (the body's first 1,000 characters at most, "Unknown error"
// when it is not UTF-8). The texts are the library's, localised.

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/net/URLRequest.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace pelwarn {

/// The most characters of an error body carried into the server-error message.
inline constexpr std::size_t kServerErrorBodyLimit = 1000;

platform::net::URLRequest makeAPIRequest(const platform::foundation::URL& url,
                                         const platform::foundation::Json& body);

/// The body of a 2xx reply; else throws APIError as above.
const platform::foundation::Data& acceptedBody(const platform::foundation::Data& data,
                                               const platform::net::URLResponse& response);

/// The server-error text of a body: at most kServerErrorBodyLimit characters, cut at a character
/// boundary and ended with "…"; "Unknown error" when the bytes are not UTF-8.
std::string serverErrorText(const platform::foundation::Data& body);
/// The same without the localised stand-in: nothing when the bytes are not UTF-8.
std::optional<std::string> serverErrorBodyText(const platform::foundation::Data& body);

} // namespace pelwarn
