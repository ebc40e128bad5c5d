#pragma once

// The menu-bar panel's content: a 340-point-wide rounded card over the current wallpaper's
// atmosphere. Its 340 x 300 page area shows one page per surface (the wallpaper's artwork fading
// out over its lower half, with the title and the wallpaper's actions at its foot) and the
// surface tiles over it; opening the queue shrinks the artwork to a small thumbnail beside the
// title and fades in the queue column (playback options and the queue list). Below are the
// transport row and the footer (open the application, the queue button, the settings menu).
//
// A new view is made at every opening; it keeps no page of its own: the page shown is always the
// model's `surface`. The texts, titles and menus are members, so they can be read without drawing.

#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::wallpaper {

struct MenuBarPanelView : platform::declarative::View<MenuBarPanelView> {
    static constexpr double width = 340;
    static constexpr double pageHeight = 300;
    static constexpr int artworkPixels = 900;
    static constexpr double detailsDelaySeconds = 0.35;
    static constexpr double detailsCardWidth = 220;

    using Quit = std::function<void(const std::string& source)>;

    // `quit` ends the agent (tracked with its source); `artwork` is the store the pictures come
    // from (the agent's shared one when null).
    MenuBarPanelView(std::shared_ptr<MenuBarPanelModel> model, std::function<void()> close, Quit quit = {},
                     std::shared_ptr<MenuBarArtwork> artwork = nullptr,
                     platform::core::Clock* clock = nullptr);

    platform::declarative::ObservedObject<MenuBarPanelModel> model;
    std::function<void()> close;
    Quit quit;
    std::shared_ptr<MenuBarArtwork> artwork;
    platform::core::Clock* clock = nullptr; // of the hover delay; the default clock when null
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;
    platform::declarative::Environment<platform::declarative::ReduceMotionKey> reduceMotion;
    platform::declarative::State<std::optional<MenuBarArtwork::Atmosphere>> atmosphere{std::nullopt,
                                                                                       "atmosphere"};
    platform::declarative::State<bool> queueOpened{false, "queueOpened"};
    platform::declarative::State<std::optional<SurfaceID>> hoveredSurface{std::nullopt, "hoveredSurface"};
    platform::declarative::State<std::optional<SurfaceID>> detailsSurface{std::nullopt, "detailsSurface"};

    platform::declarative::AnyView body() const;
    bool operator==(const MenuBarPanelView& other) const { return model == other.model; }

    // ---- Layout values ----
    // The height the surface tiles take at the top of the page area.
    static double topInset(std::size_t surfaceCount);
    double topInset() const { return topInset(model->surfaces.get().size()); }
    // Where the details card of a tile at `tile` goes in an area `areaWidth` wide.
    static platform::graphics::Point detailsCardOrigin(platform::graphics::Rect tile, double areaWidth);

    // ---- Texts ----
    std::string statusText() const;
    std::string playPauseTitle() const;
    static std::string playPauseTitle(PlaybackState state, std::size_t surfaceCount);
    std::string stopTitle() const;
    std::string repeatTitle() const;
    std::optional<std::string> queueBadgeSymbol() const;
    // The queue button's accessibility value.
    std::string queueModeText() const;
    std::string emptyQueueText() const;
    // The third line of a surface's details card ("<title>, Still" for a still one); none when
    // nothing plays there.
    static std::optional<std::string> detailsPlayingLine(const MenuBarPanelModel::Surface& surface);
    // The details card's width at its ideal size (texts on one line, the insets included).
    static double detailsCardIdealWidth(const MenuBarPanelModel::Surface& surface);

    enum class QueueListForm { placeholder, rows, emptyText };
    static QueueListForm queueListForm(bool queueOpened, bool showsQueue, bool queueIsEmpty);

    // ---- Options and menus (built from the model each time) ----
    static const std::vector<PlaybackMode>& playEachModes();
    static const std::vector<double>& speeds();
    struct OptionState {
        bool shuffleDisabled, repeatDisabled, playEachDisabled, speedDisabled;
    };
    OptionState optionState() const;
    std::vector<platform::declarative::MenuElement> wallpaperActionsItems() const;
    std::vector<platform::declarative::MenuElement> settingsItems() const;
    std::vector<platform::declarative::MenuElement> playEachItems() const;
    std::vector<platform::declarative::MenuElement> speedItems() const;

    // ---- Actions ----
    void toggleQueue() const;
    void goToSurface(const SurfaceID& surface) const;
    void skip(bool forward) const;
    void turnPage(bool forward) const;

    // ---- Sections ----
    platform::declarative::AnyView pageArea() const;
    platform::declarative::AnyView artworkLayer() const;
    platform::declarative::AnyView atmosphereBackground() const;
    platform::declarative::AnyView nowPlayingHeader(bool compact) const;
    platform::declarative::AnyView nowPlayingTitle(bool compact) const;
    platform::declarative::AnyView wallpaperActionsMenu() const;
    platform::declarative::AnyView surfaceTilesGrid() const;
    std::vector<platform::declarative::AnyView> surfaceTiles(bool named) const;
    platform::declarative::AnyView surfaceDetailsCard(const MenuBarPanelModel::Surface& surface,
                                                      platform::graphics::Rect tile, double areaWidth) const;
    platform::declarative::AnyView queuePage() const;
    platform::declarative::AnyView optionsRow() const;
    platform::declarative::AnyView queueList() const;
    std::vector<platform::declarative::AnyView> transportControls() const;
    std::vector<platform::declarative::AnyView> footer() const;

private:
    std::shared_ptr<MenuBarArtwork> store() const;
};

// The text of a key in the agent's strings table (English here: the key itself).
std::string panelText(const std::string& key);

} // namespace marivolt::wallpaper
