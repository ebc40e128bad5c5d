/*
 * Sends the feedback calls to the backend and turns the replies into typed responses. Each call
 * builds its message, takes the address from url() and hands the request to call(), which awaits
 * the session and passes the reply to acceptedBody; what comes back is decoded by the response
 * type. The list calls decode through a JsonDocument, the votes and createFeedback through a
 * parsed Json. createFeedback alone can send a multipart form, and alone has its error body
 * examined first. The object holds just the session and an optional base URL, and the calls leave
 * both unchanged.
 */
#include "PelwarnProduct/Feedback/FeedbackBackend.hpp"

#include "PelwarnProduct/Feedback/FeedbackMultipartForm.hpp"
#include "PelwarnProduct/ProductAPI/API.hpp"
#include "PelwarnProduct/ProductAPI/APIError.hpp"
#include "PelwarnProduct/ProductAPI/APIResponse.hpp"
#include "PelwarnProduct/ProductAPI/ProductAPITransport.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace pelwarn {

namespace foundation = platform::foundation;
namespace net = platform::net;
using platform::core::Task;

FeedbackBackend& FeedbackBackend::shared() {
    // Built once, on the first call; both environment variables are read then, so later changes to
    // them have no effect.
    static FeedbackBackend backend = [] {
        net::URLSessionConfiguration configuration;
        configuration.maximumResponseBytes = ProductAPITransport::kDefaultMaximumReplyBytes;
        if (const char* limit = std::getenv("MARIVOLT_FEEDBACK_MAX_REPLY_BYTES")) {
            std::uint64_t value = 0;
            auto [end, error] = std::from_chars(limit, limit + std::strlen(limit), value);
            // Taken when the whole text is a positive decimal number: "5000000" sets the limit,
            // while "16MB" stops at the M, and "0", an empty text or a number beyond 64 bits
            // leaves the default.
            if (error == std::errc() && *end == '\0' && value > 0)
                configuration.maximumResponseBytes = value;
        }
        if (const char* bundle = std::getenv("MARIVOLT_PRODUCT_CA_BUNDLE"); bundle && *bundle)
            configuration.additionalTrustedCertificatesFile = std::filesystem::path(bundle);
        return FeedbackBackend(std::make_shared<net::URLSession>(configuration));
    }();
    return backend;
}

namespace {

// createFeedback's failure reason: the "error" of a body that is a JSON object of strings.
std::optional<std::string> errorReason(const foundation::Data& body) {
    try {
        auto json = foundation::parseJson(body);
        if (!json.is_object())
            return std::nullopt;
        // One value that is not a string rules the body out, wherever it stands: {"error":"Full"}
        // gives "Full", but {"error":"Full","code":7} gives none, and the reply is then judged by
        // acceptedBody.
        for (const auto& [key, value] : json.items()) {
            if (!value.is_string())
                return std::nullopt;
        }
        if (auto it = json.find("error"); it != json.end())
            return it->get<std::string>();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

foundation::URL FeedbackBackend::url(std::string_view function) const {
    // Base and function name are joined with nothing between them, hence the base's closing slash.
    if (!baseURL_)
        return functionURL(function);
    auto parsed = foundation::URL::parse(*baseURL_ + std::string(function));
    if (!parsed)
        throw std::invalid_argument("not a feedback function URL: " + *baseURL_ + std::string(function));
    return *parsed;
}

Task<foundation::Data> FeedbackBackend::call(net::URLRequest request, bool createFeedback) const {
    auto [data, response] = co_await session_->data(std::move(request));
    // Only a failed HTTP status is examined here; without a usable reason the reply falls through
    // to acceptedBody, as do the replies of the other calls.
    if (createFeedback && response.isHTTP && (response.statusCode < 200 || response.statusCode > 299)) {
        if (auto reason = errorReason(data))
            throw APIError(*reason);
    }
    co_return acceptedBody(data, response);
}

Task<ListFeedbackTopicsResponse>
FeedbackBackend::listFeedbackTopics(std::string productId, std::optional<FeedbackStatus> status,
                                    std::optional<std::string> userId) const {
    ListFeedbackTopicsRequest request{std::move(productId), status, 200, "voteCount", std::move(userId)};
    auto body = co_await call(makeAPIRequest(url("listFeedbackTopics"), request.toJSON()), false);
    // The longest reply: decoded from a document's node table, not a tree of values.
    foundation::JsonDocument document;
    co_return ListFeedbackTopicsResponse::fromJSON(document.read(body.view()));
}

Task<ListFeedbackItemsResponse> FeedbackBackend::listFeedbackItems(std::string productId, std::string topicId,
                                                                   std::optional<std::string> userId) const {
    ListFeedbackItemsRequest request{std::move(productId), std::move(topicId), 200, "votes",
                                     std::move(userId)};
    auto body = co_await call(makeAPIRequest(url("listFeedbackItems"), request.toJSON()), false);
    // Lives in the coroutine frame beside `body`, so both outlast the decoding that reads from
    // them.
    foundation::JsonDocument document;
    co_return ListFeedbackItemsResponse::fromJSON(document.read(body.view()));
}

Task<VoteFeedbackTopicResponse> FeedbackBackend::voteFeedbackTopic(std::string topicId,
                                                                   std::string userId) const {
    VoteFeedbackTopicRequest request{std::move(topicId), std::move(userId)};
    auto body = co_await call(makeAPIRequest(url("voteFeedbackTopic"), request.toJSON()), false);
    co_return VoteFeedbackTopicResponse::fromJSON(foundation::parseJson(body));
}

Task<VoteFeedbackItemResponse> FeedbackBackend::voteFeedbackItem(std::string itemId,
                                                                 std::string userId) const {
    VoteFeedbackItemRequest request{std::move(itemId), std::move(userId)};
    auto body = co_await call(makeAPIRequest(url("voteFeedbackItem"), request.toJSON()), false);
    co_return VoteFeedbackItemResponse::fromJSON(foundation::parseJson(body));
}

net::URLRequest
FeedbackBackend::makeCreateFeedbackRequest(const CreateFeedbackRequest& request,
                                           const std::vector<FeedbackUploadAttachment>& attachments,
                                           const std::string& boundary) const {
    // A copy, so the caller's request keeps its attachments.
    CreateFeedbackRequest sent = request;
    sent.attachments.reset(); // files never travel as Base64 JSON
    auto target = url("createFeedback");
    if (attachments.empty())
        return makeAPIRequest(target, sent.toJSON());
    net::URLRequest http(target);
    // Time-out and method are set by hand, since the form does not go through makeAPIRequest.
    http.timeoutInterval = 60;
    http.httpMethod = "POST";
    // The header must name the same boundary that makeBody is given, or the receiver cannot split
    // the form into its parts.
    http.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
    auto body = FeedbackMultipartForm::makeBody(sent, attachments, boundary);
    http.httpBody = foundation::Data(body.data(), body.size());
    return http;
}

Task<CreateFeedbackResponse>
FeedbackBackend::createFeedback(CreateFeedbackRequest request,
                                std::vector<FeedbackUploadAttachment> attachments) const {
    auto http = makeCreateFeedbackRequest(request, attachments, FeedbackMultipartForm::makeBoundary());
    auto body = co_await call(std::move(http), true);
    co_return CreateFeedbackResponse::fromJSON(foundation::parseJson(body));
}

} // namespace pelwarn
