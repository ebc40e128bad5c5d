#pragma once

// The feedback backend's five functions as calls: each a POST to the function's URL with a 60 s
// time-out, its reply judged by the product API's reply rules (createFeedback's failure message is
// the body's "error" when the body is an object of strings that has one). Replies are read with a
// limit (16 MB unless MARIVOLT_FEEDBACK_MAX_REPLY_BYTES says otherwise): a longer one fails in
// the transport before anything is parsed.

#include "PelwarnProduct/Feedback/FeedbackMessages.hpp"

#include "Platform/core/Task.hpp"
#include "Platform/net/URLSession.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelwarn {

class FeedbackBackend {
public:
    /// `baseURL` (ending in "/") in place of the setting's, for a backend of one's own.
    explicit FeedbackBackend(std::shared_ptr<platform::net::URLSession> session,
                             std::optional<std::string> baseURL = std::nullopt)
        : session_(std::move(session)), baseURL_(std::move(baseURL)) {}

    /// Over a session with the process's network settings, the reply limit above and the CA bundle
    /// of MARIVOLT_PRODUCT_CA_BUNDLE trusted besides the system's.
    static FeedbackBackend& shared();

    platform::core::Task<ListFeedbackTopicsResponse>
    listFeedbackTopics(std::string productId, std::optional<FeedbackStatus> status,
                       std::optional<std::string> userId) const;
    platform::core::Task<ListFeedbackItemsResponse>
    listFeedbackItems(std::string productId, std::string topicId, std::optional<std::string> userId) const;
    platform::core::Task<VoteFeedbackTopicResponse> voteFeedbackTopic(std::string topicId,
                                                                      std::string userId) const;
    platform::core::Task<VoteFeedbackItemResponse> voteFeedbackItem(std::string itemId,
                                                                    std::string userId) const;
    /// JSON without attachments; the multipart form with one or more.
    platform::core::Task<CreateFeedbackResponse>
    createFeedback(CreateFeedbackRequest request, std::vector<FeedbackUploadAttachment> attachments) const;

    /// The request createFeedback sends (its boundary given, for tests).
    platform::net::URLRequest
    makeCreateFeedbackRequest(const CreateFeedbackRequest& request,
                              const std::vector<FeedbackUploadAttachment>& attachments,
                              const std::string& boundary) const;

private:
    platform::core::Task<platform::foundation::Data> call(platform::net::URLRequest request,
                                                          bool createFeedback) const;
    platform::foundation::URL url(std::string_view function) const;
    std::shared_ptr<platform::net::URLSession> session_;
    std::optional<std::string> baseURL_;
};

} // namespace pelwarn
