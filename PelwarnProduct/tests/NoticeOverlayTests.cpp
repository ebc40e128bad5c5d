// The notice overlay in an offscreen window: nothing over the content unless a notice shows, the
// card's controls through real clicks (each dismissing by the notice's kind, the action button
// acting first), and the card's picture.
#include "OnboardingSupport.hpp"

#include "PelwarnFoundation/UI/OverlayView.hpp"
#include "PelwarnProduct/Notices/NoticeOverlay.hpp"
#include "PelwarnProduct/Notices/NoticeView.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"

namespace pelwarn {
namespace {

using namespace platform::declarative;
using platform::foundation::UserDefaults;
using test::findViewOfType;
using test::MountedOnboarding;

Notice makeNotice(std::string id, bool persistent, std::optional<std::string> buttonTitle) {
    Notice n;
    n.id = std::move(id);
    n.title = "Marivolt 2.2 is here";
    n.message = "Scenes now follow the time of day on every display, and the library loads twice as fast. "
                "Read what else is new in the release notes.";
    n.symbol = "sparkles";
    n.buttonTitle = std::move(buttonTitle);
    n.action = NoticeAction::openUrl;
    n.buttonUrl = "https://marivolt.invalid/releases/2.2";
    n.persistent = persistent;
    n.priority = 1;
    return n;
}

class NoticeOverlayTest : public ::testing::Test {
protected:
    NoticeOverlayTest() : defaults("notice-overlay-tests", folder.path() / "defaults.plist") {
        NoticeManager::Environment environment;
        environment.defaults = &defaults;
        environment.openURL = [this](const platform::foundation::URL& url) {
            opened.push_back(url.absoluteString());
        };
        environment.checkForUpdates = [] {};
        manager = std::make_unique<NoticeManager>(std::move(environment));
    }
    void show(const Notice& notice) {
        manager->notices = std::vector<Notice>{notice};
        manager->currentNotice = notice;
        manager->showNotice = true;
    }
    AnyView root() { return noticeOverlay(AnyView(Color::white()), *manager); }

    // The centre of the card's row that is `fromBottom` points above the column's bottom edge.
    static Point inCard(MountedOnboarding& m, double fromBottom) {
        auto* overlay = findViewOfType<OverlayView>(*m.hosting);
        EXPECT_NE(overlay, nullptr);
        auto& column = *overlay->content();
        auto size = column.bounds().size;
        return m.hosting->convertPoint({size.width / 2, size.height - NoticeView::kPadding - fromBottom},
                                       &column);
    }
    static Point closeButton(MountedOnboarding& m) {
        auto* overlay = findViewOfType<OverlayView>(*m.hosting);
        auto& button = *overlay->closeButton();
        return m.hosting->convertPoint({button.bounds().size.width / 2, button.bounds().size.height / 2},
                                       &button);
    }

    platform::foundation::TemporaryDirectory folder{"notice-overlay"};
    UserDefaults defaults;
    std::vector<std::string> opened;
    std::unique_ptr<NoticeManager> manager;
};

TEST_F(NoticeOverlayTest, NothingIsLaidOverTheContentUnlessANoticeShows) {
    // The content counts the taps that reach it.
    auto taps = std::make_shared<int>(0);
    MountedOnboarding m(noticeOverlay(onTapGesture(AnyView(Color::white()), [taps] { ++*taps; }), *manager),
                        {480, 540});
    EXPECT_EQ(findViewOfType<OverlayView>(*m.hosting), nullptr);
    manager->showNotice = true; // no notice
    m.hosting->updateNow();
    m.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(findViewOfType<OverlayView>(*m.hosting), nullptr);
    m.click({240, 270});
    EXPECT_EQ(*taps, 1) << "the window takes input";
    manager->showNotice = false;
    manager->currentNotice = makeNotice("n", false, "Go"); // a notice, not shown
    m.hosting->updateNow();
    m.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(findViewOfType<OverlayView>(*m.hosting), nullptr);
    m.click({240, 270});
    EXPECT_EQ(*taps, 2);

    manager->showNotice = true;
    m.hosting->updateNow();
    m.clock.advance(std::chrono::seconds(1));
    m.hosting->updateNow();
    auto* overlay = findViewOfType<OverlayView>(*m.hosting);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->showCloseButton());
    EXPECT_NEAR(overlay->content()->bounds().size.width, NoticeView::kWidth, 0.5);
    m.click({10, 10}); // on the dimming, outside the card
    EXPECT_EQ(*taps, 2) << "the card's dimming takes the clicks";
}

TEST_F(NoticeOverlayTest, TheCardsControlsDismissByTheNoticesKindAndTheButtonActsFirst) {
    MountedOnboarding m(root(), {480, 600});
    // "Not Now", the last row, on a notice that is dismissed for good.
    show(makeNotice("once", false, "Release Notes"));
    m.hosting->updateNow();
    m.clock.advance(std::chrono::seconds(1));
    m.click(inCard(m, 6));
    EXPECT_FALSE(manager->currentNotice.get());
    EXPECT_EQ(defaults.stringArray(NoticeManager::kDismissedKey), std::vector<std::string>{"once"});
    EXPECT_TRUE(opened.empty());
    m.hosting->updateNow();
    EXPECT_EQ(findViewOfType<OverlayView>(*m.hosting), nullptr);

    // The close button on a persistent notice: hidden for the session only.
    show(makeNotice("keep", true, std::nullopt));
    m.hosting->updateNow();
    m.clock.advance(std::chrono::seconds(1));
    m.click(closeButton(m));
    m.clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(manager->currentNotice.get());
    EXPECT_TRUE(manager->sessionDismissedIds().contains("keep"));
    EXPECT_EQ(defaults.stringArray(NoticeManager::kDismissedKey), std::vector<std::string>{"once"});

    // The action button, above "Not Now": the link opens, then the notice goes.
    show(makeNotice("act", false, "Release Notes"));
    m.hosting->updateNow();
    m.clock.advance(std::chrono::seconds(1));
    m.click(inCard(m, 40));
    EXPECT_EQ(opened, std::vector<std::string>{"https://marivolt.invalid/releases/2.2"});
    EXPECT_FALSE(manager->currentNotice.get());
}

TEST_F(NoticeOverlayTest, Pictures) {
    struct Case {
        const char* name;
        Notice notice;
    };
    const Case cases[] = {
        {"notice-card", makeNotice("n", false, "Release Notes")},
        {"notice-card-close-only", makeNotice("n", false, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MountedOnboarding m(root(), {420, 420});
        show(c.notice);
        m.hosting->updateNow();
        m.clock.advance(std::chrono::seconds(2));
        m.hosting->updateNow();
        // At one pixel per point: the blurred material keeps a picture from compressing well.
        test::expectMatchesGolden(platform::ui::Renderer::renderToImage(*m.hosting, 1), c.name);
    }
}

} // namespace
} // namespace pelwarn
