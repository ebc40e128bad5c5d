// The surface controls card over the real player manager, router and playlist manager: its texts
// for a single item, no queue, a queue from a missing or an existing playlist; the mode label;
// the shuffle button; "Display Settings…" for the shared desktops; the caches emptied at their
// limit; and a load cancelled by a new current item never writing into the card.
#include "SurfaceFixtures.hpp"

#include "Marivolt/PlaybackControls/SurfaceControls.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Renderer.hpp"

#include <fstream>

namespace marivolt::testing {
namespace {

using namespace platform::declarative;
namespace graphics = platform::graphics;
using namespace std::chrono_literals;

// The two picture caches are reached through static functions and outlive a card, so they are
// emptied before and after each test. Otherwise entries from one test would change the sizes
// another one counts.
class SurfaceControlsTest : public SurfaceTest {
protected:
    SurfaceControlsTest() {
        SurfaceControls::artworkCache().clear();
        SurfaceControls::atmosphereCache().clear();
    }
    ~SurfaceControlsTest() override {
        SurfaceControls::artworkCache().clear();
        SurfaceControls::atmosphereCache().clear();
    }

    // A PNG of one colour; its file URL.
    std::string picture(const std::string& name, graphics::Rgba8 colour, int side = 32) {
        // The name makes the file, and so its URL, distinct. As the caches are keyed by URL, two
        // pictures with different names take two entries even when their colours are equal.
        graphics::Image image(side, side, graphics::PixelFormat::RGBA8);
        image.fill(colour);
        const auto path = folder.path() / (name + ".png");
        const auto bytes = graphics::encodePNG(image);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller can load the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return platform::foundation::URL::fileURL(path).absoluteString();
    }

    // Runs a task on the main executor and hands back its result. The wait is limited to ten
    // seconds, and running out of time is recorded as a failure.
    template <class T> T await(platform::core::Task<T> task) {
        auto handle = platform::core::spawnOnMain(std::move(task));
        EXPECT_TRUE(handle.wait(10s));
        return handle.result();
    }
};

// The card takes its texts from the queue it is given, not from the stored one-item configuration,
// so one running manager serves for all the cases.
TEST_F(SurfaceControlsTest, TitleSubtitleAndControlsRowFollowTheQueue) {
    connect(1);
    startWithApp(individualConfiguration({{1, 1}}));
    const auto evening = makePlaylist("Evening");
    const auto surface = SurfaceID::desktop(displayID(1));
    auto ten = queueOf(10);
    // The index counts from zero, so 2 is shown as "3 of 10".
    ten.index = 2;
    auto fromMissing = ten;
    // This is merely a well-formed identifier that no playlist has; the subtitle then falls back
    // to the position without a name.
    fromMissing.sourcePlaylistId = displayID(77);
    auto fromEvening = ten;
    fromEvening.sourcePlaylistId = evening;

    struct Case {
        const char* name;
        std::optional<PlayerQueue> queue;
        std::optional<std::string> title;
        std::string subtitle;
        bool controls;
    };
    const std::vector<Case> cases = {
        {"one item", queueOf(1), "Title w0", "Single wallpaper", false},
        {"no queue", std::nullopt, std::nullopt, "Single wallpaper", false},
        {"missing playlist", fromMissing, "Title w2", "3 of 10", true},
        {"existing playlist", fromEvening, "Title w2", "Evening \u00B7 3 of 10", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SurfaceControls card(surface, k.queue);
        const auto item = card.currentItem();
        EXPECT_EQ(item ? std::optional<std::string>(item->title) : std::nullopt, k.title);
        EXPECT_EQ(card.subtitle(), k.subtitle);
        EXPECT_EQ(card.showsQueueControls(), k.controls);
        // The card as drawn: the title ("Nothing playing" without an item) and the row's buttons.
        auto hosting = show(AnyView(card), {300, 260});
        // The drawn card is checked apart from the methods above, since those could be right while
        // the view shows something else. The shuffle button stands for the whole controls row.
        bool titled = false, shuffle = false;
        for (const auto& e : all(*hosting)) {
            titled = titled || e.label == k.title.value_or("Nothing playing");
            shuffle = shuffle || e.help == "Shuffle";
        }
        EXPECT_TRUE(titled);
        EXPECT_EQ(shuffle, k.controls);
    }
}

// A card without a queue and one with a queue in its default mode both say "Once".
TEST_F(SurfaceControlsTest, TheModeLabelAbbreviatesDurationsAndSaysOnceForOneLoop) {
    connect(1);
    startWithApp(individualConfiguration({{1, 2}}));
    auto queue = queueOf(2);
    EXPECT_EQ(SurfaceControls(SurfaceID::desktops(), std::nullopt).modeLabel(), "Once");
    EXPECT_EQ(SurfaceControls(SurfaceID::desktops(), queue).modeLabel(), "Once");
    queue.playbackMode = PlaybackMode::duration(300);
    const auto label = SurfaceControls(SurfaceID::desktops(), queue).modeLabel();
    EXPECT_NE(label, "Once");
    // The exact wording is left open: 300 seconds must show a 5 and take less room than the full
    // label.
    EXPECT_NE(label.find('5'), std::string::npos) << label;
    EXPECT_LT(label.size(), PlaybackMode::duration(300).label().size()) << "abbreviated: " << label;
}

TEST_F(SurfaceControlsTest, ShuffleTogglesTheSurfacesQueue) {
    connect(1);
    auto c = individualConfiguration({{1, 3}});
    // The queue starts out shuffled, so the click has to turn shuffling off; a click that merely
    // set the flag would fail.
    c.individual[displayID(1)].isShuffled = true;
    startWithApp(c);
    const auto surface = SurfaceID::desktop(displayID(1));
    auto hosting =
        show(AnyView(SurfaceControls(surface, manager->configuration.get().queue(surface))), {300, 320});
    const platform::ui::View* button = nullptr;
    for (const auto& e : all(*hosting))
        if (e.help == "Shuffle")
            button = e.view;
    // The button's superview is used next, so a missing button must end the test here.
    ASSERT_NE(button, nullptr);
    const auto r = button->superview()->convertRectToWindow(button->frame());
    platform::ui::Event e;
    e.locationInWindow = {r.midX(), r.midY()};
    e.clickCount = 1;
    e.type = platform::ui::Event::Type::leftMouseDown;
    windows.back()->sendEvent(e);
    e.type = platform::ui::Event::Type::leftMouseUp;
    windows.back()->sendEvent(e);
    settle();
    // The result is read from the manager, because the card was built with the queue as it was
    // before the click.
    EXPECT_FALSE(manager->configuration.get().queue(surface)->isShuffled);
}

TEST_F(SurfaceControlsTest, DisplaySettingsPicksTheSurfacesDisplay) {
    connect(2);
    startWithApp(individualConfiguration({{1, 2}, {2, 2}}));
    std::vector<std::optional<UUID>> asked;
    // Empty selections are passed over, so the list holds just the displays that were asked for,
    // in order.
    auto token = router->displaySettingsSelection.publisher().sink([&](const std::optional<UUID>& d) {
        if (d)
            asked.push_back(d);
    });
    // The shared desktops belong to no single display, and display 1 is picked for them. A lock
    // screen picks its own display, here 2.
    SurfaceControls(SurfaceID::desktops(), queueOf(2)).openDisplaySettings();
    SurfaceControls(SurfaceID::lockScreen(displayID(2)), queueOf(2)).openDisplaySettings();
    EXPECT_EQ(asked, (std::vector<std::optional<UUID>>{displayID(1), displayID(2)}));
    EXPECT_TRUE(router->currentBaseRoute.get() == BrowserRoute::settings());
}

TEST_F(SurfaceControlsTest, TheEighteenthUrlEmptiesTheCacheFirst) {
    connect(1);
    startWithApp(individualConfiguration({{1, 2}}));
    // Seventeen different URLs all stay in the cache. The next new one finds it full, so it is
    // emptied and then holds that one entry: the size goes from 17 to 1, not to 18.
    for (int i = 0; i < 17; ++i)
        ASSERT_TRUE(await(SurfaceControls::loadArtwork(picture("p" + std::to_string(i), {10, 20, 30, 255}))));
    EXPECT_EQ(SurfaceControls::artworkCache().size(), 17u);
    const auto last = picture("p17", {200, 20, 30, 255});
    ASSERT_TRUE(await(SurfaceControls::loadArtwork(last)));
    ASSERT_EQ(SurfaceControls::artworkCache().size(), 1u);
    EXPECT_EQ(SurfaceControls::artworkCache().begin()->first, last);

    // The sample's pictures: 32 x 32, premultiplied, 128 bytes a row; a broken file caches nothing.
    const auto atmosphere = await(SurfaceControls::loadAtmosphere(last));
    ASSERT_TRUE(atmosphere);
    EXPECT_EQ(atmosphere->dark->width(), 32);
    // 32 pixels of 4 bytes make 128, so the rows have no padding.
    EXPECT_EQ(atmosphere->light->bytesPerRow(), 128u);
    EXPECT_EQ(atmosphere->dark->format(), graphics::PixelFormat::RGBA8Premultiplied);
    const auto broken = folder.path() / "broken.png";
    std::ofstream(broken) << "not a picture";
    const auto brokenURL = platform::foundation::URL::fileURL(broken).absoluteString();
    // The file exists but cannot be decoded. Both loads give an empty result.
    EXPECT_FALSE(await(SurfaceControls::loadArtwork(brokenURL)));
    EXPECT_FALSE(await(SurfaceControls::loadAtmosphere(brokenURL)));
    EXPECT_EQ(SurfaceControls::atmosphereCache().count(brokenURL), 0u);
}

// Both cards are shown for the same surface in one hosting view, so the second replaces the first
// while its picture is still loading.
TEST_F(SurfaceControlsTest, ALoadCancelledByANewItemNeverWrites) {
    connect(1);
    startWithApp(individualConfiguration({{1, 2}}));
    // The first item's picture decodes slowly; the second's at once.
    PlayerQueue slow = queueOf(1, "slow");
    // 3000 x 3000 is nine million pixels against 1024 for the quick picture, which keeps this
    // decode running when the card changes.
    slow.items[0].thumbnailUrl = picture("slow", {255, 0, 0, 255}, 3000);
    PlayerQueue quick = queueOf(1, "quick");
    quick.items[0].thumbnailUrl = picture("quick", {0, 0, 255, 255});
    const auto surface = SurfaceID::desktop(displayID(1));
    auto hosting = show(AnyView(SurfaceControls(surface, slow)), {300, 260});
    hosting->setRootView(AnyView(SurfaceControls(surface, quick)));
    hosting->updateNow();
    // Both decodes end; the slow one's result must not land in the card.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The cancelled load still fills the artwork cache, and that entry shows that its decode has
    // ended. Checking the card sooner could pass merely because the slow result had not arrived.
    // Settling inside the loop keeps the main executor running meanwhile.
    while (std::chrono::steady_clock::now() < deadline &&
           !(SurfaceControls::artworkCache().count(slow.items[0].thumbnailUrl) &&
             SurfaceControls::atmosphereCache().count(quick.items[0].thumbnailUrl)))
        settle();
    // A write that follows the cache entry gets a moment to be queued, and the next settle would
    // run it.
    std::this_thread::sleep_for(50ms);
    settle();
    hosting->updateNow();
    const auto image = platform::ui::Renderer::renderToImage(*hosting, 1);
    const auto p = image.pixel(150, 40);
    // Blue is the quick picture and red the slow one. The limits are well short of 255 and 0,
    // which leaves room for what the card blends with the artwork.
    EXPECT_GT(p.b, 150) << "the quick item's artwork shows";
    EXPECT_LT(p.r, 100) << "the cancelled load wrote its artwork";
}

} // namespace
} // namespace marivolt::testing
