#pragma once

// The record services of the collection screens: the loaders that fetch wallpaper records by
// record name from the public catalog database, and the blocked-tag rules that hide a member or
// keep a wallpaper from supplying a cover.

#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

using DiscoverRecordsByName = std::map<std::string, MarivoltRecord>;
// Fetches wallpaper records by record name; the answer is keyed by record name.
using DiscoverRecordLoader =
    std::function<platform::core::Task<DiscoverRecordsByName>(std::vector<std::string>)>;
// True when a member must be hidden.
using DiscoverBlockedPredicate = std::function<bool(const MarivoltRecord&)>;

// The strict loader of the member list and of the cover choice: one fetch of every name from the
// shared cloud manager's public database with the interactive policy, on the main executor.
// Throws CancellationError when the task is cancelled before or after the fetch; then, name by
// name in order, DiscoverCollectionLoadError::unavailableMember for a name the fetch did not return
// (the database answering unknownItem included) or whose record is not a wallpaper record, and
// the platform's own error for a name whose fetch failed otherwise.
DiscoverRecordLoader defaultMemberRecordLoader();

// The tolerant loader of the artwork-source registry: the same fetch, but only a failing fetch as
// a whole (or cancellation) throws; the answer holds just the names that came back as wallpaper
// records under the very identifier asked for.
DiscoverRecordLoader defaultSourceRecordLoader();

// The tags that apply now: "blockedTags" lower-cased when "enableTagBlocking" is on, else none.
// Both are read from `suite` at every call.
std::set<std::string> currentBlockedTags(const platform::foundation::UserDefaults& suite);
std::set<std::string> currentBlockedTags();

// Whether the record's keywords, lower-cased, meet any of `blockedTags` (already lower-cased).
bool hasBlockedKeyword(const MarivoltRecord& record, const std::set<std::string>& blockedTags);

// The member predicate: blocked when tag blocking is on and a keyword meets a blocked tag, the
// preferences read from `suite` at every call (the standard defaults when none is given).
DiscoverBlockedPredicate defaultBlockedTagPredicate();
DiscoverBlockedPredicate defaultBlockedTagPredicate(platform::foundation::UserDefaults suite);

std::string lowercased(std::string text);

} // namespace marivolt
