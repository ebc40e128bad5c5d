// The onboarding view kit mounted in an offscreen window: the slide on the manual clock, the last
// page's button, disabled buttons and rebuilds by the caller, button titles, the current-page
// environment, the artwork's video and its fallbacks, the overlay presenter, and pictures of the
// four page kinds and the page indicator against small golden PNGs.

#include "PelwarnProduct/tests/OnboardingSupport.hpp"

#include "PelwarnProduct/Onboarding/OnboardingOverlay.hpp"
#include "PelwarnProduct/Onboarding/VideoPlayerView.hpp"
#include "PelwarnProduct/Resources/ResourceBundle.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Accessibility.hpp"

#include <chrono>
#include <cmath>

namespace pelwarn::test {
namespace {

using namespace std::chrono_literals;
using namespace platform::declarative;

// Every page kind but the welcome page puts its button at the bottom: its middle is here.
constexpr Point kButton{240, 540 - 40 - 22};

// Walks the tree depth first, a view before its children. A view with no accessibility element or
// an empty label adds nothing itself, but its subviews are still visited. Position plays no part,
// so labels of pages standing outside the visible frame are collected too.
std::vector<std::string> texts(ui::View& root) {
    std::vector<std::string> out;
    if (auto* element = ui::accessibilityElement(root); element && !element->label.empty())
        out.push_back(element->label);
    for (auto& child : root.subviews()) {
        for (auto& t : texts(*child))
            out.push_back(t);
    }
    return out;
}
// Matches a whole label, not a part of one. A true result means that the label is in the tree, not
// that it is within the visible frame.
bool shows(ui::View& root, const std::string& text) {
    auto all = texts(root);
    return std::find(all.begin(), all.end(), text) != all.end();
}

// The count lives behind a shared pointer because the action is copied into the view. Each copy of
// the closure holds the same integer, so the test reads the presses through its own Counter, and
// the integer lives as long as any closure does.
struct Counter {
    std::shared_ptr<int> count = std::make_shared<int>(0);
    std::function<void()> action() const {
        return [c = count] { ++*c; };
    }
};

// With the defaults the step has no title of its own, an enabled button and no message. The
// closure copies the probe's name and the shared map, so it can run on later updates after this
// function has returned.
OnboardingStep contentStep(const std::string& probe, const std::shared_ptr<std::map<std::string, bool>>& seen,
                           std::optional<std::string> title = std::nullopt, bool enabled = true,
                           std::optional<std::string> message = std::nullopt, bool reserves = false) {
    return OnboardingStep::content(
        OnboardingCustomContentStep(std::move(title), enabled, std::move(message), reserves, [=] {
            // The empty braces initialise Probe's base class, which comes first in the aggregate.
            // The name and the map follow.
            return AnyView(Probe{{}, probe, seen});
        }));
}

// Unlike contentStep, this step always carries its own button title, "Use it", so tests can tell
// its button from one that falls back to "Next".
OnboardingStep customStep(const std::string& probe, const std::shared_ptr<std::map<std::string, bool>>& seen,
                          bool enabled, std::optional<std::string> message) {
    return OnboardingStep::custom(OnboardingCustomStep("Pick a style", std::string("Appearance"),
                                                       "Choose one.", std::string("Use it"), enabled,
                                                       std::move(message), [=] {
                                                           return AnyView(Probe{{}, probe, seen});
                                                       }));
}

// With the default `done` the completion callback is an empty function, so tests that use it stay
// clear of pressing the last page's button.
AnyView onboarding(std::vector<OnboardingStep> steps, std::function<void()> done = {},
                   OnboardingViewConfiguration configuration = OnboardingViewConfiguration::standard()) {
    return OnboardingView("Marivolt", nullptr, std::move(steps), std::move(done), std::nullopt,
                          configuration);
}

// Expected positions come from the 480 point width and the 40 point probe: (480 - 40) / 2 = 220
// when its page is current, and one page width more or less for each page to either side.
TEST(OnboardingView, NextSlidesTheStripByThePageWidthOverThePageDuration) {
    auto seen = std::make_shared<std::map<std::string, bool>>();
    MountedOnboarding m(
        onboarding({contentStep("p0", seen), contentStep("p1", seen), contentStep("p2", seen)}));
    // Each probe is centred on its page: page 1's starts one page width to the right.
    ASSERT_EQ(m.originOf("p0")->x, 220);
    ASSERT_EQ(m.originOf("p1")->x, 700);
    // The click updates the view but leaves the manual clock alone, so the slide has started and
    // not yet moved when the first sample is taken.
    m.click(kButton);
    std::vector<double> xs;
    for (int frame = 0; frame <= 8; ++frame) {
        // The sample is taken before the clock moves. Nine samples therefore cover 0 to 300 ms in
        // steps of 37.5 ms: xs[4] is at 150 ms, half way from 700 to 220, which is 460, and xs[8]
        // is at the end of the slide.
        xs.push_back(m.originOf("p1")->x);
        m.clock.advance(37500us); // 8 frames over the 0.3 s slide
    }
    EXPECT_EQ(xs.front(), 700);
    EXPECT_NEAR(xs[4], 460, 2) << "ease in and out: half way at half the time";
    EXPECT_NEAR(xs.back(), 220, 1e-6);
    // Each step must move strictly left, so a stall, a jump back or an overshoot that returns
    // would fail here even if the end points were right.
    for (std::size_t i = 1; i < xs.size(); ++i)
        EXPECT_LT(xs[i], xs[i - 1]) << "frame " << i;
    // Ease in: the first frame moves less than the middle one.
    EXPECT_LT(xs[0] - xs[1], xs[3] - xs[4]);
    // The whole strip has moved by 480: page 0 goes from 220 to -260, and page 2 from 1180 to 700.
    EXPECT_EQ(m.originOf("p0")->x, -260);
    EXPECT_NEAR(m.originOf("p2")->x, 700, 1e-6);
}

TEST(OnboardingView, TheLastPagesButtonCompletesOnEveryPressWithoutMoving) {
    auto seen = std::make_shared<std::map<std::string, bool>>();
    Counter done;
    // Both steps have their own title, so the test can tell whether the last page uses its own or
    // the completion title.
    MountedOnboarding m(onboarding({contentStep("p0", seen, "Go on"), contentStep("p1", seen, "Never shown")},
                                   done.action()));
    EXPECT_TRUE(shows(*m.hosting, "Go on"));
    m.click(kButton);
    // 400 ms is longer than the 0.3 s slide, so the strip is at rest before the next check or
    // press.
    m.clock.advance(400ms);
    EXPECT_EQ(*done.count, 0);
    // The last page shows the completion title, not its own primary title.
    EXPECT_TRUE(shows(*m.hosting, "Get Started"));
    EXPECT_FALSE(shows(*m.hosting, "Never shown"));
    // Two presses with no clock time between them must both count. The callback does not take the
    // view away here, so the page stays and can be pressed again.
    m.click(kButton);
    m.click(kButton);
    m.clock.advance(400ms);
    EXPECT_EQ(*done.count, 2);
    EXPECT_EQ(m.originOf("p1")->x, 220) << "still on the last page";
}

// With a single step the first page is also the last: its button shows the completion title in
// place of "Go on", and the first press completes.
TEST(OnboardingView, OneStepIsTheLastPageAndHasNoIndicator) {
    auto seen = std::make_shared<std::map<std::string, bool>>();
    Counter done;
    auto configuration = OnboardingViewConfiguration::standard();
    // The indicator is asked for explicitly, so its absence below comes from there being one step
    // and not from the configuration.
    configuration.showsPageIndicator = true;
    MountedOnboarding m(onboarding({contentStep("p0", seen, "Go on")}, done.action(), configuration));
    EXPECT_TRUE(shows(*m.hosting, "Get Started"));
    m.click(kButton);
    EXPECT_EQ(*done.count, 1);
    // Nothing drawn in the indicator's row at the bottom.
    auto bottom = m.picture().cropped({400, 1030, 160, 30});
    // Alpha is tested rather than colour because the picture is transparent where no view has
    // drawn. The crop is in pixels at 2 per point, so it covers x 200 to 280 and y 515 to 530 in
    // points, centred on the 480 point width.
    for (int y = 0; y < bottom.height(); ++y)
        for (int x = 0; x < bottom.width(); ++x)
            ASSERT_EQ(bottom.pixel(x, y).a, 0) << x << ", " << y;
}

TEST(OnboardingView, ADisabledButtonIgnoresPressesUntilTheCallerEnablesIt) {
    auto seen = std::make_shared<std::map<std::string, bool>>();
    // Builds the same three steps each time and varies only the middle one's enabled flag, so that
    // any change after the rebuild comes from that flag.
    auto steps = [&](bool enabled) {
        return onboarding({contentStep("p0", seen),
                           customStep("p1", seen, enabled, std::string("Choose one to go on")),
                           contentStep("p2", seen)});
    };
    MountedOnboarding m(steps(false));
    m.click(kButton); // page 0 -> 1
    m.clock.advance(400ms);
    // Fatal on purpose: if the first click had not reached page 1, the checks on the disabled
    // button would say nothing.
    ASSERT_EQ(m.originOf("p1")->x, 220);
    EXPECT_TRUE(shows(*m.hosting, "Choose one to go on"));
    EXPECT_TRUE(shows(*m.hosting, "Use it"));
    m.click(kButton);
    m.clock.advance(400ms);
    EXPECT_EQ(m.originOf("p1")->x, 220) << "a disabled button does not advance";

    m.rebuild(steps(true)); // the view's page survives the new value
    EXPECT_EQ(m.originOf("p1")->x, 220);
    // The caller still passes the message in the enabled step. It is the enabled button that keeps
    // it from being shown.
    EXPECT_FALSE(shows(*m.hosting, "Choose one to go on"));
    m.click(kButton);
    m.clock.advance(400ms);
    EXPECT_EQ(m.originOf("p2")->x, 220);
}

// No click is needed to read the four titles. All pages are mounted side by side in the strip, and
// texts() also finds those outside the frame.
TEST(OnboardingView, EveryPageButTheLastShowsItsPrimaryTitleOrNext) {
    auto seen = std::make_shared<std::map<std::string, bool>>();
    MountedOnboarding m(
        onboarding({contentStep("p0", seen, "Continue"), contentStep("p1", seen),
                    customStep("p2", seen, true, std::nullopt), contentStep("p3", seen, "Finish here")}));
    auto all = texts(*m.hosting);
    for (const char* title : {"Continue", "Next", "Use it", "Get Started"})
        EXPECT_NE(std::find(all.begin(), all.end(), title), all.end()) << title;
    // "Finish here" is the title the last step was given. It must give way to the completion title
    // on that page.
    EXPECT_EQ(std::find(all.begin(), all.end(), "Finish here"), all.end());
}

TEST(OnboardingView, ARebuildWithFewerStepsThanTheCurrentPageShowsNoPage) {
    auto seen = std::make_shared<std::map<std::string, bool>>();
    MountedOnboarding m(
        onboarding({contentStep("p0", seen), contentStep("p1", seen), contentStep("p2", seen)}));
    // Two presses, each followed by enough clock time for its slide, bring page 2 to the middle
    // before the steps are cut to two.
    m.click(kButton);
    m.clock.advance(400ms);
    m.click(kButton);
    m.clock.advance(400ms);
    ASSERT_EQ(m.originOf("p2")->x, 220);
    // The view keeps its page index of 2 although only indexes 0 and 1 remain. The strip stays two
    // page widths to the left, which puts p1 at 700 - 960 = -260.
    m.rebuild(onboarding({contentStep("p0", seen), contentStep("p1", seen)}));
    m.clock.advance(400ms);
    EXPECT_FALSE(m.originOf("p2"));
    // The probe's right edge is its origin plus its width of 40, here -220, so no part of it
    // reaches into the frame.
    EXPECT_LT(m.originOf("p1")->x + 40, 0) << "the strip stands past its last page";
    // Nothing at all is drawn inside the view's frame.
    auto picture = m.picture();
    int drawn = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            drawn += picture.pixel(x, y).a != 0;
    EXPECT_EQ(drawn, 0);
}

TEST(OnboardingView, ExactlyTheCurrentPageSeesItselfCurrent) {
    auto seen = std::make_shared<std::map<std::string, bool>>();
    MountedOnboarding m(onboarding(
        {contentStep("p0", seen), customStep("p1", seen, true, std::nullopt), contentStep("p2", seen)}));
    using Seen = std::map<std::string, bool>;
    // The whole map is compared, so this also proves that all three probes were built and handed
    // an environment, including those on pages not yet reached.
    EXPECT_EQ(*seen, (Seen{{"p0", true}, {"p1", false}, {"p2", false}}));
    m.click(kButton);
    // Checked before the clock moves: the flag changes with the press, at the start of the slide
    // and not at its end. The old page loses it in the same update, so there are never two current
    // pages in these checks.
    EXPECT_EQ(*seen, (Seen{{"p0", false}, {"p1", true}, {"p2", false}}));
    m.clock.advance(400ms);
    m.click(kButton);
    EXPECT_EQ(*seen, (Seen{{"p0", false}, {"p1", false}, {"p2", true}}));
    // Outside an onboarding the value reads true.
    auto outside = std::make_shared<std::map<std::string, bool>>();
    MountedOnboarding plain(AnyView(Probe{{}, "alone", outside}));
    EXPECT_EQ(*outside, (Seen{{"alone", true}}));
}

// The artwork page: a video of the main bundle wins over the caller's view, which wins over the
// gradient; the video loops and its view stops its player when the page goes.
class OnboardingArtwork : public ::testing::Test {
protected:
    // Builds a small app bundle in a temporary folder and encodes a one second clip of ffmpeg's
    // test pattern into it, ten frames of 160 x 90. The steps are ordered: the clip must exist
    // before the folder becomes the main bundle. GoogleTest runs TearDown even when SetUp skips.
    void SetUp() override {
        platform::foundation::Process::Configuration make;
        make.executable = "/usr/bin/ffmpeg";
        if (!std::filesystem::exists(make.executable))
            GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
        app = folder.path() / "Gallery.app";
        std::filesystem::create_directories(app / "Contents/MacOS");
        std::filesystem::create_directories(app / "Contents/Resources");
        make.arguments = {"-v",
                          "error",
                          "-f",
                          "lavfi",
                          "-i",
                          "testsrc=size=160x90:rate=10",
                          "-t",
                          "1",
                          "-pix_fmt",
                          "yuv420p",
                          "-c:v",
                          "libx264",
                          (app / "Contents/Resources/intro.mp4").string()};
        auto result = platform::foundation::Process::run(make);
        ASSERT_TRUE(result.termination.succeeded()) << result.error;
        (void)
            resourceBundle(); // the library's bundle is found beside the tests, before the main bundle moves
        Bundle::setMainBundlePathForTesting(app);
    }
    // The main bundle path is shared by the whole process, so it is put back after each test.
    // Otherwise later tests would look up resources in a folder that has been deleted.
    void TearDown() override { Bundle::setMainBundlePathForTesting(std::nullopt); }

    // The two forms differ in what stands behind the video. With artwork the step carries the
    // caller's probe and the path is set on the finished value. Without it the step has a symbol
    // name instead and takes the path in its constructor, and `seen` is not used.
    static OnboardingStep highlight(std::optional<std::string> video, bool withArtwork,
                                    const std::shared_ptr<std::map<std::string, bool>>& seen) {
        if (withArtwork) {
            OnboardingHighlight h("Title", "Subtitle", "Body", {Color::blue(), Color::purple()}, std::nullopt,
                                  [=] {
                                      return AnyView(Probe{{}, "artwork", seen});
                                  });
            h.videoPath = std::move(video);
            return OnboardingStep::highlight(std::move(h));
        }
        return OnboardingStep::highlight(
            OnboardingHighlight("Title", "Subtitle", "Body", std::string("star.fill"),
                                {Color::blue(), Color::purple()}, std::move(video)));
    }

    platform::foundation::TemporaryDirectory folder;
    std::filesystem::path app;
};

TEST_F(OnboardingArtwork, AVideoInTheBundleIsShownLoopingOverTheCallersView) {
    auto seen = std::make_shared<std::map<std::string, bool>>();
    auto m = std::make_unique<MountedOnboarding>(onboarding({highlight("intro.mp4", true, seen)}));
    auto* video = findViewOfType<LoopingVideoLayerView>(*m->hosting);
    ASSERT_NE(video, nullptr);
    // The probe is missing from the tree altogether, so the caller's view is replaced and not
    // merely covered by the video.
    EXPECT_FALSE(m->originOf("artwork")) << "the caller's view is not used";
    EXPECT_EQ(video->frame().size, (Size{400, 220}));
    EXPECT_EQ(video->videoGravity(), platform::media::VideoGravity::resizeAspectFill);
    // The player is kept in a local so that its rate can still be read after the rebuild has
    // removed the page. The raw `video` pointer is not used past that point.
    auto player = video->player();
    ASSERT_TRUE(player);
    EXPECT_GT(player->rate(), 0);
    // Past its one second the item starts again from the start. The clip decodes on real
    // threads: each step of the manual clock also gives them a few real milliseconds, so a loaded
    // machine only makes the wait longer (up to 10 s of real time).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The loop ends on the second counted start or after 10 s of real time, and the check after it
    // tells the two apart. At 50 ms a step, one second of clip takes 20 steps.
    while (video->loopsStarted() < 2 && std::chrono::steady_clock::now() < deadline) {
        m->clock.advance(50ms);
        // The predicate is never true, so this runs the main executor for the full 5 ms and lets
        // work posted by the decoding threads be carried out.
        platform::core::MainExecutor::shared().runUntil([] { return false; }, 5ms);
    }
    EXPECT_GE(video->loopsStarted(), 2);
    EXPECT_GT(player->rate(), 0);
    // The position is below the clip's length of one second, so playback went back to the start
    // and did not run on past the end.
    EXPECT_LT(player->currentTime().seconds(), 1.0);

    // The page going stops the player and ends the observation.
    m->rebuild(onboarding({}));
    EXPECT_EQ(player->rate(), 0);
}

TEST_F(OnboardingArtwork, WithoutTheResourceTheCallersViewThenTheGradient) {
    auto seen = std::make_shared<std::map<std::string, bool>>();
    {
        // The inner scope destroys the first onboarding, with its window and its scoped clock,
        // before the second one is mounted.
        MountedOnboarding m(onboarding({highlight("missing.mp4", true, seen)}));
        EXPECT_EQ(findViewOfType<LoopingVideoLayerView>(*m.hosting), nullptr);
        EXPECT_TRUE(m.originOf("artwork"));
    }
    MountedOnboarding m(onboarding({highlight("missing.mp4", false, seen)}));
    EXPECT_EQ(findViewOfType<LoopingVideoLayerView>(*m.hosting), nullptr);
    EXPECT_TRUE(shows(*m.hosting, "Subtitle")) << "the gradient carries the subtitle";
}

TEST(OnboardingOverlay, TheBindingShowsAndDismissesTheContent) {
    auto presented = std::make_shared<bool>(false);
    auto seen = std::make_shared<std::map<std::string, bool>>();
    // Each call builds a fresh view around the same shared flag. Writing the flag directly tells
    // no one, so every change below is followed by a rebuild that reads the binding again.
    auto root = [&] {
        auto binding = Binding<bool>::make([presented] { return *presented; },
                                           [presented](const bool& v) { *presented = v; });
        return onboardingOverlay(AnyView(Color::white()), binding, [seen] {
            return AnyView(Probe{{}, "inside", seen});
        });
    };
    MountedOnboarding m(root(), {800, 600});
    EXPECT_EQ(findViewOfType<OverlayView>(*m.hosting), nullptr);
    *presented = true;
    m.rebuild(root());
    auto* overlay = findViewOfType<OverlayView>(*m.hosting);
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->showCloseButton());
    EXPECT_TRUE(overlay->isVisible());
    // The overlay's content sits in a hosting view of its own. It needs its own update before its
    // tree can be searched, as updating the outer one is not relied on here.
    auto hosting = std::dynamic_pointer_cast<HostingView>(overlay->content());
    ASSERT_TRUE(hosting);
    hosting->updateNow();
    EXPECT_TRUE(findView(*hosting, "inside"));
    *presented = false;
    m.rebuild(root());
    // Removal is required after two seconds on the manual clock and one more update, not directly
    // after the rebuild. A closing step that waits on the clock is therefore allowed for.
    m.clock.advance(2s);
    m.hosting->updateNow();
    EXPECT_EQ(findViewOfType<OverlayView>(*m.hosting), nullptr);
}

// Pictures at the default 480 x 540, cropped to the part each one checks.
TEST(OnboardingPictures, TheFourPageKindsAndTheIndicator) {
    auto seen = std::make_shared<std::map<std::string, bool>>();
    auto icon = std::make_shared<platform::graphics::Image>(64, 64, platform::graphics::PixelFormat::RGBA8);
    // The icon is an opaque gradient made in code, so the picture needs no image file. Both
    // varying channels stay within a byte: x * 4 reaches 252 and 255 - y * 4 goes down to 3.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            icon->setPixel(x, y, {std::uint8_t(x * 4), 90, std::uint8_t(255 - y * 4), 255});
    auto grey = [] { return AnyView(Color::gray().frame(120, 60)); };
    struct Case {
        const char* name;
        OnboardingStep step;
        Rect crop; // in points
        std::shared_ptr<const platform::graphics::Image> icon;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"welcome",
         OnboardingStep::intro({OnboardingFeature("star.fill", "Living scenes", "Animated.", Color::purple()),
                                OnboardingFeature("leaf.fill", "Light on power", "Pauses.", Color::green()),
                                OnboardingFeature("heart.fill", "Your library", "Kept.", Color::pink())}),
         {60, 20, 360, 260},
         icon});
    cases.push_back({"artwork",
                     OnboardingStep::highlight(OnboardingHighlight(
                         "Every screen", "Retina ready", "Scales to each display.", std::string("star.fill"),
                         {Color::blue(), Color::purple()}, std::nullopt, std::string("NEW"))),
                     {150, 180, 180, 200},
                     nullptr});
    cases.push_back(
        {"custom-eyebrow",
         OnboardingStep::custom(OnboardingCustomStep("Pick a style", std::string("Appearance"), "Choose one.",
                                                     std::nullopt, true, std::nullopt, grey)),
         {20, 20, 440, 240},
         nullptr});
    // The same step kind as the case before, but with an empty first string. The picture pins the
    // layout in which the second string has to stand without a title.
    cases.push_back(
        {"custom-headline",
         OnboardingStep::custom(OnboardingCustomStep("", std::string("What brings you here?"), "Choose one.",
                                                     std::nullopt, true, std::nullopt, grey)),
         {20, 20, 440, 240},
         nullptr});
    // The button is enabled, so the message is not shown, but the step asks for its space to be
    // kept. The crop covers the bottom of the page, with the button's middle at y 478, where the
    // kept space would shift the layout.
    cases.push_back({"content-reserved",
                     OnboardingStep::content(
                         OnboardingCustomContentStep(std::nullopt, true, std::string("Hidden"), true, grey)),
                     {20, 380, 440, 140},
                     nullptr});
    // Each step is mounted alone, so it is the last page as well and its button carries the
    // completion title in the pictures.
    for (auto& c : cases) {
        MountedOnboarding m(AnyView(OnboardingView("Marivolt", c.icon, {c.step}, {}, std::nullopt,
                                                   OnboardingViewConfiguration::standard())));
        // Crops are written in points and the picture has 2 pixels per point, so {60, 20, 360,
        // 260} is cut out as {120, 40, 720, 520}.
        auto picture = m.picture().cropped(
            {c.crop.origin.x * 2, c.crop.origin.y * 2, c.crop.size.width * 2, c.crop.size.height * 2});
        expectMatchesGolden(picture, std::string("onboarding-") + c.name);
    }

    auto configuration = OnboardingViewConfiguration::standard();
    configuration.showsPageIndicator = true;
    MountedOnboarding m(onboarding({contentStep("p0", seen), contentStep("p1", seen)}, {}, configuration));
    // This crop is already in pixels and is the same rectangle that the one-step test requires to
    // be empty. If the indicator moves, both places must change together.
    expectMatchesGolden(m.picture().cropped({400, 1030, 160, 30}), "onboarding-indicator");
}

} // namespace
} // namespace pelwarn::test
