#pragma once

// The row of connected displays at the top of the display settings page: one tile per display,
// left to right in the arrangement's order, each a small device drawing with the display's name.
// The user selects a display by clicking its tile or with Left and Right Arrow; a row wider than
// its space scrolls sideways, fades at the edges that hide tiles and shows paging buttons under
// the pointer. The row reports the selected tile's centre in the owner's coordinate space, so the
// owner can point its divider's notch at it. The row never changes the selection itself: it asks
// the owner through `select`.
//
// Inside each tile the screen picture shows what the display's desktop plays (or the still image
// it rests on), dimmed and ringed while a surface card is hovered, with its badges and, in the
// corner, the Lock Screen's own picture or a badge saying it shows the same.

#include "Marivolt/DisplaySettingsScreen/DeviceOutline.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplayScreen.hpp"
#include "Platform/declarative/Declarative.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif
#include "Marivolt/Model/PlayerConfiguration.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt::displaysettings {

struct DisplayArrangementView : platform::declarative::View<DisplayArrangementView> {
    using UUID = platform::foundation::UUID;

    // The scroll view's geometry as the fades and buttons read it.
    struct ScrollPaging {
        double offset = 0;
        double contentWidth = 0;
        double viewportWidth = 0;
        bool canScrollBack() const { return offset > 1; }
        bool canScrollForward() const { return offset < contentWidth - viewportWidth - 1; }
        bool operator==(const ScrollPaging&) const = default;
    };

    // The sizes of one tile, in points.
    struct TileMetrics {
        double pictureWidth = 0;
        double pictureHeight = 0;
        double bezel = 0;
        double cornerRadius = 0;
        double labelWidth = 0;
        double labelHeight = 18;
        bool operator==(const TileMetrics&) const = default;
    };

    // Where a tile's screen picture's corner goes.
    enum class LockScreenCorner { none, sameAsDesktop, inset };

    // Everything the screen picture of one display shows, worked out from the row's fields.
    struct ScreenPicture {
        bool inUse = true;
        SurfaceID desktopSurface = SurfaceID::desktops();
        SurfaceID lockScreenSurface = SurfaceID::lockScreens();
        std::optional<std::filesystem::path> desktopStill;
        std::optional<std::filesystem::path> lockScreenStill;
        bool desktopAnimated = true;
        bool lockScreenAnimated = true;
        std::optional<PlaylistItem> desktopItem;
        std::optional<PlaylistItem> lockScreenItem;
        double desktopOpacity = 1;
        bool desktopRinged = false;
        std::optional<std::string> desktopBadge; // "Still" or "Still · Custom"
        LockScreenCorner corner = LockScreenCorner::none;
        bool compactSameBadge = false;
        double insetWidth = 0;
        double lockScreenOpacity = 1;
        bool lockScreenRinged = false;
        std::optional<std::string> lockScreenBadge;
        bool changedInSystemSettings = false;
        std::string accessibilityLabel;
        bool isSelected = false;
        bool operator==(const ScreenPicture&) const = default;
    };

    static constexpr double tileSpacing = 20;
    static constexpr double rowEndPadding = 20;
    static constexpr double fadeWidth = 32;
    static constexpr double hoverDimming = 0.35;

    std::vector<DisplayScreen> screens;
    PlayerConfiguration configuration;
    std::vector<SurfaceID> surfaces; // the section's card row; not read here
    bool lockScreenOptions = false;
    bool reduceMotion = false;
    std::set<std::string> changedInSystemSettings; // canonical upper-case UUID strings
    std::optional<UUID> selected;
    std::optional<SurfaceID> hoveredSurface;
    std::string coordinateSpace;
    std::function<void(double)> selectedMidX;
    std::function<void(const UUID&)> select;
    platform::declarative::Binding<bool> rowFocused;

    // The horizontal scroll offset (the scroll view's position; tiles are reached by display
    // UUID through its reader), the reported geometry and the pointer over the row.
    platform::declarative::State<platform::declarative::Point> scrollOffset{{}, "scrollPosition"};
    platform::declarative::State<ScrollPaging> paging{{}, "paging"};
    platform::declarative::State<bool> isHovering{false, "isHovering"};
    // The scroll view's reader, once it has been built (for scrolling to a tile).
    struct ScrollBox {
        std::optional<platform::declarative::ScrollViewProxy> proxy;
    };
    platform::declarative::State<std::shared_ptr<ScrollBox>> scroller{std::make_shared<ScrollBox>(), "scroller"};

    // ---- Layout ----
    static TileMetrics tileMetrics(const DisplayScreen& screen);
    // The row's height for these displays: the tallest device (1.1 x picture height for a laptop,
    // 1.3 x otherwise; 100 without displays) plus 46.
    static double height(const std::vector<DisplayScreen>& screens);

    // ---- Navigation ----
    struct Move {
        bool handled = false;
        std::optional<UUID> selection; // the display to select, when the selection moves
    };
    // What an arrow step does in position order: unhandled without displays; from the selected
    // display (the first when the selection is not connected) to its neighbour; at an end,
    // handled without a move.
    static Move move(const std::vector<DisplayScreen>& screens, const std::optional<UUID>& selected, int step);
    // The Left/Right Arrow handler: selects the neighbour and scrolls its tile to the centre.
    bool moveSelection(int step) const;
    // The offset a paging step of 80 % of the visible width lands on, clamped to the content.
    static double pageTarget(const ScrollPaging& paging, double direction);
    void page(double direction) const;

    // ---- Screen pictures ----
    std::vector<UUID> displayIDs() const;
    // The existing custom still image the display's desktop or Lock Screen rests on.
    std::optional<std::filesystem::path> stillImageURL(const UUID& display, bool isLockScreen) const;
    ScreenPicture screenPictureModel(const DisplayScreen& screen, double width) const;
    platform::declarative::AnyView screenPicture(const DisplayScreen& screen, double width, double height) const;
    static platform::declarative::AnyView screenPicture(const ScreenPicture& picture, double width, double height);
    // The screen view (with a laptop's notch over it) and the part under it (deck or stand).
    static std::pair<platform::declarative::AnyView, platform::declarative::AnyView>
    deviceBody(const DisplayScreen& screen, platform::declarative::AnyView screenView, double bezel, double width);
    // The Lock Screen inset's width for a picture width: max(0.36 w, 40).
    static double lockScreenInsetWidth(double pictureWidth);

    // One display's tile: a view of its own whose inputs are what it shows (`Tile`), so a change
    // that leaves a display's picture, ring and name as they were does not evaluate its tile again.
    platform::declarative::AnyView tile(const DisplayScreen& screen) const;
    platform::declarative::AnyView body() const;

    struct Tile : platform::declarative::View<Tile> {
        DisplayScreen screen;
        ScreenPicture picture;
        bool ringShown = false;
        bool reportsCentre = false; // the selected tile reports its centre in `coordinateSpace`
        std::string coordinateSpace;
        // Not compared: the row's owner hands it the same action on every evaluation (one that acts
        // on the owner's model or state), so a tile kept with an older copy does the same.
        std::function<void(const UUID&)> select;
        platform::declarative::Binding<bool> rowFocused;
        bool operator==(const Tile& other) const {
            return screen == other.screen && picture == other.picture && ringShown == other.ringShown &&
                   reportsCentre == other.reportsCentre && coordinateSpace == other.coordinateSpace &&
                   rowFocused == other.rowFocused;
        }
        platform::declarative::AnyView body() const;
    };
};

// The fades' gradient: black at t^2 (3 - 2t) opacity at nine stops, from transparent to opaque.
const platform::declarative::Gradient& edgeFadeGradient();

} // namespace marivolt::displaysettings
