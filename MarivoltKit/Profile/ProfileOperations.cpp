// The operations through which the screens change or ask about the signed-in user's profile, and
// the avatar images they upload.

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/Resize.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <set>
#include <system_error>
#include <unistd.h>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;
namespace graphics = platform::graphics;

ProfileManager::Error ProfileManager::Error::smallAvatarFailed() {
    return Error(KitResources::localized("Failed to create small avatar"));
}

ProfileManager::Error ProfileManager::Error::largeAvatarFailed() {
    return Error(KitResources::localized("Failed to create large avatar"));
}

// Wraps a finished mutation in a builder that ignores the base record and hands out a copy. The
// result of performMutation is dropped, so a mutation that found nothing to change counts as
// success; failures arrive as exceptions.
core::Task<void> ProfileManager::write(std::optional<UserProfileIdentity> identity,
                                       ProfileMutation mutation) {
    MutationBuilder build = [mutation = std::move(mutation)](const cloud::Record&) { return mutation; };
    co_await performMutation(std::move(identity), std::move(build));
}

core::Task<void> ProfileManager::setFavorite(std::string id, bool present) {
    co_await core::resumeOnMain();
    // This comes before the identity check, so adding a scene wallpaper returns quietly even with
    // nobody signed in, while removing one then throws.
    if (present && ProfileMutation::isSceneID(id))
        co_return;
    if (!activeIdentity_)
        throw CloudKitError(CloudKitError::Kind::accountNotAvailable);
    // A copy, because the active identity can change while the write is awaited. The outbox entry,
    // the write and its completion must all name the same user.
    const UserProfileIdentity identity = *activeIdentity_;

    // The new list is built on a copy and assigned once, so observers never see a half-made
    // change. An id already shown is not appended a second time.
    std::vector<std::string> shown = favorites_.get();
    if (present) {
        if (std::find(shown.begin(), shown.end(), id) == shown.end())
            shown.push_back(id);
    } else {
        std::erase(shown, id);
    }
    favorites_ = shown;
    // Recorded before the write starts, so the intent is already in the outbox should the write
    // fail.
    outbox_->enqueueFavoriteState(present, id, identity);

    // A failure leaves the change shown and the entry pending for the replay.
    co_await write(identity, ProfileMutation::setFavorite(id, present));
    // Reached only when the write did not throw, including when the record already held the wanted
    // state.
    outbox_->completeFavoriteState(present, id, identity);
}

core::Task<void> ProfileManager::addFavorite(std::string id) {
    co_await setFavorite(std::move(id), true);
}

core::Task<void> ProfileManager::removeFavorite(std::string id) {
    co_await setFavorite(std::move(id), false);
}

// Decides from the list on show, which includes changes not yet saved, so a second tap undoes the
// first even while that write is still running. The main executor is needed before the list is
// read.
core::Task<void> ProfileManager::toggleFavorite(std::string id) {
    co_await core::resumeOnMain();
    const bool present = !isFavorite(id);
    co_await setFavorite(std::move(id), present);
}

// Computes the complete new order from the published list and sends that, not the move itself.
// Unlike setFavorite it neither changes the published list at once nor leaves an outbox entry.
core::Task<void> ProfileManager::reorderFavorites(std::vector<std::size_t> offsets, std::size_t destination) {
    co_await core::resumeOnMain();
    const std::vector<std::string> current = favorites_.get();
    // A list move: the moved elements, in their order, go before the element that stood at the
    // destination; positions outside the list are ignored.
    const std::set<std::size_t> moving(offsets.begin(), offsets.end());
    std::vector<std::string> moved;
    std::vector<std::string> kept;
    std::size_t insertAt = 0;
    // insertAt counts the kept elements in front of the destination, which corrects the position
    // for those taken out. Moving offsets 0 and 2 of [a, b, c, d] to destination 3 keeps [b, d],
    // counts b alone, and inserts at 1: [b, a, c, d]. A destination past the end appends.
    for (std::size_t index = 0; index < current.size(); ++index) {
        if (moving.contains(index)) {
            moved.push_back(current[index]);
        } else {
            if (index < destination)
                ++insertAt;
            kept.push_back(current[index]);
        }
    }
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(std::min(insertAt, kept.size())), moved.begin(),
                moved.end());
    co_await write(std::nullopt, ProfileMutation::reorderFavorites(std::move(kept)));
}

core::Task<void> ProfileManager::addLibraryItem(std::string id) {
    co_await core::resumeOnMain();
    if (ProfileMutation::isSceneID(id))
        co_return;
    co_await write(std::nullopt, ProfileMutation::addLibraryItem(std::move(id)));
}

core::Task<void> ProfileManager::addLibraryItem(std::string id, UserProfileIdentity identity) {
    co_await core::resumeOnMain();
    if (ProfileMutation::isSceneID(id))
        co_return;
    co_await write(std::move(identity), ProfileMutation::addLibraryItem(std::move(id)));
}

// No scene check here: removing an id that is not in the library simply changes nothing.
core::Task<void> ProfileManager::removeLibraryItem(std::string id) {
    co_await write(std::nullopt, ProfileMutation::removeLibraryItem(std::move(id)));
}

core::Task<void> ProfileManager::removeLibraryItem(std::string id, UserProfileIdentity identity) {
    co_await write(std::move(identity), ProfileMutation::removeLibraryItem(std::move(id)));
}

namespace {

// The iteration order of an unordered set is unspecified; sorting makes equal sets give the same
// stored list.
std::vector<std::string> sortedRawValues(const std::unordered_set<MarivoltInterest>& interests) {
    std::vector<std::string> raw;
    for (const auto& interest : interests)
        raw.push_back(interest.rawValue());
    std::sort(raw.begin(), raw.end());
    return raw;
}

// Turns a cleared text field into none, which the mutation carries out by removing the key.
std::optional<std::string> noneWhenEmpty(std::string text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

core::Task<void> ProfileManager::setInterests(std::unordered_set<MarivoltInterest> interests) {
    co_await write(std::nullopt, ProfileMutation::setInterests(sortedRawValues(interests)));
}

core::Task<void> ProfileManager::setInterests(std::unordered_set<MarivoltInterest> interests,
                                              UserProfileIdentity identity) {
    co_await write(std::move(identity), ProfileMutation::setInterests(sortedRawValues(interests)));
}

core::Task<void> ProfileManager::setDisplayName(std::string name) {
    co_await write(std::nullopt, ProfileMutation::setDisplayName(std::move(name)));
}

core::Task<void> ProfileManager::setBio(std::string bio) {
    co_await write(std::nullopt, ProfileMutation::setBio(noneWhenEmpty(std::move(bio))));
}

core::Task<void> ProfileManager::setWebsite(std::string website) {
    co_await write(std::nullopt, ProfileMutation::setWebsite(noneWhenEmpty(std::move(website))));
}

core::Task<void> ProfileManager::setPublic(bool isPublic) {
    co_await write(std::nullopt, ProfileMutation::setPublic(isPublic));
}

core::Task<void> ProfileManager::clearAvatar() {
    co_await write(std::nullopt, ProfileMutation::clearAvatar());
}

// Asks the published list, so a favourite counts as soon as setFavorite shows it, before it is
// saved.
bool ProfileManager::isFavorite(const std::string& id) const {
    const auto& shown = favorites_.get();
    return std::find(shown.begin(), shown.end(), id) != shown.end();
}

// Asks the published record, so an added item counts only once a record containing it is
// published. Without a profile the answer is false.
bool ProfileManager::isInLibrary(const std::string& id) const {
    const auto& published = profile_.get();
    if (!published)
        return false;
    const auto library = published->library();
    return std::any_of(library.begin(), library.end(), [&](const cloud::Reference& reference) {
        return reference.recordID.recordName == id;
    });
}

// An empty image is refused first, because its zero width or height would be a divisor below.
graphics::Image ProfileManager::avatarSquare(const graphics::Image& image, int side) {
    if (image.isEmpty())
        throw std::invalid_argument("The avatar image is empty.");
    // Scaled by the larger factor so the square is filled, then the overflow cut off around the
    // centre.
    const double scale =
        std::max(double(side) / double(image.width()), double(side) / double(image.height()));
    // For a 1000 x 500 image and side 64 the factors are 0.064 and 0.128; the larger gives 128 x
    // 64, and the crop starts at x 32, y 0. Taking at least the side keeps rounding from leaving
    // an edge too short to crop.
    const int width = std::max(side, int(std::lround(double(image.width()) * scale)));
    const int height = std::max(side, int(std::lround(double(image.height()) * scale)));
    graphics::Image scaled = graphics::resized(image, width, height);
    // Rounded down to a whole pixel: with a scaled width of 107 and side 64 the overflow is 43, so
    // 21 columns go on the left and 22 on the right.
    const double x = std::floor(double(width - side) / 2.0);
    const double y = std::floor(double(height - side) / 2.0);
    return scaled.cropped(graphics::Rect(x, y, side, side));
}

std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>
ProfileManager::encodeAvatars(const graphics::Image& image) {
    std::vector<std::uint8_t> small;
    std::vector<std::uint8_t> large;
    try {
        small = graphics::encodeJPEG(avatarSquare(image, kSmallAvatarSide), kSmallAvatarQuality);
    } catch (const std::exception&) {
    }
    // An exception while scaling or encoding and an encoder that returns no data end in the same
    // error. An empty source image also surfaces here, as the small avatar's failure, and the
    // large one is not tried.
    if (small.empty())
        throw Error::smallAvatarFailed();
    try {
        large = graphics::encodeJPEG(avatarSquare(image, kLargeAvatarSide), kLargeAvatarQuality);
    } catch (const std::exception&) {
    }
    if (large.empty())
        throw Error::largeAvatarFailed();
    return {std::move(small), std::move(large)};
}

namespace {

// Creates the file (it must not exist yet; a link in its place is refused), readable and
// writable by the user alone, and writes all of `bytes`.
void writeExclusively(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Could not create " + path.string());
    std::size_t written = 0;
    // One call may take fewer bytes than offered, so the loop continues from where it stopped. An
    // interrupted call is repeated without advancing.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since closing the descriptor may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "Could not write " + path.string());
        }
        written += std::size_t(n);
    }
    // Closing can still report a failed write, so the file counts as complete only after this
    // succeeds.
    if (::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "Could not write " + path.string());
}

// The error code overload does not throw on a file system error, so cleanup cannot replace the
// failure being reported. A file already gone is no error.
void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

ProfileManager::AvatarFiles ProfileManager::writeAvatarFiles(const std::filesystem::path& folder,
                                                             const std::string& uuid,
                                                             const std::vector<std::uint8_t>& small,
                                                             const std::vector<std::uint8_t>& large) {
    AvatarFiles files{folder / ("avatar-small-" + uuid + ".jpg"), folder / ("avatar-large-" + uuid + ".jpg")};
    bool smallCreated = false;
    try {
        writeExclusively(files.small, small);
        // Set only after the first file is complete, so the handler can tell whether the small
        // file came from this call.
        smallCreated = true;
        writeExclusively(files.large, large);
    } catch (...) {
        // Only what this call made is removed: a file planted under the name stays untouched.
        if (smallCreated)
            removeQuietly(files.small);
        throw;
    }
    return files;
}

// Encoding comes before any file is made, so an unusable image fails with nothing to clean up.
core::Task<void> ProfileManager::setAvatar(graphics::Image image) {
    co_await core::resumeOnMain();
    auto [small, large] = encodeAvatars(image);
    const std::filesystem::path folder =
        avatarFolder_.empty() ? foundation::Paths::temporary() : avatarFolder_;
    // A fresh UUID for each change keeps the names of overlapping avatar changes apart, which the
    // exclusive creation relies on.
    const AvatarFiles files = writeAvatarFiles(folder, foundation::UUID().uuidString(), small, large);
    std::exception_ptr failure;
    // The mutation refers to the files by path, and the write may save several times, so they have
    // to outlast it. Holding the exception lets success and failure share the removal below before
    // the error goes on to the caller.
    try {
        co_await write(std::nullopt, ProfileMutation::setAvatar(files.small, files.large));
    } catch (...) {
        failure = std::current_exception();
    }
    removeQuietly(files.small);
    removeQuietly(files.large);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace marivolt
