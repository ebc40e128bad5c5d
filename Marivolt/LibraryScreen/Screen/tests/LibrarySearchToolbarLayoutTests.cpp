// The titlebar accessory that keeps the toolbar clear of the inspector column, in a real window
// with its own title bar: present once while the library shows at the root, gone for a pushed
// screen or another route, one update per turn, no failure when the window goes first, and no
// clicks taken.
#include "Marivolt/LibraryScreen/Screen/LibrarySearchToolbarLayout.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace marivolt {
namespace {

namespace ui = platform::ui;
namespace dv = platform::declarative;
using namespace std::chrono_literals;

// The one application of the executable, on Qt's offscreen platform.
inline void ensureTestApplication() {
    if (platform::ui::Application::exists())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "MarivoltTests";
    static char* argv[] = {name, nullptr};
    platform::ui::Application::make(argc, argv);
    // Ended once the tests have run, so that Qt gives back its font database (and fontconfig's
    // caches with it) before the process's static objects go.
    platform::ui::test::endApplicationAfterTests();
}

void turn() {
    platform::core::MainExecutor::shared().runUntil([] { return false; }, 10ms);
}

class SearchToolbarLayoutTest : public ::testing::Test {
protected:
    SearchToolbarLayoutTest() {
        ensureTestApplication();
        window_ = ui::Window::make(platform::graphics::Rect(0, 0, 1000, 700),
                                   ui::StyleMask::titled | ui::StyleMask::fullSizeContentView);
        content_ = std::make_shared<ui::View>();
        content_->setFrame({0, 0, 1000, 700});
        window_->setContentView(content_);
        pane_ = LibrarySearchToolbarPane::make();
        pane_->setRouter(router_);
    }
    ~SearchToolbarLayoutTest() override {
        pane_->removeFromSuperview();
        if (window_) {
            window_->setContentView(nullptr);
            window_->close();
        }
        turn();
    }
    std::size_t accessories() const { return ui::titlebarAccessoryViewControllers(*window_).size(); }
    void attach() {
        content_->addSubview(pane_);
        turn();
    }

    std::shared_ptr<Router> router_ = std::make_shared<Router>(false);
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::View> content_;
    std::shared_ptr<LibrarySearchToolbarPane> pane_;
};

TEST_F(SearchToolbarLayoutTest, TheAccessoryFollowsTheLibraryAtTheRoot) {
    router_->navigate(BrowserRoute::library());
    attach();
    ASSERT_EQ(accessories(), 1u);
    const auto accessory = ui::titlebarAccessoryViewControllers(*window_).front();
    EXPECT_EQ(accessory->layoutAttribute, ui::TitlebarAccessoryViewController::LayoutAttribute::right);
    EXPECT_EQ(accessory->view()->frame().size, (platform::graphics::Size{270, 1}));
    // It sits at the title bar's trailing edge, and the toolbar row keeps clear of it.
    auto* bar = window_->titlebarView();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(accessory->view()->superview(), bar);
    EXPECT_DOUBLE_EQ(accessory->view()->frame().origin.x + 270, bar->bounds().size.width);
    EXPECT_DOUBLE_EQ(ui::titlebarTrailingAccessoryWidth(*window_), 270);

    // A detail screen pushed above the library: gone; back: one again.
    router_->push(BrowserRoute::playlistDetail(platform::foundation::UUID()));
    turn();
    EXPECT_EQ(accessories(), 0u);
    EXPECT_TRUE(router_->goBack());
    turn();
    EXPECT_EQ(accessories(), 1u);

    // Another base route: gone; the library again: exactly one.
    router_->navigate(BrowserRoute::discover());
    turn();
    EXPECT_EQ(accessories(), 0u);
    EXPECT_DOUBLE_EQ(ui::titlebarTrailingAccessoryWidth(*window_), 0);
    router_->navigate(BrowserRoute::library());
    turn();
    router_->navigate(BrowserRoute::library());
    turn();
    EXPECT_EQ(accessories(), 1u);
}

TEST_F(SearchToolbarLayoutTest, SeveralRouterChangesInOneTurnMakeOneUpdate) {
    attach();
    const int before = pane_->updateCount();
    router_->navigate(BrowserRoute::browse());
    router_->push(BrowserRoute::playlistDetail(platform::foundation::UUID()));
    router_->navigate(BrowserRoute::library());
    EXPECT_TRUE(pane_->isScheduled());
    turn();
    EXPECT_EQ(pane_->updateCount(), before + 1);
    EXPECT_EQ(accessories(), 1u);
}

TEST_F(SearchToolbarLayoutTest, AWindowGoneBeforeTheRemovalIsNoError) {
    router_->navigate(BrowserRoute::library());
    attach();
    ASSERT_EQ(accessories(), 1u);
    std::weak_ptr<ui::Window> weak = window_;
    // Leaving the window queues the removal; the window goes before it runs.
    pane_->removeFromSuperview();
    EXPECT_FALSE(pane_->accessory());
    window_->setContentView(nullptr);
    window_->close();
    window_.reset();
    turn();
    EXPECT_FALSE(pane_->attachedWindow());
    EXPECT_FALSE(pane_->accessory());
}

TEST_F(SearchToolbarLayoutTest, ThePaneTakesNoClicks) {
    pane_->setFrame({0, 0, 270, 40});
    attach();
    for (platform::graphics::Point p : {platform::graphics::Point{0, 0}, {135, 20}, {269, 39}, {500, 500}})
        EXPECT_EQ(pane_->hitTest(p), nullptr);
}

TEST_F(SearchToolbarLayoutTest, TheDeclarativeFormAddsTheAccessoryAndDismantlingRemovesIt) {
    router_->navigate(BrowserRoute::library());
    auto hosting = std::make_shared<dv::HostingView>(dv::AnyView(LibrarySearchToolbarLayout(router_)));
    hosting->setFrame({0, 0, 1000, 700});
    content_->addSubview(hosting);
    hosting->updateNow();
    turn();
    EXPECT_EQ(accessories(), 1u);
    hosting->setRootView(dv::AnyView(dv::EmptyView()));
    hosting->updateNow();
    turn();
    turn();
    EXPECT_EQ(accessories(), 0u);
    hosting->removeFromSuperview();
}

} // namespace
} // namespace marivolt
