// The onboarding's pictures against small golden PNGs (2 pixels per point, light and dark, on the
// offscreen platform): the drawn artwork, the style picker in both sizes and the collections page
// with and without its image. Then the iPhone-interest artwork: where the pointer lands on the
// fitted picture, and the movie pausing while its window is minimised and resuming where it was.
// MARIVOLT_UPDATE_GOLDEN=1 writes the pictures anew after an intended change.

#include "Marivolt/Onboarding/IPhoneInterestArtworkView.hpp"
#include "Marivolt/Onboarding/IPhoneInterestLoopingVideoView.hpp"
#include "Marivolt/Onboarding/MarivoltOnboardingArtwork.hpp"
#include "Marivolt/Onboarding/MarivoltOnboardingPages.hpp"
#include "Marivolt/Onboarding/MarivoltStylePickerView.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnProduct/Onboarding/OnboardingPageIsCurrentKey.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace marivolt::test {
namespace {

namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using Interests = std::unordered_set<MarivoltInterest>;

const std::filesystem::path kBuiltBundle = std::filesystem::path(MARIVOLT_BINARY_DIR) / "Marivolt.app";

struct MainBundle {
    explicit MainBundle(const std::filesystem::path& path) {
        pelwarn::Bundle::setMainBundlePathForTesting(path);
    }
    ~MainBundle() { pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt); }
};

// A view mounted alone in an offscreen window of its size.
struct Mounted {
    std::shared_ptr<declarative::HostingView> hosting;
    std::shared_ptr<ui::Window> window;
    Mounted(AnyView root, declarative::Size size,
            declarative::ColorScheme scheme = declarative::ColorScheme::light, bool reduceMotion = false) {
        hosting = std::make_shared<declarative::HostingView>(std::move(root));
        declarative::EnvironmentValues environment;
        environment.set<declarative::ColorSchemeKey>(scheme);
        environment.set<declarative::ReduceMotionKey>(reduceMotion);
        hosting->setEnvironment(environment);
        window = ui::Window::make({0, 0, size.width, size.height}, ui::StyleMask::borderless);
        window->setContentView(hosting);
        window->orderFront();
        hosting->setFrame({0, 0, size.width, size.height});
        settle();
    }
    ~Mounted() { window->close(); }
    // Lets pictures referenced by file decode and the view take them in.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The first drawing starts decoding the pictures referenced by file; the second has them.
    platform::graphics::Image picture() {
        (void)ui::Renderer::renderToImage(*hosting, 2);
        settle();
        return ui::Renderer::renderToImage(*hosting, 2);
    }
};

// `face` (in points) is the part of the picture the golden file keeps; none: all of it.
void expectGolden(const platform::graphics::Image& image, const std::string& name,
                  std::optional<platform::graphics::Rect> face = std::nullopt) {
    const auto kept = face ? image.cropped({face->origin.x * 2, face->origin.y * 2, face->size.width * 2,
                                            face->size.height * 2})
                           : image;
    platform::graphics::testing::expectMatchesGoldenIn(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                                           "Marivolt/Onboarding/tests/golden",
                                                       kept, name, 6, 0.004);
}

const char* schemeName(declarative::ColorScheme scheme) {
    return scheme == declarative::ColorScheme::dark ? "dark" : "light";
}

// A 64 x 64 icon: a blue square with a lighter centre.
std::shared_ptr<const platform::graphics::Image> testIcon() {
    auto icon = std::make_shared<platform::graphics::Image>(64, 64, platform::graphics::PixelFormat::RGBA8);
    icon->fill({40, 90, 220, 255});
    for (int y = 20; y < 44; ++y)
        for (int x = 20; x < 44; ++x)
            icon->setPixel(x, y, {250, 200, 60, 255});
    return icon;
}

TEST(OnboardingArtwork, TheIconAndGlowInAWideAndANarrowFrameFollowTheCurrentPage) {
    // The glow is 0.92 of a wide frame's width, and 2.2 icon sides (beyond the frame) in a narrow one.
    EXPECT_NEAR(MarivoltOnboardingWindowIconMock::iconSide({390, 195}), 167.7, 1e-9);
    EXPECT_NEAR(MarivoltOnboardingWindowIconMock::glowWidth({390, 195}), 368.94, 1e-9);
    EXPECT_NEAR(MarivoltOnboardingWindowIconMock::glowWidth({140, 200}), 2.2 * 172, 1e-9);
    EXPECT_NEAR(MarivoltOnboardingWindowIconMock::iconSide({300, 400}), 198, 1e-9);
    for (const auto scheme : {declarative::ColorScheme::light, declarative::ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme));
        for (const auto& [name, size] : {std::pair<std::string, declarative::Size>{"wide", {390, 195}},
                                         std::pair<std::string, declarative::Size>{"narrow", {140, 200}}}) {
            Mounted m(AnyView(MarivoltOnboardingWindowIconMock(testIcon())), size, scheme);
            // The left half: the picture is symmetric about its vertical axis.
            expectGolden(m.picture(), "window-icon-" + name + "-" + schemeName(scheme),
                         platform::graphics::Rect(0, 0, size.width / 2, size.height));
        }
        // Not the current page: the glow is gone, the icon stays.
        Mounted hidden(AnyView(MarivoltOnboardingWindowIconMock(testIcon()))
                           .environment<pelwarn::OnboardingPageIsCurrentKey>(false),
                       {390, 195}, scheme);
        expectGolden(hidden.picture(), std::string("window-icon-not-current-") + schemeName(scheme),
                     platform::graphics::Rect(60, 0, 135, 195));
    }
}

TEST(OnboardingArtwork, TheLockScreenReadsTenPastNineInEveryAppearance) {
    // The clock and the lock, and the shape's top-left corner with its border and shadow.
    Mounted light(AnyView(MarivoltLockScreenMock()).padding(24), {357 + 48, 238 + 48});
    const auto picture = light.picture();
    expectGolden(picture, "lock-screen-clock", platform::graphics::Rect(110, 60, 185, 150));
    expectGolden(picture, "lock-screen-corner", platform::graphics::Rect(0, 0, 80, 80));
    // It does not follow the appearance.
    Mounted dark(AnyView(MarivoltLockScreenMock()).padding(24), {357 + 48, 238 + 48},
                 declarative::ColorScheme::dark);
    const auto darkPicture = dark.picture();
    ASSERT_EQ(darkPicture.width(), picture.width());
    int differing = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            differing += !(picture.pixel(x, y) == darkPicture.pixel(x, y));
    EXPECT_EQ(differing, 0);
    EXPECT_STREQ(MarivoltLockScreenMock::clockText, "10:09");
}

TEST(StylePickerPictures, RegularRowsAreCentredAndCompactRowsRightAligned) {
    auto storage = std::make_shared<Interests>(
        Interests{MarivoltInterest::anime, MarivoltInterest::nature, MarivoltInterest::technology});
    auto binding = declarative::Binding<Interests>::make(
        [storage] { return *storage; }, [storage](const Interests& chosen) { *storage = chosen; });
    for (const auto scheme : {declarative::ColorScheme::light, declarative::ColorScheme::dark}) {
        for (const auto size :
             {MarivoltStylePickerView::Size::regular, MarivoltStylePickerView::Size::compact}) {
            const bool compact = size == MarivoltStylePickerView::Size::compact;
            AnyView picker(MarivoltStylePickerView(binding, size, !compact, compact ? 3 : 0,
                                                   MarivoltStylePickerView::defaultSelectionAnimation(),
                                                   MarivoltStylePickerView::displayOrder()));
            Mounted m(
                picker.background(AnyView(declarative::Color::system(ui::SystemColor::windowBackground))),
                {380, 175}, scheme);
            expectGolden(m.picture(), std::string("style-picker-") + (compact ? "compact-" : "regular-") +
                                          schemeName(scheme));
        }
    }
}

// The onboarding's picker over a selection held as view state, as the card's is; `seen` reads it.
struct PickerOverState : declarative::View<PickerOverState> {
    std::shared_ptr<Interests> seen;
    declarative::State<Interests> chosen{Interests{}, "chosen"};
    AnyView body() const {
        *seen = *chosen;
        return AnyView(MarivoltStylePickerView(chosen.binding(), MarivoltStylePickerView::Size::regular, true, 0,
                                               MarivoltStylePickerView::defaultSelectionAnimation(),
                                               MarivoltStylePickerView::displayOrder()))
            .background(AnyView(declarative::Color::white()));
    }
};

TEST(StylePickerPictures, TheBulkButtonsTitleFadesIntoTheOtherOne) {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped(clock);
    auto storage = std::make_shared<Interests>();
    Mounted m(AnyView(PickerOverState{{}, storage}), {380, 175});
    auto picture = [&] { return ui::Renderer::renderToImage(*m.hosting, 2); };
    // With nothing selected the only accent-coloured pixels are those of "Select all".
    const auto before = picture();
    int left = before.width(), right = -1, top = before.height(), bottom = -1;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            const auto p = before.pixel(x, y);
            if (p.b > p.r + 80) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, left) << "no bulk button title drawn";
    // The difference from `reference` within the title's rows (the chips above are left out).
    auto differs = [&](const platform::graphics::Image& a, const platform::graphics::Image& b) {
        long sum = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const auto p = a.pixel(x, y), q = b.pixel(x, y);
                sum += std::abs(int(p.r) - int(q.r)) + std::abs(int(p.g) - int(q.g)) + std::abs(int(p.b) - int(q.b));
            }
        }
        return sum;
    };
    const declarative::Point at{(left + right) / 4.0, (top + bottom) / 4.0};
    auto* hit = m.hosting->hitTest(at);
    ASSERT_NE(hit, nullptr);
    ui::Event e;
    e.clickCount = 1;
    e.locationInWindow = at;
    e.type = ui::Event::Type::leftMouseDown;
    hit->mouseDown(e);
    e.type = ui::Event::Type::leftMouseUp;
    hit->mouseUp(e);
    m.hosting->updateNow();
    ASSERT_EQ(storage->size(), MarivoltStylePickerView::displayOrder().size());
    // Half-way through the 0.18 s fade both titles show, each faintly.
    clock.advance(std::chrono::milliseconds(90));
    declarative::stepAnimations();
    const auto mid = picture();
    clock.advance(std::chrono::milliseconds(600));
    declarative::stepAnimations();
    m.hosting->updateNow();
    EXPECT_EQ(declarative::runningAnimationCount(), 0u);
    const auto after = picture();
    const long change = differs(before, after);
    ASSERT_GT(change, 0) << "the title did not change";
    EXPECT_GT(differs(mid, before), change / 5);
    EXPECT_GT(differs(mid, after), change / 5);
    // At rest it reads "Clear" alone, like a picker mounted with everything selected.
    auto all = std::make_shared<Interests>(*storage);
    auto allBinding = declarative::Binding<Interests>::make(
        [all] { return *all; }, [all](const Interests& chosen) { *all = chosen; });
    Mounted cleared(AnyView(MarivoltStylePickerView(allBinding, MarivoltStylePickerView::Size::regular, true, 0,
                                                    MarivoltStylePickerView::defaultSelectionAnimation(),
                                                    MarivoltStylePickerView::displayOrder()))
                        .background(AnyView(declarative::Color::white())),
                    {380, 175});
    const auto ref = ui::Renderer::renderToImage(*cleared.hosting, 2);
    // Every pixel as in it within a faint difference of shade; a trace of "Select all" would
    // differ by far more.
    int strayPixels = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 0; x < ref.width(); ++x) {
            const auto p = after.pixel(x, y), q = ref.pixel(x, y);
            strayPixels += std::abs(int(p.r) - int(q.r)) + std::abs(int(p.g) - int(q.g)) +
                               std::abs(int(p.b) - int(q.b)) >
                           90;
        }
    }
    EXPECT_EQ(strayPixels, 0);
}

TEST(OnboardingPagePictures, TheCollectionsPageWithItsImageAndWithout) {
    platform::foundation::TemporaryDirectory empty;
    std::filesystem::create_directories(empty.path() / "Empty.app/Contents/Resources");
    for (const auto& [name, bundle] :
         {std::pair<std::string, std::filesystem::path>{"", kBuiltBundle},
          std::pair<std::string, std::filesystem::path>{"-missing-image", empty.path() / "Empty.app"}}) {
        MainBundle main(bundle);
        for (const auto scheme : {declarative::ColorScheme::light, declarative::ColorScheme::dark}) {
            // The card's page area: 510 wide less 34 on each side, 515 high less 26 and 24.
            Mounted m(AnyView(MarivoltCollectionsOnboardingPage())
                          .padding(declarative::EdgeInsets{26, 34, 24, 34})
                          .background(AnyView(declarative::Color::system(ui::SystemColor::windowBackground))),
                      {510, 440}, scheme);
            // The artwork's left part bleeding into the padding, and the title below it.
            expectGolden(m.picture(), "collections-page" + name + "-" + schemeName(scheme),
                         platform::graphics::Rect(0, 0, 120, 330));
        }
    }
}

TEST(OnboardingPagePictures, TheTextsOfEachPageInBothAppearances) {
    MainBundle main(kBuiltBundle);
    auto storage = std::make_shared<Interests>(Interests{MarivoltInterest::cute});
    auto binding = declarative::Binding<Interests>::make(
        [storage] { return *storage; }, [storage](const Interests& chosen) { *storage = chosen; });
    struct Page {
        std::string name;
        std::function<AnyView()> make;
        platform::graphics::Rect face; // the texts, in the 510 x 515 card's page area
    };
    const Page pages[] = {
        {"welcome", [] { return AnyView(MarivoltWelcomeOnboardingPage(nullptr)); }, {40, 250, 360, 130}},
        {"styles",
         [binding] { return AnyView(MarivoltStylesOnboardingPage(binding, 3)); },
         {20, 20, 400, 130}},
        {"lock-screen", [] { return AnyView(MarivoltLockScreenOnboardingPage()); }, {20, 300, 400, 130}},
        {"iphone-interest",
         [] { return AnyView(MarivoltIPhoneInterestOnboardingPage()); },
         {20, 250, 400, 150}},
    };
    for (const auto& page : pages) {
        for (const auto scheme : {declarative::ColorScheme::light, declarative::ColorScheme::dark}) {
            SCOPED_TRACE(page.name + " " + schemeName(scheme));
            // Reduce Motion keeps the iPhone page's movie out of the picture.
            Mounted m(page.make()
                          .padding(declarative::EdgeInsets{26, 34, 24, 34})
                          .background(AnyView(declarative::Color::system(ui::SystemColor::windowBackground))),
                      {510, 465}, scheme, true);
            expectGolden(m.picture(), "page-" + page.name + "-" + schemeName(scheme), page.face);
        }
    }
}

TEST(IPhoneInterestArtwork, PointerPositionsOnTheFittedPicture) {
    struct Case {
        const char* name;
        declarative::Point at;
        declarative::Size frame;
        declarative::Point pointer;
    };
    const double margin = (500 - 250 * IPhoneInterestArtworkView::aspectRatio) / 2; // 19.23
    const Case cases[] = {
        {"top-left corner of the picture", {margin, 0}, {500, 250}, {-1, -1}},
        {"centre", {250, 125}, {500, 250}, {0, 0}},
        {"bottom-right corner", {500 - margin, 250}, {500, 250}, {1, 1}},
        {"margin beside the picture is clamped", {5, 125}, {500, 250}, {-1, 0}},
        {"beyond the frame is clamped", {900, -40}, {500, 250}, {1, -1}},
        {"a tall frame letterboxes above and below", {120, 200 - 130 / 2.0}, {240, 400}, {0, -1}},
        {"zero width", {10, 10}, {0, 250}, {0, 0}},
        {"zero height", {10, 10}, {500, 0}, {0, 0}},
    };
    EXPECT_NEAR(margin, 19.2, 0.05);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = IPhoneInterestArtworkView::normalizedPointer(c.at, c.frame);
        EXPECT_NEAR(p.x, c.pointer.x, 1e-6);
        EXPECT_NEAR(p.y, c.pointer.y, 1e-6);
    }
}

// Waits until `done` holds, running the main queue meanwhile.
template <class F> bool waitFor(F done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        platform::core::MainExecutor::shared().runUntilIdle();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

template <class V> V* findOfType(ui::View& root) {
    if (auto* v = dynamic_cast<V*>(&root))
        return v;
    for (auto& child : root.subviews())
        if (auto* found = findOfType<V>(*child))
            return found;
    return nullptr;
}

TEST(IPhoneInterestArtwork, TheMoviePausesWhileMinimisedAndResumesWhereItWas) {
    MainBundle main(kBuiltBundle);
    ASSERT_TRUE(IPhoneInterestArtworkView::videoURL()) << "the build makes iphone-interest.mov";
    Mounted m(AnyView(IPhoneInterestArtworkView()), {500, 250});
    auto* video = findOfType<IPhoneInterestLoopingVideoView>(*m.hosting);
    ASSERT_NE(video, nullptr);
    auto player = video->queuePlayer();
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->isMuted);
    ASSERT_TRUE(waitFor([&] { return player->rate() != 0 && player->currentTime().seconds() > 0.3; }, 10));

    m.window->miniaturize();
    ASSERT_TRUE(waitFor([&] { return player->rate() == 0; }, 5));
    const double paused = player->currentTime().seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_NEAR(player->currentTime().seconds(), paused, 0.05);

    m.window->deminiaturize();
    ASSERT_TRUE(waitFor([&] { return player->rate() != 0; }, 5));
    const double resumed = player->currentTime().seconds();
    EXPECT_NEAR(resumed, paused, 0.15); // from where it stopped, not from the start
    EXPECT_TRUE(waitFor([&] { return player->currentTime().seconds() > paused + 0.2; }, 5));
}

// The tilt the artwork's layers show now: degrees about the vertical axis and the horizontal one.
void collectTilt(ui::View& view, double& aboutVertical, double& aboutHorizontal) {
    const auto& t = view.layer()->transform3D();
    aboutVertical += t.rotationY * 180 / M_PI;
    aboutHorizontal += t.rotationX * 180 / M_PI;
    for (auto& child : view.subviews())
        collectTilt(*child, aboutVertical, aboutHorizontal);
}

TEST(IPhoneInterestArtwork, ThePointerTiltsTheArtworkUnlessMotionIsReduced) {
    MainBundle main(kBuiltBundle);
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped(clock);
    Mounted m(AnyView(IPhoneInterestArtworkView()), {500, 250});
    auto pointAt = [&](std::optional<declarative::Point> at) {
        ui::Event e;
        if (at) {
            e.type = ui::Event::Type::mouseMoved;
            e.locationInWindow = *at;
            m.hosting->mouseMoved(e);
        } else {
            e.type = ui::Event::Type::mouseExited;
            m.hosting->mouseExited(e);
        }
        // The pointer's spring settles well within two seconds.
        for (int i = 0; i < 40; ++i) {
            clock.advance(std::chrono::milliseconds(50));
            platform::core::MainExecutor::shared().runUntilIdle();
            m.hosting->updateNow();
        }
    };
    auto tilt = [&] {
        double vertical = 0, horizontal = 0;
        collectTilt(*m.hosting, vertical, horizontal);
        return std::pair{vertical, horizontal};
    };
    const double margin = (500 - 250 * IPhoneInterestArtworkView::aspectRatio) / 2;
    struct Case {
        const char* name;
        declarative::Point at;
        double aboutVertical, aboutHorizontal;
    };
    const Case cases[] = {
        {"top-left corner of the picture", {margin, 0}, -7, 4},
        {"centre", {250, 125}, 0, 0},
        {"bottom-right corner", {500 - margin, 249.9}, 7, -4},
        {"left margin, half way down", {4, 125}, -7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pointAt(c.at);
        const auto [vertical, horizontal] = tilt();
        EXPECT_NEAR(vertical, c.aboutVertical, 0.1);
        EXPECT_NEAR(horizontal, c.aboutHorizontal, 0.1);
    }
    // Leaving springs back to flat.
    pointAt(declarative::Point{margin, 0});
    pointAt(std::nullopt);
    EXPECT_NEAR(tilt().first, 0, 0.1);
    EXPECT_NEAR(tilt().second, 0, 0.1);

    // Reduce Motion switched on while hovered: flat at once, the movie view gone, and the pointer
    // ignored from then on.
    pointAt(declarative::Point{margin, 0});
    ASSERT_NEAR(tilt().first, -7, 0.1);
    ASSERT_NE(findOfType<IPhoneInterestLoopingVideoView>(*m.hosting), nullptr);
    declarative::EnvironmentValues environment;
    environment.set<declarative::ColorSchemeKey>(declarative::ColorScheme::light);
    environment.set<declarative::ReduceMotionKey>(true);
    m.hosting->setEnvironment(environment);
    pointAt(declarative::Point{500 - margin, 249.9});
    EXPECT_NEAR(tilt().first, 0, 0.1);
    EXPECT_NEAR(tilt().second, 0, 0.1);
    EXPECT_EQ(findOfType<IPhoneInterestLoopingVideoView>(*m.hosting), nullptr);
}

TEST(IPhoneInterestArtwork, ReduceMotionLeavesTheStillPictureAlone) {
    MainBundle main(kBuiltBundle);
    Mounted m(AnyView(IPhoneInterestArtworkView()), {500, 250}, declarative::ColorScheme::light, true);
    EXPECT_EQ(findOfType<IPhoneInterestLoopingVideoView>(*m.hosting), nullptr);
    // The left margin beside the fitted picture and the picture's left part.
    expectGolden(m.picture(), "iphone-interest-reduce-motion", platform::graphics::Rect(0, 0, 120, 250));

    // Switching it on while the movie plays removes the movie view.
    Mounted moving(AnyView(IPhoneInterestArtworkView()), {500, 250});
    ASSERT_NE(findOfType<IPhoneInterestLoopingVideoView>(*moving.hosting), nullptr);
    declarative::EnvironmentValues environment;
    environment.set<declarative::ColorSchemeKey>(declarative::ColorScheme::light);
    environment.set<declarative::ReduceMotionKey>(true);
    moving.hosting->setEnvironment(environment);
    moving.settle();
    EXPECT_EQ(findOfType<IPhoneInterestLoopingVideoView>(*moving.hosting), nullptr);
}

} // namespace
} // namespace marivolt::test
