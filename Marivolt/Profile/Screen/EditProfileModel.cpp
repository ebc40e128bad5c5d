/*
 * Holds the edits of the profile sheet apart from the stored profile until they are saved. `open`
 * fills the fields, the setters and the avatar functions change them, and `performProfileSave`
 * reads them back and sends them on. The picture and the cleared flag work as a pair: removing
 * sets the flag and drops the picture, while taking a file does the reverse. Two further flags
 * drive the sheet, one for being open and one for a running save.
 */
#include "Marivolt/Profile/Screen/EditProfileModel.hpp"

#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/ui/Dialogs.hpp"

#include <fstream>
#include <iostream>
#include <system_error>

namespace marivolt {

namespace graphics = platform::graphics;

namespace {

std::string localized(const char* key) {
    return pelwarn::Bundle::main().localizedString(key);
}

// Code points, for the rare build without segmentation data.
std::vector<std::string> codePoints(std::string_view text) {
    std::vector<std::string> result;
    for (std::size_t i = 0; i < text.size();) {
        // The lead byte gives the length of a UTF-8 sequence: 0xE2 means three bytes. A stray
        // continuation byte counts as one, so the loop always advances.
        std::size_t n = 1;
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0xF0)
            n = 4;
        else if (byte >= 0xE0)
            n = 3;
        else if (byte >= 0xC0)
            n = 2;
        // Keeps a sequence cut off at the end of the text within bounds.
        n = std::min(n, text.size() - i);
        result.emplace_back(text.substr(i, n));
        i += n;
    }
    return result;
}

std::vector<std::string> characters(std::string_view text) {
    auto clusters = platform::foundation::graphemeClusters(text);
    // No clusters for a text that isn't empty means that segmentation is unavailable; an empty
    // text rightly has none.
    if (clusters.empty() && !text.empty())
        return codePoints(text);
    return clusters;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Rethrowing is the way to look inside an `exception_ptr`; it must not be null here, and the one
// caller checks that first.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

std::size_t EditProfileModel::characterCount(std::string_view text) {
    // An absent count, unlike a count of zero, selects the code point fallback, the same measure
    // `limited` uses in that case.
    if (auto count = platform::foundation::graphemeClusterCount(text))
        return static_cast<std::size_t>(*count);
    return codePoints(text).size();
}

std::string EditProfileModel::limited(std::string_view text, std::size_t limit) {
    const auto all = characters(text);
    // A text within the limit is returned as it came; a longer one is rebuilt from whole clusters,
    // so an emoji made of several code points is never split.
    if (all.size() <= limit)
        return std::string(text);
    std::string kept;
    for (std::size_t i = 0; i < limit; ++i)
        kept += all[i];
    return kept;
}

std::string EditProfileModel::counterText(std::string_view text, std::size_t limit) {
    return std::to_string(characterCount(text)) + "/" + std::to_string(limit);
}

std::string EditProfileModel::normalizeWebsite(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    std::string trimmed(text);
    if (trimmed.empty())
        return {};
    if (startsWith(trimmed, "https://"))
        return trimmed;
    if (startsWith(trimmed, "http://")) {
        std::string result;
        for (std::size_t at = 0;;) {
            const auto next = trimmed.find("http://", at);
            if (next == std::string::npos) {
                result += trimmed.substr(at);
                break;
            }
            result += trimmed.substr(at, next - at) + "https://";
            at = next + 7;
        }
        return result;
    }
    if (startsWith(trimmed, "://"))
        return "https" + trimmed;
    if (trimmed.find("://") != std::string::npos)
        return trimmed;
    return "https://" + trimmed;
}

void EditProfileModel::open(const std::optional<UserProfileRecord>& profile,
                            const std::optional<graphics::Image>& avatar) {
    if (profile) {
        displayName_.set(profile->displayName().value_or(""));
        bio_.set(profile->bio().value_or(""));
        website_.set(profile->website().value_or(""));
        isPublic_.set(profile->isPublic());
        // Clears what an earlier, cancelled session left behind; a flag still set would make the
        // next save delete the avatar.
        avatarCleared_.set(false);
        avatarImage_.set(avatar);
        avatarProblem_.set({});
    }
    // Set last, so the sheet opens on fields that are already filled.
    isEditingProfile_.set(true);
}

void EditProfileModel::removeAvatar() {
    // Both changes are needed: without the flag, a save would see no picture and leave the stored
    // avatar alone.
    avatarImage_.set(std::nullopt);
    avatarCleared_.set(true);
}

void EditProfileModel::pickAvatarImage(platform::ui::Window* window) {
    platform::ui::OpenPanelRequest request;
    request.message = localized("Select an image for your avatar");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    request.allowedExtensions = {"png", "jpg", "jpeg", "heic", "heif", "webp"};
    request.allowedContentTypes = {"public.png", "public.jpeg", "public.heic", "org.webmproject.webp"};
    // The panel answers later on the main thread; the model may be gone by then.
    std::weak_ptr<EditProfileModel> weak = weak_from_this();
    platform::ui::dialogPresenter().runOpenPanel(request, window, [weak](std::vector<std::filesystem::path> paths) {
        auto self = weak.lock();
        if (self && !paths.empty())
            self->takeAvatarFile(paths.front());
    });
}

bool EditProfileModel::takeAvatarFile(const std::filesystem::path& file) {
    // Each refusal sets only the message and answers false, so the current picture and a pending
    // removal stay as they were.
    auto refuse = [this](const char* key) {
        avatarProblem_.set(localized(key));
        return false;
    };
    std::error_code error;
    // The overload with an error code reports a missing or unreadable file without throwing.
    const auto bytes = std::filesystem::file_size(file, error);
    if (error)
        return refuse("The picture could not be read.");
    // The limit itself still passes: 33,554,432 bytes are taken, one more is refused.
    if (bytes > kAvatarFileLimit)
        return refuse("The picture is too large (at most 32 MB).");
    const auto source = graphics::ImageSource::fromFile(file.string());
    const auto properties = source.properties();
    if (!source.isValid() || !properties)
        return refuse("The file is not a picture this app can read (PNG, JPEG, HEIC or WebP).");
    switch (*source.format()) {
    case graphics::ImageFormat::png:
    case graphics::ImageFormat::jpeg:
    case graphics::ImageFormat::heic:
    case graphics::ImageFormat::heif:
    case graphics::ImageFormat::webp:
        break;
    default:
        return refuse("The file is not a picture this app can read (PNG, JPEG, HEIC or WebP).");
    }
    // Widened before multiplying, because the sides aren't checked yet and their product could
    // overflow an `int`.
    const std::int64_t pixels = std::int64_t(properties->pixelWidth) * properties->pixelHeight;
    // Both limits matter: 20000 by 5000 is exactly 100,000,000 pixels and passes, while 10001 by
    // 10000 has allowed sides but too many pixels. These are the sizes the file states, so the
    // test comes before any decoding.
    if (properties->pixelWidth <= 0 || properties->pixelHeight <= 0 || properties->pixelWidth > kAvatarSideLimit ||
        properties->pixelHeight > kAvatarSideLimit || pixels > kAvatarPixelLimit)
        return refuse("The picture has too many pixels.");
    graphics::DecodeOptions options;
    options.maxPixelSize = kAvatarDecodeSide;
    std::optional<graphics::Image> image;
    try {
        image = graphics::decodeImage(source, options);
    } catch (const std::exception&) {
        return refuse("The picture is damaged and could not be opened.");
    }
    avatarImage_.set(std::move(image));
    // The new picture replaces a pending removal, which the save would otherwise put first.
    avatarCleared_.set(false);
    // Drops the message of an earlier refused file.
    avatarProblem_.set({});
    return true;
}

void EditProfileModel::saveProfile(std::shared_ptr<ProfileManager> manager, std::function<void()> reload) {
    if (isSavingProfile_.get() || !manager)
        return;
    // Set before the task is spawned, so a second press is turned away even if the task hasn't
    // started yet.
    isSavingProfile_.set(true);
    // The task holds the model and the manager: closing the sheet does not stop a save.
    auto task = [](std::shared_ptr<EditProfileModel> self, std::shared_ptr<ProfileManager> manager,
                   std::function<void()> reload) -> platform::core::Task<void> {
        co_await self->performProfileSave(*manager, std::move(reload));
    };
    platform::core::spawn(platform::core::MainExecutor::shared(),
                          task(shared_from_this(), std::move(manager), std::move(reload)));
}

platform::core::Task<void> EditProfileModel::performProfileSave(ProfileManager& manager, std::function<void()> reload) {
    // Repeats what `saveProfile` did, for callers that await this task directly.
    isSavingProfile_.set(true);
    std::exception_ptr failure;
    try {
        // Each value is read when its step starts: the fields stay editable during a save.
        co_await manager.setDisplayName(displayName_.get());
        co_await manager.setBio(bio_.get());
        co_await manager.setWebsite(normalizeWebsite(website_.get()));
        // The cleared flag goes first; with neither a flag nor a picture, no avatar call is made.
        if (avatarCleared_.get())
            co_await manager.clearAvatar();
        else if (const auto image = avatarImage_.get())
            co_await manager.setAvatar(*image);
        co_await manager.setPublic(isPublic_.get());
    } catch (...) {
        failure = std::current_exception();
    }
    // Steps that finished before the failure aren't undone here, and saving again starts over from
    // the name.
    if (failure) {
        std::cout << "Failed to save profile: " << describe(failure) << std::endl;
        isSavingProfile_.set(false);
        co_return;
    }
    pelwarn::Analytics::track("profile_edited");
    // The running flag is cleared on both ways out, or Save would stay blocked. `reload` comes
    // last, after the sheet is closed, and may be empty.
    isSavingProfile_.set(false);
    isEditingProfile_.set(false);
    if (reload)
        reload();
}

} // namespace marivolt
