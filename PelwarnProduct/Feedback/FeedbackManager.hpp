#pragma once

// The one object through which the feedback board reads and changes the board: its
// configuration, the user's identifier towards the backend, the published state (topics, items
// per topic, the user's votes) and a loading flag. The state is kept across launches under
// "FeedbackManager.state" in the defaults, saved 200 ms after the last change of a burst on the
// manager's clock. Everything runs on the main executor; the backend calls suspend, so the
// answers are applied to the state as it is when they arrive.

#include "PelwarnProduct/Diagnostics/FeedbackCrashReports.hpp"
#include "PelwarnProduct/Feedback/FeedbackBackend.hpp"
#include "PelwarnProduct/Feedback/FeedbackState.hpp"
#include "PelwarnProduct/ProductAPI/API.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelwarn {

class FeedbackManager : public platform::reactive::ObservableObject {
public:
    /// Gives an extra attachment for bug reports, or none; may fail.
    using AttachmentProvider = std::function<platform::core::Task<std::optional<FeedbackUploadAttachment>>()>;

    struct Config {
        API api;
        std::string productId;
        std::optional<std::string> userId;
        std::optional<std::string> logPredicate;
        std::int64_t logHours;
        std::int64_t maxLogEntries;
        std::int64_t maxLogAttachmentBytes;
        /// Empty: none.
        std::vector<AttachmentProvider> automaticAttachmentProviders;
    };

    static constexpr const char* kStateKey = "FeedbackManager.state";
    static constexpr const char* kNotConfigured = "FeedbackManager not configured";
    static constexpr const char* kNoDevice =
        "Unable to identify your device. Please ensure iCloud is enabled in "
        "System Settings to interact with feedback.";

    /// Where the manager keeps its state, takes its time and reaches the backend.
    struct Environment {
        platform::foundation::UserDefaults* defaults;
        platform::core::Clock* clock;
        /// None: FeedbackBackend::shared().
        std::shared_ptr<const FeedbackBackend> backend;
        /// The machine's identifier for this application, or none.
        std::function<std::optional<std::string>()> deviceIdentifier;
    };

    /// Restores the cached state, removes the older entries and starts saving changes.
    explicit FeedbackManager(Environment environment);
    /// The process's manager (standard defaults, the real clock), made once on first use.
    static FeedbackManager& shared();

    FeedbackState state() const { return state_.get(); }
    void setState(const FeedbackState& state) { state_.set(state); }
    platform::reactive::AnyPublisher<FeedbackState> statePublisher() const { return state_.publisher(); }
    bool isLoading() const { return isLoading_.get(); }
    platform::reactive::AnyPublisher<bool> isLoadingPublisher() const { return isLoading_.publisher(); }
    const std::optional<std::string>& userId() const { return userId_; }
    void setUserId(std::optional<std::string> userId) { userId_ = std::move(userId); }
    const std::optional<Config>& config() const { return config_; }

    std::vector<FeedbackTopic> topics() const { return state().topics; }
    void setTopics(std::vector<FeedbackTopic> topics);
    std::set<std::string> votedTopicIds() const { return state().votedTopicIds; }
    void setVotedTopicIds(std::set<std::string> ids);
    std::set<std::string> votedItemIds() const { return state().votedItemIds; }
    void setVotedItemIds(std::set<std::string> ids);

    void configure(Config config);

    /// The newest lines of the application's log within the configured limits, as "text/plain";
    /// none without a configuration, when the export fails (logged) or gives no lines.
    platform::core::Task<std::optional<FeedbackUploadAttachment>> collectLogAttachment() const;
    /// What the configured providers give, in their order, one at a time; a provider that fails
    /// is logged and skipped.
    platform::core::Task<std::vector<FeedbackUploadAttachment>> collectAutomaticAttachments() const;
    /// A bug report's upload: the user's files (checked: at most 4, 10,000,000 bytes each,
    /// 22,000,000 in all) followed by one archive of the log, the providers' attachments and the
    /// crash reports, when it fits. Throws FeedbackDiagnosticArchive::ValidationError only.
    platform::core::Task<std::vector<FeedbackUploadAttachment>>
    prepareAttachments(std::vector<FeedbackUploadAttachment> userAttachments,
                       std::optional<FeedbackCrashReports> crashReports) const;

    /// Loads the product's topics (of one status, or all) and merges them into the state; a
    /// failure is logged, never thrown.
    platform::core::Task<void> fetchTopics(std::optional<FeedbackStatus> status = std::nullopt);
    std::vector<FeedbackItem> items(const std::string& topicId) const;
    /// Replaces the topic's items; adds the reply's voted item ids. A failure is logged.
    platform::core::Task<void> fetchItems(std::string topicId);
    void setTopicVoteCount(const std::string& topicId, std::int64_t voteCount);
    void setItemVotes(const std::string& itemId, std::int64_t votes);
    /// (voted, count) as the backend reports them; throws APIError or the call's error. Votes on
    /// one topic or item go to the backend one after another, so a second tap's answer always
    /// comes after the first's and is the one the state keeps.
    platform::core::Task<std::pair<bool, std::int64_t>> voteTopic(std::string topicId);
    platform::core::Task<std::pair<bool, std::int64_t>> voteItem(std::string itemId);
    /// The created item goes into the state: first in its topic's list, or as a local topic of its
    /// own first on the board when it has none. Under a topic a pending item shows at once and is
    /// withdrawn when the submission fails.
    platform::core::Task<void> createFeedback(std::string title, std::string description,
                                              std::optional<std::string> email,
                                              std::optional<std::string> topicId,
                                              std::optional<FeedbackCategory> category,
                                              std::vector<FeedbackUploadAttachment> attachments);

private:
    const FeedbackBackend& backend() const;
    /// The configuration and a usable user id, or the refusal.
    std::pair<Config, std::string> requireUser() const;
    void save(const FeedbackState& state);
    platform::core::Task<std::pair<bool, std::int64_t>> sendTopicVote(std::string topicId, std::string user);
    platform::core::Task<std::pair<bool, std::int64_t>> sendItemVote(std::string itemId, std::string user);
    /// Runs `vote` after every earlier vote on the same key has ended (main executor).
    platform::core::Task<std::pair<bool, std::int64_t>>
    serializedVote(std::string key, std::function<platform::core::Task<std::pair<bool, std::int64_t>>()> vote);

    Environment environment_;
    platform::reactive::Published<FeedbackState> state_{*this, FeedbackState{}};
    platform::reactive::Published<bool> isLoading_{*this, false};
    std::optional<std::string> userId_;
    std::optional<Config> config_;
    platform::reactive::Cancellables cancellables_;
    /// The last vote sent on each topic ("topic:" + id) or item ("item:" + id); never fails.
    std::map<std::string, platform::core::TaskHandle<void>> voteTails_;
};

/// The local topic standing for an item without a topic: "pending-" + the item's id.
FeedbackTopic localTopic(const FeedbackItem& item);

} // namespace pelwarn
