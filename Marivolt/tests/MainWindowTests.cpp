// The main window and its controller on the offscreen platform, with a real window, a defaults
// file of the test's own, a manual clock for the titlebar refresh and the log in memory.
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/MarivoltWindow.hpp"
#include "MarivoltUI/Chrome/StatusOverlay.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt {
namespace {

using namespace std::chrono_literals;
using platform::foundation::LogType;
using platform::foundation::SystemLog;
using platform::graphics::Rect;
using platform::graphics::Size;

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        if (!platform::ui::Application::exists()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            static int argc = 1;
            static char name[] = "MarivoltTests";
            static char* argv[] = {name, nullptr};
            platform::ui::Application::make(argc, argv);
        }
        MarivoltTitlebarScrollEdgeEffectFix::resetForTesting();
        previousThreshold_ = SystemLog::threshold();
        SystemLog::setThreshold(LogType::debug);
        previousSink_ = SystemLog::setSink(sink_);
    }
    ~MainWindowTest() override {
        platform::core::MainExecutor::shared().runUntilIdle();
        SystemLog::setSink(previousSink_);
        SystemLog::setThreshold(previousThreshold_);
        MarivoltTitlebarScrollEdgeEffectFix::resetForTesting();
    }

    std::size_t lines(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& entry : sink_->entries())
            count += entry.message.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    std::unique_ptr<MarivoltWindowController> controller() {
        return std::make_unique<MarivoltWindowController>(router_, preferences_, clock_);
    }

    platform::foundation::TemporaryDirectory temporary_{"main-window"};
    platform::foundation::UserDefaults suite_{"main-window-tests", temporary_.path() / "standard.plist"};
    AppPreferences preferences_{suite_};
    std::shared_ptr<Router> router_ = std::make_shared<Router>(false);
    platform::core::ManualClock clock_;
    platform::system::OperatingSystemVersion::ScopedOverride system_{{26, 0, 0}};
    std::shared_ptr<platform::foundation::MemoryLogSink> sink_ =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink_;
    LogType previousThreshold_ = LogType::default_;
};

TEST_F(MainWindowTest, TheWindowItsTitleStyleAndMinimum) {
    auto c = controller();
    auto& window = *c->window();
    EXPECT_EQ(window.title(), "Marivolt");
    namespace Style = platform::ui::StyleMask;
    EXPECT_EQ(window.styleMask(), Style::titled | Style::closable | Style::miniaturizable | Style::resizable |
                                      Style::fullSizeContentView);
    EXPECT_EQ(window.toolbarStyle, platform::ui::ToolbarStyle::unified);
    EXPECT_EQ(window.titleVisibility, platform::ui::TitleVisibility::visible);
    EXPECT_EQ(window.minSize(), (Size{980, 612}));
    EXPECT_EQ(window.contentMinSize(), (Size{980, 612}));
    EXPECT_EQ(window.delegate(), c.get());
    ASSERT_TRUE(window.contentView());
    EXPECT_EQ(window.contentView(), c->pageView()) << "the aurora's page, no screen yet";
    // Its title bar is drawn by the window itself, the unified height high, over content that
    // reaches the window's top edge.
    EXPECT_TRUE(window.drawsOwnTitlebar());
    EXPECT_EQ(window.ownTitlebarHeight(), platform::ui::Window::unifiedTitlebarHeight);
    EXPECT_EQ(window.contentView()->frame().size, window.frame().size);
}

TEST_F(MainWindowTest, FirstShowCentredThenTheFrameSavedAtCloseComesBack) {
    auto first = controller();
    first->showWindow();
    auto& window = *first->window();
    const Rect shown = window.frame();
    EXPECT_EQ(shown.size, (Size{980, 612}));
    const Rect area = window.screen()->visibleFrame();
    // Centred on its screen; on a screen smaller than the window (the offscreen platform's is
    // 800 x 600) its top-left corner stays on the screen.
    EXPECT_NEAR(shown.origin.x, area.origin.x + std::max(0.0, (area.size.width - shown.size.width) / 2), 1);
    EXPECT_NEAR(shown.origin.y, area.origin.y + std::max(0.0, (area.size.height - shown.size.height) / 2), 1);

    window.setFrame(Rect{40, 50, 1200, 800});
    window.close();
    // The defaults file as another process reads it.
    const auto file = platform::foundation::readPropertyList(platform::foundation::readFile(suite_.file()));
    ASSERT_TRUE(file.dictionary());
    const auto stored = file.dictionary()->find("lastWindowFrame");
    ASSERT_TRUE(stored != file.dictionary()->end() && stored->second.string());
    const auto json = platform::foundation::parseJson(*stored->second.string());
    EXPECT_EQ(json, platform::foundation::parseJson("[[40, 50], [1200, 800]]"));

    auto next = controller(); // the next launch
    next->showWindow();
    EXPECT_EQ(next->window()->frame(), (Rect{40, 50, 1200, 800}));
}

TEST_F(MainWindowTest, ASmallSavedFrameIsRaisedDimensionByDimension) {
    struct Case {
        Rect saved, shown;
    } cases[] = {{{10, 20, 500, 700}, {10, 20, 980, 700}},
                 {{10, 20, 1300, 300}, {10, 20, 1300, 612}},
                 {{-5, 0, 100, 100}, {-5, 0, 980, 612}}};
    for (const auto& c : cases) {
        preferences_.lastWindowFrame().set(c.saved);
        auto shown = controller();
        shown->showWindow();
        EXPECT_EQ(shown->window()->frame(), c.shown);
    }
}

TEST_F(MainWindowTest, ResizingBelowTheMinimumIsRefusedPerDimension) {
    auto c = controller();
    struct Case {
        Size proposed, used;
    } cases[] = {{{500, 700}, {980, 700}},
                 {{1200, 300}, {1200, 612}},
                 {{100, 100}, {980, 612}},
                 {{1500, 900}, {1500, 900}}};
    for (const auto& k : cases)
        EXPECT_EQ(c->windowWillResize(*c->window(), k.proposed), k.used);
    // A resize by the window system keeps to the minimum as well.
    c->showWindow();
    c->window()->surface()->resize(600, 900);
    EXPECT_EQ(c->window()->frame().size, (Size{980, 900}));
}

// Swipes come as the platform's gesture events and go up the responder chain to the controller.
TEST_F(MainWindowTest, ASwipeToTheRightStepsBackOneScreen) {
    auto c = controller();
    c->showWindow();
    router_->navigate(BrowserRoute::library());
    router_->push(BrowserRoute::search("a"));
    router_->push(BrowserRoute::userProfile("u"));
    QWidget* surface = c->window()->surface();
    auto swipe = [&](double dx) {
        QNativeGestureEvent event(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 3,
                                  QPointF(100, 100), QPointF(100, 100), QPointF(100, 100), 0, QPointF(dx, 0));
        QCoreApplication::sendEvent(surface, &event);
    };
    swipe(-1); // a swipe to the left: nothing
    EXPECT_EQ(router_->browserRoute.get().size(), 2u);
    swipe(1);
    EXPECT_EQ(router_->browserRoute.get(), std::vector<BrowserRoute>{BrowserRoute::search("a")});
    EXPECT_EQ(lines("[SwipeNav] swipe: deltaX=-1.0 routeDepth=2"), 1u);
    EXPECT_EQ(lines("[SwipeNav] going back"), 1u);
    swipe(1);
    swipe(1);
    EXPECT_TRUE(router_->browserRoute.get().empty());
    EXPECT_EQ(lines("[SwipeNav] already at root, ignoring"), 1u);
    EXPECT_EQ(router_->currentBaseRoute.get(), BrowserRoute::library());
}

TEST_F(MainWindowTest, TheTitlebarIsRefreshedAfterAnEditorTransition) {
    auto c = controller();
    auto second = controller();
    EXPECT_EQ(lines("[TitlebarRefresh] installFailed missing=NSTitlebarBackgroundView"), 1u)
        << "once per process";
    EXPECT_TRUE(c->window()->followsRoutes());
    c->showWindow();
    second->showWindow();
    sink_->clear();

    // Between two routes neither of which is the editor: no refresh.
    router_->navigate(BrowserRoute::library());
    EXPECT_EQ(lines("[TitlebarRefresh] routeSkip previous=discover current=library"), 2u); // both windows
    EXPECT_FALSE(c->window()->hasPendingTitlebarRefresh());
    second.reset();

    // Into the editor: one refresh 0.15 s later.
    router_->navigate(BrowserRoute::editor());
    EXPECT_EQ(lines("[TitlebarRefresh] schedule previous=library current=editor delay=0.15"), 1u);
    clock_.advance(149ms);
    EXPECT_EQ(lines("[TitlebarRefresh] execute"), 0u);
    clock_.advance(1ms);
    EXPECT_EQ(lines("[TitlebarRefresh] execute previous=library current=editor"), 1u);
    EXPECT_EQ(lines("[TitlebarRefresh] refreshFailed missing=windowSectionController"), 1u);
    EXPECT_FALSE(c->window()->hasPendingTitlebarRefresh());

    // Out and back within 0.15 s: the first is cancelled, one refresh runs.
    sink_->clear();
    router_->navigate(BrowserRoute::library());
    clock_.advance(50ms);
    router_->navigate(BrowserRoute::editor());
    EXPECT_EQ(lines("[TitlebarRefresh] cancelPending"), 1u);
    clock_.advance(1s);
    EXPECT_EQ(lines("[TitlebarRefresh] execute"), 1u);
    EXPECT_EQ(lines("[TitlebarRefresh] execute previous=library current=editor"), 1u);

    // A hidden window is not refreshed.
    sink_->clear();
    router_->navigate(BrowserRoute::discover());
    c->window()->orderOut();
    clock_.advance(1s);
    EXPECT_EQ(lines("[TitlebarRefresh] skipExecute reason=windowHidden previous=editor current=discover"),
              1u);
    EXPECT_EQ(lines("refreshFailed"), 0u);
}

TEST_F(MainWindowTest, BeforeSystem26NoCorrectionButTheSameFrameAndSwipeRules) {
    platform::system::OperatingSystemVersion::ScopedOverride old{{15, 0, 0}};
    auto c = controller();
    EXPECT_EQ(lines("[TitlebarRefresh]"), 0u);
    EXPECT_FALSE(MarivoltTitlebarScrollEdgeEffectFix::isInstalled());
    EXPECT_FALSE(c->window()->followsRoutes());
    c->showWindow();
    router_->navigate(BrowserRoute::editor());
    clock_.advance(1s);
    EXPECT_EQ(lines("[TitlebarRefresh]"), 0u);
    EXPECT_EQ(c->window()->frame().size, (Size{980, 612}));
    router_->push(BrowserRoute::playlists());
    platform::ui::Event swipe;
    swipe.type = platform::ui::Event::Type::swipe;
    swipe.deltaX = -1;
    c->window()->sendEvent(swipe);
    EXPECT_TRUE(router_->browserRoute.get().empty());
}

// The page hosted as the window's content: the base colour everywhere but the glow near the top,
// in light and dark, the glow gliding to the middle of the area beside a leading inset.
TEST_F(MainWindowTest, TheContentIsTheAuroraOverTheBaseColour) {
    platform::core::ScopedDefaultClock animations{clock_};
    auto c = controller();
    c->showWindow();
    ASSERT_EQ(c->window()->contentView(), c->pageView());
    auto& page = *c->pageView();
    auto picture = [&] {
        page.updateNow();
        return platform::ui::Renderer::renderToImage(page, 1);
    };
    const auto size = page.frame().size;
    ASSERT_EQ(size, (Size{980, 612}));
    // Along the glow's row (6 % down): the middle of the run of columns furthest from the base
    // colour, and how far.
    auto brightestColumn = [&](const platform::graphics::Image& image, int base) {
        std::vector<int> d;
        for (int x = 0; x < image.width(); ++x)
            d.push_back(std::abs(int(image.pixel(x, int(0.06 * size.height)).r) - base));
        const int strongest = *std::max_element(d.begin(), d.end());
        int first = -1, last = -1;
        for (int x = 0; x < int(d.size()); ++x) {
            if (d[std::size_t(x)] >= strongest - 1) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        return std::pair{(first + last) / 2, strongest};
    };
    struct Case {
        platform::declarative::ColorScheme scheme;
        platform::graphics::Rgba8 base;
    } cases[] = {{platform::declarative::ColorScheme::light, {248, 247, 245, 255}},
                 {platform::declarative::ColorScheme::dark, {10, 10, 10, 255}}};
    for (const auto& appearance : cases) {
        platform::declarative::EnvironmentValues environment;
        environment.set<platform::declarative::ColorSchemeKey>(appearance.scheme);
        page.setEnvironment(environment);
        auto image = picture();
        // The glow reaches about 530 points down (its radius is half the width): the bottom
        // corners keep the base colour.
        EXPECT_EQ(image.pixel(2, image.height() - 2), appearance.base);
        EXPECT_EQ(image.pixel(image.width() - 2, image.height() - 2), appearance.base);
        auto [column, strength] = brightestColumn(image, appearance.base.r);
        EXPECT_GT(strength, 5);
        EXPECT_NEAR(column, 490, 40);
    }
    c->setAuroraLeadingInset(300);
    EXPECT_EQ(c->auroraLeadingInset(), 300);
    picture();
    clock_.advance(300ms);
    auto moved = brightestColumn(picture(), 10);
    EXPECT_NEAR(moved.first, 300 + (980 - 300) / 2, 40);
}

// The status overlay lies over the whole page: the window dimmed while a message shows.
TEST_F(MainWindowTest, TheStatusOverlayCoversThePage) {
    platform::core::ScopedDefaultClock animations{clock_};
    auto overlay = std::make_shared<StatusOverlay>(clock_);
    auto c = std::make_unique<MarivoltWindowController>(router_, preferences_, clock_, overlay);
    c->showWindow();
    auto& page = *c->pageView();
    auto corner = [&] {
        page.updateNow();
        auto image = platform::ui::Renderer::renderToImage(page, 1);
        return image.pixel(2, image.height() - 2);
    };
    EXPECT_EQ(corner(), (platform::graphics::Rgba8{248, 247, 245, 255}));
    overlay->show("checkmark.circle.fill", std::nullopt, "Saved", StatusStyle::success, true);
    page.updateNow();
    clock_.advance(500ms);
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_NEAR(corner().r, 124, 3); // black at 0.5 over the base colour
    clock_.advance(2500ms);
    platform::core::MainExecutor::shared().runUntilIdle();
    page.updateNow();
    clock_.advance(500ms);
    EXPECT_EQ(corner(), (platform::graphics::Rgba8{248, 247, 245, 255}));
}

} // namespace
} // namespace marivolt
