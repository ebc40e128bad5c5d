/*
 * Keeps the feedback board (topics, their items and the user's votes) as one FeedbackState that is
 * replaced and published as a whole on each change. configure() must come first, since the calls
 * to the backend need its product and user. Fetches and votes await the backend, then copy the
 * current state, change the copy and set it; createFeedback can also show a provisional item while
 * it waits. Changes reach the user defaults through a debounced subscription set up in the
 * constructor, which also restores the saved state. Votes on the same topic or item run one after
 * another.
 */
#include "PelwarnProduct/Feedback/FeedbackManager.hpp"

#include "PelwarnProduct/ProductAPI/APIError.hpp"

#include "PelwarnCore/Services/DeviceInfo.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UUID.hpp"

#include <algorithm>
#include <chrono>

namespace pelwarn {

namespace {

using platform::foundation::Date;

// The file identifier the manager's log lines carry (with the speech balloon).
constexpr const char* kLogFile = "PelwarnProduct/FeedbackManager";
// Defaults keys that the constructor deletes unread; the board lives under kStateKey alone.
constexpr const char* kOlderKeys[] = {"FeedbackManager.topicsCache", "FeedbackManager.votedTopicIds",
                                      "FeedbackManager.votedItemIds"};

void info(const std::string& message, const char* function, int line) {
    AppLogger::info(message, kLogFile, function, line);
}

void logFailure(const std::exception& error, const char* function, int line) {
    AppLogger::logError(error, kLogFile, function, line);
}

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    return text && !text->empty() ? text : std::nullopt;
}

std::optional<std::string> appVersion() {
    return nonEmpty(Bundle::main().infoString("CFBundleShortVersionString"));
}
std::optional<std::string> appBuild() {
    return nonEmpty(Bundle::main().infoString("CFBundleVersion"));
}
std::optional<std::string> systemVersion() {
    auto device = DeviceInfo::init();
    return device ? nonEmpty(device->osVersion) : std::nullopt;
}

void insertFront(std::vector<FeedbackItem>& list, FeedbackItem item) {
    list.insert(list.begin(), std::move(item));
}

void removeId(std::map<std::string, std::vector<FeedbackItem>>& topicItems, const std::string& topicId,
              const std::string& itemId) {
    auto it = topicItems.find(topicId);
    if (it == topicItems.end())
        return;
    std::erase_if(it->second, [&](const FeedbackItem& item) { return item.id == itemId; });
}

} // namespace

FeedbackTopic localTopic(const FeedbackItem& item) {
    FeedbackTopic topic;
    // Derived from the item's id, so each fetch gives the same item the same topic id: item "42"
    // becomes topic "pending-42".
    topic.id = "pending-" + item.id;
    topic.productId = item.productId;
    topic.title = item.title;
    topic.summary = item.description;
    topic.status = FeedbackStatus::pending;
    topic.category = item.category;
    topic.itemCount = 1;
    topic.voteCount = 0;
    topic.lastActivityAt = item.createdAt;
    topic.createdAt = item.createdAt;
    topic.updatedAt = item.updatedAt;
    return topic;
}

// `defaults` and `clock` are dereferenced here and must not be null. The state is restored before
// the subscription starts, and the subscription captures `this`, so the manager must stay at one
// address.
FeedbackManager::FeedbackManager(Environment environment) : environment_(std::move(environment)) {
    AppLogger::registerEmoji("\U0001F4AC", kLogFile);
    auto& defaults = *environment_.defaults;
    if (auto data = defaults.data(kStateKey)) {
        try {
            auto restored = FeedbackState::fromJSON(platform::foundation::parseJson(*data));
            state_.set(restored);
            info("Loaded cached feedback state (" + std::to_string(restored.topics.size()) + " topics)",
                 __func__, __LINE__);
        } catch (const std::exception&) {
            // Not a state of ours: the board starts empty and the next change replaces the entry.
        }
    }
    for (const char* key : kOlderKeys)
        defaults.removeObject(key);
    // The value present now is what was just read: only later changes are saved.
    state_.publisher()
        .dropFirst()
        .debounce(std::chrono::milliseconds(200), platform::core::MainExecutor::shared(), *environment_.clock)
        .sink([this](const FeedbackState& state) { save(state); })
        .store(cancellables_);
}

FeedbackManager& FeedbackManager::shared() {
    // Never deleted, so no destructor runs at process exit while the subscription or a task may
    // still refer to the manager. The null backend makes backend() use the shared one.
    static FeedbackManager* manager = new FeedbackManager(
        Environment{&platform::foundation::UserDefaults::standard(), &platform::core::RealClock::shared(),
                    nullptr, []() -> std::optional<std::string> {
                        auto device = DeviceInfo::init();
                        return device ? std::optional(device->uuid) : std::nullopt;
                    }});
    return *manager;
}

// Called by the subscription once the state has been quiet for 200 ms, so a burst of changes is
// written once.
void FeedbackManager::save(const FeedbackState& state) {
    try {
        environment_.defaults->set(platform::foundation::writeJsonData(state.toJSON()), kStateKey);
    } catch (const std::exception&) {
        // The previous entry stays.
    }
}

const FeedbackBackend& FeedbackManager::backend() const {
    return environment_.backend ? *environment_.backend : FeedbackBackend::shared();
}

// The state is copied, changed and set again with no co_await between; a suspension there would
// let another change slip in and be overwritten. The two setters below work the same way.
void FeedbackManager::setTopics(std::vector<FeedbackTopic> topics) {
    auto s = state();
    s.topics = std::move(topics);
    state_.set(s);
}

void FeedbackManager::setVotedTopicIds(std::set<std::string> ids) {
    auto s = state();
    s.votedTopicIds = std::move(ids);
    state_.set(s);
}

void FeedbackManager::setVotedItemIds(std::set<std::string> ids) {
    auto s = state();
    s.votedItemIds = std::move(ids);
    state_.set(s);
}

void FeedbackManager::configure(Config config) {
    config_ = std::move(config);
    // The configured user wins; without one an earlier user stays, and the device identifier is
    // asked for only when there is none at all. The result may still be none, which the fetches
    // accept and requireUser refuses.
    if (config_->userId)
        userId_ = config_->userId;
    else if (!userId_ && environment_.deviceIdentifier)
        userId_ = environment_.deviceIdentifier();
    info("FeedbackManager configured for " + config_->productId + ", userId: " + userId_.value_or("nil"),
         __func__, __LINE__);
}

platform::core::Task<void> FeedbackManager::fetchTopics(std::optional<FeedbackStatus> status) {
    if (!config_) {
        AppLogger::warning(kNotConfigured, kLogFile, __func__, __LINE__);
        co_return;
    }
    isLoading_.set(true);
    std::optional<ListFeedbackTopicsResponse> reply;
    try {
        reply = co_await backend().listFeedbackTopics(config_->productId, status, userId_);
    } catch (const std::exception& error) {
        logFailure(error, __func__, __LINE__);
    }
    // A failed fetch is logged and leaves the board as it was.
    if (!reply) {
        isLoading_.set(false);
        co_return;
    }

    std::vector<FeedbackTopic> topics;
    for (const auto& topic : reply->topics)
        if (!topic.mergedInto && topic.status != FeedbackStatus::rejected)
            topics.push_back(topic);
    setTopics(topics);
    // A list missing from the reply leaves the known votes alone; an empty one clears them.
    if (reply->votedTopicIds)
        setVotedTopicIds({reply->votedTopicIds->begin(), reply->votedTopicIds->end()});

    if (reply->items) {
        std::set<std::string> known;
        for (const auto& topic : topics)
            known.insert(topic.id);
        std::string orphans;
        std::size_t orphanCount = 0;
        for (const auto& item : *reply->items)
            if (!item.topicId && item.status == FeedbackStatus::pending) {
                orphans += (orphanCount++ ? ", \"" : "\"") + item.id + ":" + item.title + "\"";
            }
        if (orphanCount)
            info("Found " + std::to_string(orphanCount) + " pending items without topicId: [" + orphans + "]",
                 __func__, __LINE__);

        std::map<std::string, std::vector<FeedbackItem>> byTopic;
        std::vector<FeedbackTopic> local;
        for (const auto& item : *reply->items) {
            if (item.status == FeedbackStatus::rejected)
                continue;
            if (item.topicId) {
                byTopic[*item.topicId].push_back(item);
                continue;
            }
            // Without a topic only pending items are shown; each gets a topic of its own, unless a
            // fetched topic already has that id.
            if (item.status != FeedbackStatus::pending)
                continue;
            auto topic = localTopic(item);
            if (known.contains(topic.id))
                continue;
            byTopic[topic.id] = {item};
            local.push_back(std::move(topic));
        }
        // Read after setTopics, so the copy already holds the fetched topics. The items are
        // published first and the local topics second, so an observer that sees a local topic
        // finds its item too.
        auto s = state();
        s.topicItems = std::move(byTopic);
        state_.set(s);
        s.topics.insert(s.topics.end(), local.begin(), local.end());
        state_.set(s);
    }
    if (reply->votedItemIds)
        setVotedItemIds({reply->votedItemIds->begin(), reply->votedItemIds->end()});
    info("Fetched " + std::to_string(state().topics.size()) + " topics, " +
             std::to_string(reply->items ? reply->items->size() : 0) + " items",
         __func__, __LINE__);
    isLoading_.set(false);
}

std::vector<FeedbackItem> FeedbackManager::items(const std::string& topicId) const {
    auto s = state();
    auto it = s.topicItems.find(topicId);
    return it == s.topicItems.end() ? std::vector<FeedbackItem>{} : it->second;
}

platform::core::Task<void> FeedbackManager::fetchItems(std::string topicId) {
    if (!config_)
        co_return;
    std::optional<ListFeedbackItemsResponse> reply;
    try {
        reply = co_await backend().listFeedbackItems(config_->productId, topicId, userId_);
    } catch (const std::exception& error) {
        logFailure(error, __func__, __LINE__);
    }
    if (!reply)
        co_return;
    std::vector<FeedbackItem> kept;
    for (const auto& item : reply->items)
        if (item.status != FeedbackStatus::rejected)
            kept.push_back(item);
    // Copied after the await, so changes made while the reply was on its way are kept.
    auto s = state();
    s.topicItems[topicId] = std::move(kept);
    state_.set(s);
    if (reply->votedItemIds) {
        // Added to the known ids, not put in their place: the request was for one topic, and votes
        // in the others must stay.
        s.votedItemIds.insert(reply->votedItemIds->begin(), reply->votedItemIds->end());
        state_.set(s);
    }
}

void FeedbackManager::setTopicVoteCount(const std::string& topicId, std::int64_t voteCount) {
    auto s = state();
    auto it = std::find_if(s.topics.begin(), s.topics.end(), [&](const auto& t) { return t.id == topicId; });
    // Nothing is set, and so nothing published, when the topic left the board while the vote was
    // in flight.
    if (it == s.topics.end())
        return;
    it->voteCount = voteCount;
    state_.set(s);
}

void FeedbackManager::setItemVotes(const std::string& itemId, std::int64_t votes) {
    auto s = state();
    // The caller knows no topic, so the lists are searched in turn; the search ends at the first
    // match.
    for (auto& [topicId, list] : s.topicItems)
        for (auto& item : list)
            if (item.id == itemId) {
                item.votes = votes;
                state_.set(s);
                return;
            }
}

// Copies are returned, so a configure() during a later await does not change a call already under
// way.
std::pair<FeedbackManager::Config, std::string> FeedbackManager::requireUser() const {
    if (!config_)
        throw APIError(kNotConfigured);
    if (!userId_ || userId_->empty())
        throw APIError(kNoDevice);
    return {*config_, *userId_};
}

// Runs votes with one `key` in the order they are queued, each starting after the one before has
// ended, while other keys are not held up. For A, B and C on one topic, B waits for A's completion
// task and C for B's; if A fails, only A's caller sees it and B is still sent.
platform::core::Task<std::pair<bool, std::int64_t>>
FeedbackManager::serializedVote(std::string key,
                                std::function<platform::core::Task<std::pair<bool, std::int64_t>>()> vote) {
    namespace core = platform::core;
    // From here to the store into voteTails_ nothing suspends, so on the main executor two calls
    // cannot pick up the same predecessor.
    co_await core::resumeOnMain();
    // A key not seen yet yields a default handle, which the isValid check below skips.
    core::TaskHandle<void> predecessor = voteTails_[key];
    auto body = [predecessor, vote = std::move(vote)]() -> core::Task<std::pair<bool, std::int64_t>> {
        // The predecessor's completion task never fails.
        if (predecessor.isValid())
            co_await predecessor.value();
        co_return co_await vote();
    };
    core::TaskHandle<std::pair<bool, std::int64_t>> sent = core::spawnOnMain(std::move(body));
    // Swallows the failure, so a successor waits for the end of this vote, not for its success.
    auto completion = [sent]() -> core::Task<void> {
        try {
            co_await sent.value();
        } catch (...) {
        }
    };
    voteTails_[key] = core::spawnOnMain(std::move(completion));
    co_return co_await sent.value();
}

platform::core::Task<std::pair<bool, std::int64_t>> FeedbackManager::voteTopic(std::string topicId) {
    // Named, not temporaries in the awaited call: GCC 12 destroys such temporaries of a
    // co_await expression wrongly.
    std::string user = requireUser().second;
    // The prefix keeps a topic and an item with the same id in separate queues.
    std::string key = "topic:" + topicId;
    std::function<platform::core::Task<std::pair<bool, std::int64_t>>()> vote = [this, topicId, user] {
        return sendTopicVote(topicId, user);
    };
    co_return co_await serializedVote(std::move(key), std::move(vote));
}

platform::core::Task<std::pair<bool, std::int64_t>> FeedbackManager::sendTopicVote(std::string topicId,
                                                                                   std::string user) {
    auto reply = co_await backend().voteFeedbackTopic(topicId, user);
    setTopicVoteCount(topicId, reply.voteCount);
    // Read after the reply, since votes on other topics may have changed the set meanwhile.
    // `reply.voted` decides, not a local toggle, so the set follows the backend.
    auto voted = votedTopicIds();
    if (reply.voted)
        voted.insert(topicId);
    else
        voted.erase(topicId);
    setVotedTopicIds(std::move(voted));
    info("Vote on topic " + topicId + ": voted=" + (reply.voted ? "true" : "false") +
             ", count=" + std::to_string(reply.voteCount),
         __func__, __LINE__);
    co_return std::pair{reply.voted, reply.voteCount};
}

platform::core::Task<std::pair<bool, std::int64_t>> FeedbackManager::voteItem(std::string itemId) {
    // Named, not temporaries in the awaited call: GCC 12 destroys such temporaries of a
    // co_await expression wrongly.
    std::string user = requireUser().second;
    std::string key = "item:" + itemId;
    std::function<platform::core::Task<std::pair<bool, std::int64_t>>()> vote = [this, itemId, user] {
        return sendItemVote(itemId, user);
    };
    co_return co_await serializedVote(std::move(key), std::move(vote));
}

platform::core::Task<std::pair<bool, std::int64_t>> FeedbackManager::sendItemVote(std::string itemId,
                                                                                  std::string user) {
    auto reply = co_await backend().voteFeedbackItem(itemId, user);
    auto voted = votedItemIds();
    if (reply.voted)
        voted.insert(itemId);
    else
        voted.erase(itemId);
    setVotedItemIds(std::move(voted));
    setItemVotes(itemId, reply.votes);
    info("Vote on item " + itemId + ": voted=" + (reply.voted ? "true" : "false") +
             ", votes=" + std::to_string(reply.votes),
         __func__, __LINE__);
    co_return std::pair{reply.voted, reply.votes};
}

// Sends new feedback and shows it on the board. With a topic, a provisional item stands in the
// topic's list until the reply replaces it or a failure removes it; the failure is then thrown on
// to the caller. Without a topic nothing is shown until the reply.
platform::core::Task<void>
FeedbackManager::createFeedback(std::string title, std::string description, std::optional<std::string> email,
                                std::optional<std::string> topicId, std::optional<FeedbackCategory> category,
                                std::vector<FeedbackUploadAttachment> attachments) {
    auto [config, user] = requireUser();
    std::optional<std::string> pendingId;
    if (topicId) {
        FeedbackItem pending;
        // A fresh UUID, so two submissions under way at once do not remove each other's
        // provisional item.
        pending.id = "pending-" + platform::foundation::UUID().uuidString();
        pending.productId = config.productId;
        pending.topicId = topicId;
        pending.title = title;
        pending.description = description;
        pending.status = FeedbackStatus::pending;
        pending.votes = 0;
        pending.creatorEmail = email;
        pending.category = category;
        pending.createdAt = pending.updatedAt = Date::now();
        pendingId = pending.id;
        auto s = state();
        insertFront(s.topicItems[*topicId], std::move(pending));
        state_.set(s);
    }

    CreateFeedbackRequest request;
    request.productId = config.productId;
    request.title = title;
    request.description = description;
    request.creatorEmail = email;
    request.userId = user;
    request.topicId = topicId;
    request.category = category;
    if (!attachments.empty())
        request.attachments = attachments;
    request.appVersion = appVersion();
    request.appBuild = appBuild();
    request.macOSVersion = systemVersion();

    std::optional<CreateFeedbackResponse> reply;
    std::exception_ptr failure;
    try {
        reply = co_await backend().createFeedback(std::move(request), std::move(attachments));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (pendingId) {
            // The current state, not the copy taken before the await, which would undo changes
            // made since.
            auto s = state();
            removeId(s.topicItems, *topicId, *pendingId);
            state_.set(s);
        }
        std::rethrow_exception(failure);
    }

    const FeedbackItem& created = reply->item;
    auto s = state();
    if (topicId) {
        // Removal and insertion are made on one copy and published once, so observers see neither
        // both items together nor a gap between them.
        removeId(s.topicItems, *topicId, *pendingId);
        // The backend's topic goes before the requested one, when it names one.
        insertFront(s.topicItems[created.topicId.value_or(*topicId)], created);
    } else if (created.topicId) {
        insertFront(s.topicItems[*created.topicId], created);
    } else {
        // The backend filed it under no topic: it gets a local topic with the id fetchTopics would
        // use, here put first.
        auto topic = localTopic(created);
        s.topicItems[topic.id] = {created};
        s.topics.insert(s.topics.begin(), std::move(topic));
    }
    state_.set(s);
    info("Created feedback: " + title, __func__, __LINE__);
}

} // namespace pelwarn
