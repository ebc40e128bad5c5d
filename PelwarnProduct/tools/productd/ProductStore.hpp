#pragma once

// The development backend's records in one SQLite file: the board's topics and items with the
// users' votes, the files sent with new items (kept in a folder beside the database), the notices
// of the product API and the releases of the update feed. Every outside value reaches SQLite as a
// bound parameter. Failures the caller answers as a client's fault throw StoreRefusal.

#include "PelwarnProduct/Feedback/FeedbackMessages.hpp"

#include "Platform/cloud/SqliteStatement.hpp"
#include "Platform/foundation/Json.hpp"

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelwarn::productd {

/// A request the store will not carry out: the HTTP status to answer and the reason.
class StoreRefusal : public std::runtime_error {
public:
    StoreRefusal(int status, const std::string& reason) : std::runtime_error(reason), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

class ProductStore {
public:
    static constexpr std::size_t kMaximumTitleLength = 200;
    static constexpr std::size_t kMaximumDescriptionLength = 20'000;
    static constexpr std::int64_t kMaximumListLength = 200;
    /// The items a topic list carries at most (the most voted).
    static constexpr std::size_t kMaximumItemsInTopicList = 2000;

    /// Opens (making it when absent) "productd.sqlite" in `folder`; files go to "attachments/".
    explicit ProductStore(const std::filesystem::path& folder);

    ListFeedbackTopicsResponse listTopics(const ListFeedbackTopicsRequest& request);
    ListFeedbackItemsResponse listItems(const ListFeedbackItemsRequest& request);
    /// Toggles the user's vote.
    VoteFeedbackTopicResponse voteTopic(const VoteFeedbackTopicRequest& request);
    VoteFeedbackItemResponse voteItem(const VoteFeedbackItemRequest& request);
    /// Files the new item under its topic, or under the topic that one was merged into.
    CreateFeedbackResponse createFeedback(const CreateFeedbackRequest& request,
                                          const std::vector<FeedbackUploadAttachment>& files);

    /// The administrator's side.
    FeedbackTopic addTopic(const std::string& productId, const std::string& id, const std::string& title,
                           const std::string& summary, std::optional<FeedbackCategory> category);
    /// Sets the status of the topic or item `id`; false when there is none.
    bool setStatus(const std::string& id, FeedbackStatus status);
    /// Marks topic `from` as merged into `into`; its items move there.
    bool mergeTopic(const std::string& from, const std::string& into);
    void addNotice(const std::string& productId, const platform::foundation::Json& notice);
    /// The notices of the product meant for `appVersion` (all of them without one).
    platform::foundation::Json notices(const std::string& productId,
                                       const std::optional<std::string>& appVersion);
    void addRelease(const std::string& productId, const platform::foundation::Json& release);
    /// {"productId", "releases": newest first}.
    platform::foundation::Json updateFeed(const std::string& productId);
    std::vector<FeedbackTopic> allTopics();
    std::vector<FeedbackItem> allItems();

    const std::filesystem::path& attachmentFolder() const { return attachments_; }

private:
    std::vector<FeedbackTopic> topicsWhere(const std::string& condition,
                                           const std::vector<platform::cloud::SqlValue>& values);
    std::vector<FeedbackItem> itemsWhere(const std::string& condition,
                                         const std::vector<platform::cloud::SqlValue>& values);
    std::vector<std::string> votedIds(const std::string& table, const std::string& column,
                                      const std::string& userId);
    std::string resolvedTopic(const std::string& topicId);
    void touchTopic(const std::string& topicId, double now);
    /// Adds the user's vote when there is none, else removes it; true when it was added.
    bool toggle(const std::string& table, const std::string& column, const std::string& id,
                const std::string& userId);
    void storeFile(const std::string& itemId, std::size_t index, const FeedbackUploadAttachment& file,
                   double now);

    std::filesystem::path attachments_;
    std::mutex mutex_; // one request at a time on the connection
    platform::cloud::SqliteConnection db_;
};

/// Compares dotted version texts part by part as numbers ("1.10" > "1.9"); -1, 0 or 1.
int compareVersions(const std::string& a, const std::string& b);

} // namespace pelwarn::productd
