/*
 * Decides from the headers alone whether a request's body may be read: framing first, then the
 * declared length, then the service's rules for the route. The first check that fails fills
 * refusal and returns, so callers must look at refusal before they rely on declaredLength.
 */
#include "BodyAdmission.hpp"

#include <algorithm>
#include <limits>

namespace platform::cloud::server::http {

namespace {

// A status of 0 keeps the one errorAnswer() chose for the code.
Answer refusal(Error::Code code, const std::string& description, int status = 0) {
    Answer answer = Service::errorAnswer(Error(code, description));
    if (status)
        answer.status = status;
    return answer;
}

// A Content-Length value: decimal digits only. Too many digits to count is the largest length,
// which every limit refuses.
std::optional<std::uint64_t> parseLength(const std::string& text) {
    // Empty text is tested apart, since all_of is true for an empty range.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value cannot wrap. After 1844674407370955161 a digit 5
        // still fits exactly, while a 6 gives the largest value.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::numeric_limits<std::uint64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

BodyAdmission admitBody(const httplib::Request& request, const Service& service) {
    BodyAdmission admission;
    if (request.has_header("Transfer-Encoding")) {
        admission.refusal =
            refusal(Error::Code::serverRejectedRequest,
                    "A request body is sent with a Content-Length, not a transfer encoding", 411);
        return admission;
    }
    if (auto encoding = request.get_header_value("Content-Encoding");
        !encoding.empty() && encoding != "identity") {
        admission.refusal =
            refusal(Error::Code::serverRejectedRequest, "A request body is sent uncompressed", 415);
        return admission;
    }
    const auto count = request.get_header_value_count("Content-Length");
    if (count == 0) {
        const auto& method = request.method;
        // Other methods, such as GET, go on with a declared length of 0.
        if (method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE") {
            admission.refusal =
                refusal(Error::Code::serverRejectedRequest, "The request needs a Content-Length", 411);
            return admission;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        auto length = parseLength(request.get_header_value("Content-Length", i));
        // Repeated headers must agree: 5 and 5 pass, 5 and 6 are refused. The first has nothing to
        // be compared with.
        if (!length || (i > 0 && *length != admission.declaredLength)) {
            admission.refusal =
                refusal(Error::Code::invalidArguments, "The Content-Length is not a number of bytes");
            return admission;
        }
        admission.declaredLength = *length;
    }
    admission.refusal = service.refusalBeforeBody(request.method, request.path, admission.declaredLength,
                                                  request.has_header("Authorization"));
    return admission;
}

} // namespace platform::cloud::server::http
