// The pictures on Qt's offscreen platform at one pixel per point against small committed ones:
// the three device kinds with their rings, a picture with its Lock Screen inset and badges, a
// display not in use, the notched divider over its region, a surface card at rest and hovered,
// and the picker on each tab.
#include "DisplayFixtures.hpp"
#include "Golden.hpp"

#include "Marivolt/DisplaySettingsScreen/SurfaceCard.hpp"
#include "Marivolt/DisplaySettingsScreen/SurfaceContentPicker.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt::displaysettings::testing {
namespace {

using namespace platform::declarative;
using View = DisplayArrangementView;

class DisplayPicturesTest : public DisplayTest {
public:
    PlayerConfiguration configuration;
    DisplayPicturesTest() {
        configuration.mode = DisplayMode::individual;
        const auto thumbnails = folder.path() / "thumbs";
        configuration.individual[displayID(1)] = queueOf(1, "a", thumbnails);
        configuration.individual[displayID(2)] = queueOf(1, "b", thumbnails);
        configuration.individual[displayID(3)] = queueOf(1, "c", thumbnails);
        writePicture(thumbnails / "a0.png", 32, 20, {220, 120, 40, 255});
        writePicture(thumbnails / "b0.png", 32, 20, {40, 120, 220, 255});
        writePicture(thumbnails / "c0.png", 32, 20, {60, 170, 90, 255});
    }

    View row(std::vector<DisplayScreen> displays, std::optional<UUID> selected) {
        View v;
        v.screens = std::move(displays);
        v.configuration = configuration;
        v.lockScreenOptions = true;
        v.selected = selected;
        v.coordinateSpace = "displaysBox";
        return v;
    }
};

TEST_F(DisplayPicturesTest, DeviceKindsWithTheirRings) {
    connect(3);
    start(configuration);
    const std::vector<DisplayScreen> displays{display(1, "Built-in Display", 0, 1512, 982, true),
                                              display(2, "Studio Display", 1512, 5120, 2880),
                                              display(3, "Side", 6632, 1920, 1080)};
    for (int selected = 1; selected <= 3; ++selected) {
        const auto v = row(displays, displayID(selected));
        const auto& d = displays[std::size_t(selected - 1)];
        const auto m = View::tileMetrics(d);
        expectMatchesGolden(picture(v.tile(d), {m.labelWidth + 30, View::height(displays) + 20}, 1),
                            std::string("tile-") + toString(d.deviceKind()));
    }
}

TEST_F(DisplayPicturesTest, ALockScreenInsetWithBadgesAndADisplayNotInUse) {
    connect(2);
    start();
    configuration.surfaces.lockScreens[displayID(1)] = queueOf(1, "b", folder.path() / "thumbs");
    configuration.surfaces.slots[SlotKey{displayID(1), SlotRole::desktop}] =
        SlotSettings{false, storeStill(displayID(1), SlotRole::desktop, {200, 40, 160, 255}, 120, 80)};
    configuration.surfaces.excludedDisplays = {displayID(2)};
    auto v = row({display(1, "Side", 0), display(2, "Other", 1920)}, std::nullopt);
    v.reduceMotion = true;
    expectMatchesGolden(picture(v.screenPicture(v.screens[0], 200, 112.5), {210, 122}, 1), "picture-inset-badges");
    v.changedInSystemSettings = {displayID(2).uuidString()};
    expectMatchesGolden(picture(v.screenPicture(v.screens[1], 132, 74), {140, 80}, 1), "picture-not-in-use");
}

// Flipping a slot between Animated and Still brings the "Still" badge and takes it away again
// (the classic path, so no Lock Screen corner comes with it); the screen picture beneath stays as
// it was, so only the badge is drawn anew: the rasters made on each flip hold fewer pixels than
// the picture alone (its thumbnail file was read into a new image, drawn again, on every change).
TEST_F(DisplayPicturesTest, AFlipOfMotionDrawsOnlyTheStillBadgeAnew) {
    connect(1);
    start(configuration);
    const double width = 132, height = 74, scale = 1; // as the window paints it, so both keep the same rasters
    auto content = [&](const PlayerConfiguration& c) {
        auto v = row({display(1, "Side", 0)}, std::nullopt);
        v.configuration = c;
        v.lockScreenOptions = false;
        return AnyView(ZStack({AnyView(Color::sRGB(0.93, 0.93, 0.93)), v.screenPicture(v.screens[0], width, height)}))
            .environment<ColorSchemeKey>(ColorScheme::light);
    };
    auto still = configuration;
    still.surfaces.slots[SlotKey{displayID(1), SlotRole::desktop}] = SlotSettings{false, std::nullopt};

    auto& hosting = *show(content(configuration), {width, height});
    auto render = [&] {
        settle();
        hosting.updateNow();
        return platform::ui::Renderer::renderToImage(hosting, scale);
    };
    // Resting first: the thumbnail decoded on the pool (late on a loaded machine) and every raster
    // kept, once three renders 100 ms apart agree (3 s at most).
    auto previous = render();
    for (int step = 0, agreeing = 0; step < 30 && agreeing < 3; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto next = render();
        agreeing = samePixels(next, previous) ? agreeing + 1 : 0;
        previous = std::move(next);
    }
    const auto picturePixels = std::uint64_t(width * scale) * std::uint64_t(height * scale);
    for (int flip = 0; flip < 4; ++flip) {
        hosting.setRootView(content(flip % 2 == 0 ? still : configuration));
        platform::ui::Renderer::resetStatistics();
        auto image = render();
        const auto made = platform::ui::Renderer::statistics().rasterPixels;
        EXPECT_FALSE(samePixels(image, previous)) << "flip " << flip << ": the badge did not change the picture";
        EXPECT_LT(made, picturePixels) << "flip " << flip << ": the picture beneath its badge was drawn anew";
        previous = std::move(image);
    }
}

TEST_F(DisplayPicturesTest, TheNotchedDividerOverItsRegion) {
    AnyView box = AnyView(ZStack(Alignment::topLeading(),
                                 {AnyView(NotchedRegion(20, Notch{60, 9}).fill(Color::sRGB(0.8, 0.85, 0.95))),
                                  AnyView(NotchedDivider(60, true, "displaysBox")).padding(EdgeInsets{10.5, 0, 0, 0})}))
                      .frame(160, 50)
                      .coordinateSpace("displaysBox");
    expectMatchesGolden(picture(box, {160, 50}), "divider-region");
}

TEST_F(DisplayPicturesTest, ASurfaceCardAtRestAndHovered) {
    connect(1);
    start(configuration);
    SurfaceCard card(SurfaceID::lockScreen(displayID(1)), SurfaceName{"Lock Screen", "Lock Screen", "Lock Screen"},
                     // No thumbnail file: the picture's lazy image load cannot race the drawing.
                     Color::sRGB(0.1, 0.4, 0.95), queueOf(1, "none"), false, [] {});
    expectMatchesGolden(picture(AnyView(card), {140, 100}), "card-rest");
    send(platform::ui::Event::Type::mouseMoved, {70, 35});
    auto& hosting = static_cast<HostingView&>(*windows.back()->contentView());
    hosting.updateNow();
    settle();
    hosting.updateNow();
    expectMatchesGolden(platform::ui::Renderer::renderToImage(hosting, 2), "card-hovered");
}

TEST_F(DisplayPicturesTest, ThePickerOnEachTab) {
    connect(1);
    start(configuration);
    const std::vector<std::pair<SurfaceContentPicker::Source, std::string>> tabs{
        {SurfaceContentPicker::Source::library, "library"},
        {SurfaceContentPicker::Source::playlists, "playlists"},
        {SurfaceContentPicker::Source::favorites, "favorites"}};
    Playlist favorites = Playlist::make("Favorites", {});
    favorites.id = PlaylistManager::favoritesPlaylistID();
    playlists->persist({favorites});
    for (const auto& [source, name] : tabs) {
        SurfaceContentPicker p(SurfaceID::desktop(displayID(1)), manager->surfaceName(SurfaceID::desktop(displayID(1))),
                               [] {});
        const auto before = picture(AnyView(p), {SurfaceContentPicker::sheetWidth, SurfaceContentPicker::sheetHeight}, 0.5);
        // The tab is chosen as the user does: a click on its segment.
        const double segmentX = source == SurfaceContentPicker::Source::library     ? 120
                                : source == SurfaceContentPicker::Source::playlists ? 310
                                                                                    : 450;
        send(platform::ui::Event::Type::leftMouseDown, {segmentX, 60});
        send(platform::ui::Event::Type::leftMouseUp, {segmentX, 60});
        auto& hosting = static_cast<HostingView&>(*windows.back()->contentView());
        hosting.updateNow();
        settle();
        hosting.updateNow();
        (void)before;
        expectMatchesGolden(platform::ui::Renderer::renderToImage(hosting, 0.5), "picker-" + name);
    }
}

} // namespace
} // namespace marivolt::displaysettings::testing
