/*
 * Builds the POST requests for the product services and judges their replies. A reply goes through
 * acceptedBody, which hands a 2xx body on untouched and turns anything else into an APIError whose
 * localised text can carry the start of the server's own error body.
 */
#include "PelwarnProduct/ProductAPI/APIResponse.hpp"

#include "PelwarnProduct/ProductAPI/APIError.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"

#include "Platform/foundation/Utf8.hpp"

namespace pelwarn {

namespace foundation = platform::foundation;
namespace net = platform::net;

net::URLRequest makeAPIRequest(const foundation::URL& url, const foundation::Json& body) {
    net::URLRequest request(url);
    request.timeoutInterval = 60;
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.httpBody = foundation::Data::fromString(foundation::writeJson(body));
    return request;
}

std::string serverErrorText(const foundation::Data& body) {
    if (auto text = serverErrorBodyText(body))
        return *text;
    return productLocalizedString("Unknown error");
}

std::optional<std::string> serverErrorBodyText(const foundation::Data& body) {
    const std::string_view text = body.view();
    if (!foundation::isValidUtf8(text))
        return std::nullopt;
    std::size_t characters = 0, cut = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) { // the first byte of a character
            // Reached at the first byte of character 1,001, so the cut falls between characters: a
            // body of 1,001 two-byte characters is cut at byte 2,000, and one of exactly 1,000
            // never gets here.
            if (characters == kServerErrorBodyLimit) {
                cut = i;
                break;
            }
            ++characters;
        }
    }
    if (cut == 0)
        return std::string(text);
    return std::string(text.substr(0, cut)) + "…";
}

// The result refers to the caller's data and is no copy, so that object must outlive its use.
const foundation::Data& acceptedBody(const foundation::Data& data, const net::URLResponse& response) {
    if (!response.isHTTP)
        throw APIError(productLocalizedString("Invalid response"));
    if (response.statusCode >= 200 && response.statusCode <= 299)
        return data;
    throw APIError(productLocalizedString("Server error: %lld - %@",
                                          {std::int64_t(response.statusCode), serverErrorText(data)}));
}

} // namespace pelwarn
