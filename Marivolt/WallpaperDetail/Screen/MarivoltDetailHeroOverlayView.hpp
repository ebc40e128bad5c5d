#pragma once

// What a page of the wallpaper detail pager shows over its media: at the bottom of the hero the
// title, the editorial text and details, the facts (resolution, file size, duration) with the
// author chip, and the actions (customise for scenes, the credit link, the heart for the others,
// and the download-and-play button).
//
// When it comes on screen the overlay fetches the record again from the public database and shows
// the fresh copy once it arrives (so texts, facts, link and version follow the latest published
// record), and loads the author's public profile and avatar for the chip. Both are tasks bound to
// the overlay, keyed by the page's record name; a cancelled task changes nothing. Main thread only.

#include "Marivolt/WallpaperDetail/FavoriteToggle.hpp"
#include "Marivolt/WallpaperDetail/SceneCustomizeButton.hpp"
#include "Marivolt/WallpaperDetail/Screen/DownloadMarivoltButton.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/Image.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class Router;

struct MarivoltDetailHeroOverlayView : platform::declarative::View<MarivoltDetailHeroOverlayView> {
    enum class AuthorLoadState { loading, loaded, unavailable };

    // What the overlay reads and calls; `shared()` takes the application's.
    struct Services {
        std::function<platform::core::Task<UserProfileRecord>(platform::cloud::Reference)> fetchProfile;
        std::function<std::optional<platform::graphics::Image>(const UserProfileRecord&)> avatarImage;
        std::function<platform::core::Task<platform::cloud::RecordPtr>(platform::cloud::RecordID)> fetchRecord;
        // Wraps a fetched record: none for what this machine does not show.
        std::function<std::optional<MarivoltRecord>(const platform::cloud::RecordPtr&)> makeSupported;
        std::shared_ptr<Router> router;
        std::function<void(const std::string&)> trackPageView;
        std::function<bool(const platform::foundation::URL&)> openURL;
        std::function<std::optional<FavoriteServices>()> favorites;
        std::function<std::optional<SceneCustomizeButton::Services>()> sceneCustomize;
        DownloadButtonModel::Services download;
        static Services shared();
    };

    MarivoltRecord marivolt;
    Services services;
    platform::declarative::State<std::optional<MarivoltRecord>> freshMarivolt{std::nullopt, "freshMarivolt"};
    platform::declarative::State<std::optional<UserProfileRecord>> authorProfile{std::nullopt, "authorProfile"};
    platform::declarative::State<std::shared_ptr<const platform::graphics::Image>> authorAvatar{nullptr,
                                                                                                "authorAvatar"};
    platform::declarative::State<AuthorLoadState> authorLoadState{AuthorLoadState::loading, "authorLoadState"};

    explicit MarivoltDetailHeroOverlayView(MarivoltRecord record, Services s = Services::shared())
        : marivolt(std::move(record)), services(std::move(s)) {}

    // ---- Derived values (of the displayed record) ----
    const MarivoltRecord& displayedMarivolt() const { return freshMarivolt->has_value() ? **freshMarivolt : marivolt; }
    static std::optional<std::string> editorialText(const MarivoltRecord& record);
    static std::string detailsText(const MarivoltRecord& record);
    // The facts in the current locale: resolution, file size and duration, each when known.
    static std::vector<std::string> specs(const MarivoltRecord& record);
    static std::vector<std::string> specs(const MarivoltRecord& record, const std::string& localeIdentifier);
    static std::optional<platform::foundation::URL> linkDestination(const MarivoltRecord& record);
    // The chip's name: the public profile's display name when it has one, else "Marivolt User".
    static std::string authorName(const UserProfileRecord& profile);
    // Whether the chip shows the author's own picture (public profile with an avatar) rather
    // than the placeholder.
    static bool showsAuthorAvatar(const UserProfileRecord& profile, bool hasAvatar);
    // The application bundle's "avatar-small" picture; null when the bundle has none.
    static std::shared_ptr<const platform::graphics::Image> placeholderAvatar();

    // ---- Actions and tasks ----
    void openLink() const;
    void showAuthorProfile(const UserProfileRecord& profile) const;
    platform::core::Task<void> loadAuthor() const;
    platform::core::Task<void> loadFreshMarivolt() const;

    platform::declarative::AnyView authorChip() const;
    platform::declarative::AnyView body() const;
    bool operator==(const MarivoltDetailHeroOverlayView& other) const {
        return marivolt.record() == other.marivolt.record();
    }
};

// The round glass buttons of the detail screen (the heart, the customise and link buttons) and the
// prominent one of its download button: the glass look from system 26 on, bordered before.
struct DetailGlassButtonStyle {
    bool prominent = false;
    platform::declarative::AnyView makeBody(const platform::declarative::ButtonStyleConfiguration& configuration) const;
};

} // namespace marivolt
