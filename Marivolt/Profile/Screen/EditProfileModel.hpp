#pragma once

#include "MarivoltKit/Records/UserProfileRecord.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {
class Window;
}

namespace marivolt {

class ProfileManager;

// The own profile's edit sheet: copies of the display name, biography, website, avatar and
// visibility, edited until Save sends each of them to the profile manager, one mutation after
// another. The limits count user-perceived characters (grapheme clusters), and every value
// written is cut to its first N, pasted text included.
//
// Main executor only.
class EditProfileModel : public platform::reactive::ObservableObject,
                         public std::enable_shared_from_this<EditProfileModel> {
public:
    static constexpr std::size_t kDisplayNameLimit = 16;
    static constexpr std::size_t kBioLimit = 48;
    // A picked avatar file larger than this, or with more pixels than below, is refused before
    // it is decoded; what is decoded is scaled to at most kAvatarDecodeSide on its longer side.
    static constexpr std::uintmax_t kAvatarFileLimit = 32u << 20;
    static constexpr std::int64_t kAvatarPixelLimit = 100'000'000;
    static constexpr int kAvatarSideLimit = 20000;
    static constexpr int kAvatarDecodeSide = 2048;

    // User-perceived characters of `text`.
    static std::size_t characterCount(std::string_view text);
    // The first `limit` user-perceived characters of `text` (all of it when shorter).
    static std::string limited(std::string_view text, std::size_t limit);
    // "n/limit".
    static std::string counterText(std::string_view text, std::size_t limit);
    // The website as stored: trimmed; empty stays empty; "https://" kept; "http://" made
    // "https://"; a bare "://" given "https"; another scheme kept; else "https://" put before.
    // The prefix tests are case-sensitive.
    static std::string normalizeWebsite(std::string_view text);

    // Copies the profile on screen into the edit fields and opens the sheet; without a profile
    // the fields keep their values.
    void open(const std::optional<UserProfileRecord>& profile, const std::optional<platform::graphics::Image>& avatar);
    void cancel() { isEditingProfile_.set(false); }

    bool isEditingProfile() const { return isEditingProfile_.get(); }
    bool isSavingProfile() const { return isSavingProfile_.get(); }
    std::string displayName() const { return displayName_.get(); }
    std::string bio() const { return bio_.get(); }
    std::string website() const { return website_.get(); }
    std::optional<platform::graphics::Image> avatarImage() const { return avatarImage_.get(); }
    bool avatarCleared() const { return avatarCleared_.get(); }
    bool isPublic() const { return isPublic_.get(); }
    // Why the last picked file was not taken, or empty.
    std::string avatarProblem() const { return avatarProblem_.get(); }

    void setDisplayName(std::string_view text) { displayName_.set(limited(text, kDisplayNameLimit)); }
    void setBio(std::string_view text) { bio_.set(limited(text, kBioLimit)); }
    void setWebsite(std::string text) { website_.set(std::move(text)); }
    // The Return key in the website field.
    void submitWebsite() { website_.set(normalizeWebsite(website_.get())); }
    void setPublic(bool value) { isPublic_.set(value); }
    // The clear button over the preview.
    void removeAvatar();

    // Runs the open panel for one picture; a confirmed file is taken as `takeAvatarFile` does,
    // a cancelled panel changes nothing.
    void pickAvatarImage(platform::ui::Window* window = nullptr);
    // Reads and decodes the file within the limits above. A picture replaces the preview (and
    // undoes a removal); a file that is too large or does not decode leaves the preview as it
    // was and sets `avatarProblem`. Answers whether the picture was taken.
    bool takeAvatarFile(const std::filesystem::path& file);

    // Save: marks the save as running and starts `performProfileSave` on the main executor; a
    // second press while one runs does nothing.
    void saveProfile(std::shared_ptr<ProfileManager> manager, std::function<void()> reload);
    // The ordered save: name, biography, website (normalised), the avatar (cleared, sent, or
    // nothing), visibility; then "profile_edited", the sheet closed and `reload`. A failing step
    // stops the rest, writes "Failed to save profile: " and the description to the standard
    // output and leaves the sheet open with the edits.
    platform::core::Task<void> performProfileSave(ProfileManager& manager, std::function<void()> reload);

private:
    platform::reactive::Published<bool> isEditingProfile_{*this, false};
    platform::reactive::Published<bool> isSavingProfile_{*this, false};
    platform::reactive::Published<std::string> displayName_{*this, {}};
    platform::reactive::Published<std::string> bio_{*this, {}};
    platform::reactive::Published<std::string> website_{*this, {}};
    platform::reactive::Published<std::optional<platform::graphics::Image>> avatarImage_{*this, std::nullopt};
    platform::reactive::Published<bool> avatarCleared_{*this, false};
    platform::reactive::Published<bool> isPublic_{*this, true};
    platform::reactive::Published<std::string> avatarProblem_{*this, {}};
};

} // namespace marivolt
