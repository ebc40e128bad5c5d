/*
 * Loads wallpaper records by name and decides which of them the blocked tags hide. Both loaders go
 * through one shared fetch step and differ in how they treat a gap: the member loader gives up at
 * the first bad name, the source loader leaves that name out. The tag rules keep no state of their
 * own, so a predicate held for a long time still follows the preferences.
 */
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionRecords.hpp"

#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "Marivolt/Model/PreferenceKey.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"

#include <algorithm>
#include <cctype>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;

namespace {

using Fetched = std::map<cloud::RecordID, cloud::RecordResult>;

core::Task<Fetched> fetchByName(std::vector<std::string> names) {
    co_await core::resumeOnMain();
    co_await core::checkCancellation();
    std::vector<cloud::RecordID> ids;
    ids.reserve(names.size());
    for (auto& name : names)
        ids.emplace_back(name);
    auto fetched = co_await records(CloudKitManager::shared().database(), std::move(ids), std::nullopt,
                                    CloudKitRequestPolicy::interactive);
    // A cancellation that arrives during the request is caught here, so a cancelled load never
    // hands on the records it fetched.
    co_await core::checkCancellation();
    co_return fetched;
}

core::Task<DiscoverRecordsByName> loadMembers(std::vector<std::string> names) {
    // The names are copied, not moved, because the loop below still walks them to find gaps in the
    // caller's order.
    auto fetched = co_await fetchByName(names);
    DiscoverRecordsByName out;
    for (const auto& name : names) {
        auto found = fetched.find(cloud::RecordID(name));
        if (found == fetched.end())
            throw DiscoverCollectionLoadError::unavailableMember(name);
        if (!found->second.succeeded()) {
            // A record the database does not hold is an unavailable member; any other failure
            // of that record is passed on as it is.
            if (found->second.error && found->second.error->code() != cloud::Error::Code::unknownItem)
                throw *found->second.error;
            // Also reached when a failed result carries no error at all.
            throw DiscoverCollectionLoadError::unavailableMember(name);
        }
        // The fetched record is not moved out, so a name listed twice finds it again: asking for
        // "a", "a" gives one entry.
        auto record = MarivoltRecord::make(found->second.record);
        if (!record)
            throw DiscoverCollectionLoadError::unavailableMember(name);
        out.insert_or_assign(name, std::move(*record));
    }
    co_return out;
}

core::Task<DiscoverRecordsByName> loadSources(std::vector<std::string> names) {
    auto fetched = co_await fetchByName(names);
    DiscoverRecordsByName out;
    for (const auto& name : names) {
        auto found = fetched.find(cloud::RecordID(name));
        if (found == fetched.end() || !found->second.succeeded())
            continue;
        auto record = MarivoltRecord::make(found->second.record);
        // Compares the record's own identifier too, a check the member loader does not make.
        if (record && record->recordID() == cloud::RecordID(name))
            out.insert_or_assign(name, std::move(*record));
    }
    co_return out;
}

PreferenceKey<bool> tagBlockingKey(const platform::foundation::UserDefaults& suite) {
    return PreferenceKey<bool>("enableTagBlocking", false, suite);
}
PreferenceKey<std::set<std::string>> blockedTagsKey(const platform::foundation::UserDefaults& suite) {
    return PreferenceKey<std::set<std::string>>("blockedTags", {"anime girl"}, suite);
}

} // namespace

std::string lowercased(std::string text) {
    // Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
    // negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

DiscoverRecordLoader defaultMemberRecordLoader() {
    // The coroutine takes its names by value, so the task still owns them after this lambda has
    // returned.
    return [](std::vector<std::string> names) { return loadMembers(std::move(names)); };
}

DiscoverRecordLoader defaultSourceRecordLoader() {
    return [](std::vector<std::string> names) { return loadSources(std::move(names)); };
}

std::set<std::string> currentBlockedTags(const platform::foundation::UserDefaults& suite) {
    // With the switch off the stored tags are not read, and the empty set makes hasBlockedKeyword
    // answer false.
    if (!tagBlockingKey(suite).get())
        return {};
    std::set<std::string> out;
    for (const auto& tag : blockedTagsKey(suite).get())
        out.insert(lowercased(tag));
    return out;
}

std::set<std::string> currentBlockedTags() {
    return currentBlockedTags(platform::foundation::UserDefaults::standard());
}

bool hasBlockedKeyword(const MarivoltRecord& record, const std::set<std::string>& blockedTags) {
    if (blockedTags.empty())
        return false;
    // Whole keywords are compared: with "anime girl" blocked, "Anime Girl" matches but "anime
    // girls" does not.
    for (const auto& keyword : record.keywords())
        if (blockedTags.contains(lowercased(keyword)))
            return true;
    return false;
}

DiscoverBlockedPredicate defaultBlockedTagPredicate(platform::foundation::UserDefaults suite) {
    // The predicate holds its own copy of the suite and rebuilds the tag set for each record it
    // judges.
    return [suite](const MarivoltRecord& record) {
        return hasBlockedKeyword(record, currentBlockedTags(suite));
    };
}

DiscoverBlockedPredicate defaultBlockedTagPredicate() {
    return [](const MarivoltRecord& record) { return hasBlockedKeyword(record, currentBlockedTags()); };
}

} // namespace marivolt
