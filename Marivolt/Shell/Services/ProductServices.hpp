#pragma once

// The feedback board and the remote notices as the services container uses them. Neither talks to
// the product API in this build: the board keeps its configuration and the user identifier and
// gathers the automatic attachments when asked, and the notice fetch records what it was asked for
// and shows nothing.

#include "PelwarnProduct/Feedback/FeedbackUploadAttachment.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The product API environment.
enum class API { prod };

class FeedbackManager {
public:
    using AttachmentProvider =
        std::function<platform::core::Task<std::optional<pelwarn::FeedbackUploadAttachment>>()>;

    struct Config {
        API api = API::prod;
        std::string productId;
        std::optional<std::string> userId;
        std::optional<std::string> logPredicate;
        std::int64_t logHours = 0;
        std::int64_t maxLogEntries = 0;
        std::int64_t maxLogAttachmentBytes = 0;
        std::optional<std::vector<AttachmentProvider>> automaticAttachmentProviders;
    };

    // The process's board, made on first use. Main executor only.
    static FeedbackManager& shared();

    // Kept for all later feedback work; never fails.
    void configure(Config config) { config_ = std::move(config); }
    const std::optional<Config>& configuration() const { return config_; }

    // The identity sent with feedback (the configuration's `userId` until set).
    std::optional<std::string> userId() const {
        return userId_ ? *userId_ : (config_ ? config_->userId : std::nullopt);
    }
    void setUserId(std::optional<std::string> userId) { userId_ = std::move(userId); }

    // Awaits each provider in order and keeps what they return; a provider's failure is logged
    // and the next one follows. Empty without a configuration or providers.
    platform::core::Task<std::vector<pelwarn::FeedbackUploadAttachment>> collectAutomaticAttachments();

private:
    std::optional<Config> config_;
    // Set once the identity was set explicitly (to a name or to none).
    std::optional<std::optional<std::string>> userId_;
};

class NoticeManager : public platform::reactive::ObservableObject {
public:
    struct Request {
        API api = API::prod;
        std::string productId;
        std::optional<std::string> appVersion;
        bool operator==(const Request&) const = default;
    };

    static NoticeManager& shared();

    // There is no product API here: the request is recorded and no notice is shown.
    platform::core::Task<void> fetchAndShowNotice(API api, std::string productId,
                                                  std::optional<std::string> appVersion);
    const std::vector<Request>& requests() const { return requests_; }

    platform::reactive::Published<bool> showNotice{*this, false};

private:
    std::vector<Request> requests_;
};

} // namespace marivolt
