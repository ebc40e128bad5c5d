/*
 * Reads the JSON feed into UpdateItems and picks the one to offer. parse throws only when the
 * document as a whole is unusable, while readRelease drops single entries that do not fit.
 * newestUpdate then goes through the remaining items once, using isNewer both against the running
 * application and against the best candidate so far.
 */
#include "Platform/update/UpdateFeed.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/update/UpdateError.hpp"
#include "Platform/update/UpdateStrings.hpp"
#include "Platform/update/VersionComparison.hpp"

#include <cctype>

namespace platform::update {

namespace {

using foundation::Json;

// A missing member, a null and a value of another type all give nullopt, so optional members of
// the wrong type are treated as absent.
std::optional<std::string> text(const Json& release, std::string_view key) {
    const Json* member = foundation::json::find(release, key);
    if (!member || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

bool isHexDigest(const std::string& digest) {
    if (digest.size() != 64)
        return false;
    for (char c : digest)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::optional<UpdateItem> readRelease(const Json& release) {
    if (!release.is_object())
        return std::nullopt;
    auto version = text(release, "version");
    auto build = text(release, "build");
    auto url = text(release, "url");
    auto sha256 = text(release, "sha256");
    auto signature = text(release, "signature");
    const Json* size = foundation::json::find(release, "size");
    // The size must be a non-negative JSON integer: 123 is taken, while -1 or the string "123"
    // drops the release.
    if (!version || !build || !url || !sha256 || !signature || !size || !size->is_number_unsigned())
        return std::nullopt;
    if (!isHexDigest(*sha256))
        return std::nullopt;
    UpdateItem item;
    item.displayVersionString = *version;
    item.versionString = *build;
    // The address is stored unchecked; UpdateTransport::get refuses it later if it is not https.
    item.archiveURL = *url;
    item.archiveLength = size->get<std::uint64_t>();
    // Lower case matters because downloadArchive compares the digests as plain strings.
    for (char c : *sha256)
        item.sha256.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    item.signature = *signature;
    item.minimumSystemVersion = text(release, "minimumSystemVersion");
    item.releaseNotes = text(release, "notes").value_or("");
    item.releasePageURL = text(release, "page");
    return item;
}

} // namespace

UpdateFeed UpdateFeed::parse(std::string_view body) {
    auto json = foundation::tryParseJson(body);
    if (!json || !json->is_object())
        throw UpdateError(UpdateError::Kind::feedUnreadable, strings::feedUnreadable());
    const Json* releases = foundation::json::find(*json, "releases");
    if (!releases || !releases->is_array())
        throw UpdateError(UpdateError::Kind::feedUnreadable, strings::feedUnreadable());
    UpdateFeed feed;
    // An empty array, or one with no usable entry, gives an empty feed and not an error.
    for (const auto& release : *releases)
        if (auto item = readRelease(release))
            feed.releases.push_back(std::move(*item));
    return feed;
}

// The build decides only between equal versions. Against a running 1.2 (120), 1.2 (121) is newer,
// but 1.1 (200) is not.
bool isNewer(const UpdateItem& item, std::string_view runningVersion, std::string_view runningBuild) {
    int order = compareVersionStrings(item.displayVersionString, runningVersion);
    return order > 0 || (order == 0 && compareVersionStrings(item.versionString, runningBuild) > 0);
}

std::optional<UpdateItem> UpdateFeed::newestUpdate(std::string_view runningVersion,
                                                   std::string_view runningBuild,
                                                   const std::optional<std::string>& systemVersion) const {
    const UpdateItem* best = nullptr;
    for (const auto& item : releases) {
        if (!isNewer(item, runningVersion, runningBuild))
            continue;
        // Skipped only when both versions are known and the required one is higher: a minimum of
        // 12.0 rules out system 11.6 but not 12.0.
        if (systemVersion && item.minimumSystemVersion &&
            compareVersionStrings(*item.minimumSystemVersion, *systemVersion) > 0)
            continue;
        // The comparison is strict, so of two entries with equal version and build the earlier one
        // in the feed stays.
        if (!best || isNewer(item, best->displayVersionString, best->versionString))
            best = &item;
    }
    return best ? std::optional<UpdateItem>(*best) : std::nullopt;
}

} // namespace platform::update
