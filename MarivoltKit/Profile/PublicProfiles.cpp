// Reading any user's public profile and the avatar images of a profile record.

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/graphics/ImageDecoder.hpp"

#include <fstream>
#include <iterator>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace graphics = platform::graphics;

// Reads a profile straight from the store, without touching the cached or published one. The
// record name is derived from the user's name, so no query is needed.
core::Task<UserProfileRecord> ProfileManager::fetchProfile(std::string userRecordName) {
    co_await core::resumeOnMain();
    std::string recordName = UserProfileRecord::kRecordNamePrefix + userRecordName;
    cloud::RecordPtr record;
    std::exception_ptr failure;
    try {
        record = co_await store_->fetchProfileRecord(recordName);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    if (failure)
        throw CloudKitError::from(failure);
    // Anyone may save a record under another user's profile name in the public database: only a
    // record that the named user made (and that points at nobody else) is that user's profile.
    // The current-user placeholder stands for the signed-in user alone.
    const bool ownProfile = activeIdentity_ && activeIdentity_->userRecordName == userRecordName;
    // A record that fails validation is reported as not found, so callers need not handle store
    // errors for somebody else's record. Other exceptions pass through unchanged.
    try {
        UserProfileCloudStore::validateProfileRecord(*record, userRecordName, ownProfile);
    } catch (const UserProfileStoreError&) {
        throw CloudKitError(CloudKitError::Kind::recordNotFound);
    }
    co_return UserProfileRecord(record);
}

// Uses only the record name of the reference; its zone and action play no part.
core::Task<UserProfileRecord> ProfileManager::fetchProfile(cloud::Reference userReference) {
    co_return co_await fetchProfile(userReference.recordID.recordName);
}

// The signed-in user's profile goes through loadProfile and the published state, any other user's
// through a plain fetch.
core::Task<UserProfileRecord> ProfileManager::profile(std::string forUserRecordName) {
    co_await core::resumeOnMain();
    if (activeIdentity_ && activeIdentity_->userRecordName == forUserRecordName) {
        std::optional<UserProfileIdentity> expected = *activeIdentity_;
        co_await loadProfile(expected);
        // The account may have changed while loading, so the published profile is read afresh and
        // its owner compared with the requested name. An empty or foreign profile counts as a
        // changed identity.
        const std::optional<UserProfileRecord> published = profile_.get();
        if (!published || published->userRecordName() != forUserRecordName)
            throw UserProfileStoreError::identityChanged();
        co_return *published;
    }
    co_return co_await fetchProfile(forUserRecordName);
}

namespace {

// Reads and decodes the asset's file on the calling thread. A missing asset, an empty path, a file
// that won't open, a decoding exception and an empty image all give nullopt, so callers can show a
// fallback without handling errors.
std::optional<graphics::Image> imageOfAsset(const std::optional<cloud::Asset>& asset) {
    if (!asset || asset->fileURL.empty())
        return std::nullopt;
    try {
        std::ifstream in(asset->fileURL, std::ios::binary);
        if (!in)
            return std::nullopt;
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        if (in.bad())
            return std::nullopt;
        graphics::Image image = graphics::decodeImage(std::span<const std::uint8_t>(bytes));
        if (image.isEmpty())
            return std::nullopt;
        return image;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Has no fallback to the large image: a profile without a small avatar yields nullopt. The large
// variant works the same way.
std::optional<graphics::Image> ProfileManager::avatarImage(const UserProfileRecord& profile) {
    return imageOfAsset(profile.avatarSmall());
}

std::optional<graphics::Image> ProfileManager::largeAvatarImage(const UserProfileRecord& profile) {
    return imageOfAsset(profile.avatarLarge());
}

} // namespace marivolt
