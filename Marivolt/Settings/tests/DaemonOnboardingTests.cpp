// The background-item approval card and its pictures on the offscreen platform: what each phase
// shows, the preview's loop on the manual
// clock (one chain per preview, none once it is gone), and small golden pictures of the phases,
// the pointer's instants, the completion picture and the card style.
#include "Marivolt/Settings/DaemonOnboardingView.hpp"
#include "Marivolt/Settings/SettingsStyle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <unordered_set>

using namespace marivolt;
using namespace std::chrono_literals;
namespace declarative = platform::declarative;
namespace graphics = platform::graphics;
namespace ui = platform::ui;
using declarative::AnyView;
using Phase = LoginItemPreviewLoop::AnimationPhase;

namespace {

// A view in an offscreen window over a plain background, on a manual clock.
struct Mounted {
    // Comes first so that it is destroyed last: the scoped default and the views below refer to
    // this clock.
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<declarative::HostingView> hosting;
    std::shared_ptr<ui::Window> window;

    // The first call builds the window; a later one swaps the root inside the same hosting view.
    // That swap lets a test take a view off the screen and watch it disappear while the window
    // stays open. The window keeps the size of the first call.
    void mount(AnyView view, declarative::Size size, declarative::ColorScheme scheme = declarative::ColorScheme::light) {
        const auto background = scheme == declarative::ColorScheme::dark ? declarative::Color::sRGB(0.16, 0.16, 0.17)
                                                                          : declarative::Color::sRGB(0.93, 0.93, 0.93);
        // The filled rectangle lies under the view, so transparent parts of a picture show a known
        // colour. The scheme is set on the whole stack and reaches the view through the
        // environment.
        AnyView root = AnyView(declarative::ZStack({AnyView(declarative::Rectangle().fill(background)), std::move(view)}))
                           .environment<declarative::ColorSchemeKey>(scheme)
                           .frame(size.width, size.height);
        if (!hosting) {
            hosting = std::make_shared<declarative::HostingView>(root);
            window = ui::Window::make({0, 0, size.width, size.height});
            window->setContentView(hosting);
            window->orderFront();
        } else {
            hosting->setRootView(root);
        }
        hosting->setFrame({0, 0, size.width, size.height});
        settle();
    }
    // The body runs before any member is destroyed, so work left over from closing the window
    // still finds the hosting view and the clock alive.
    ~Mounted() {
        if (window)
            window->close();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    // Running queued work can change state that the views must pick up, and updating the views can
    // queue more work, so the two alternate. Four rounds is a fixed limit, not a wait for quiet.
    // Needs a mounted view, as hosting is null before that.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
    }
    // Moves the clock on in display-frame steps, so animations reach the time too.
    void advance(std::chrono::milliseconds span) {
        // The last step is cut to what is left: 25 ms goes as 10, 10 and 5, after which left is -5
        // and the loop ends.
        for (auto left = span; left > 0ms; left -= 10ms) {
            clock.advance(std::min(left, std::chrono::milliseconds(10)));
            settle();
        }
    }
    // At scale 1 a point is a pixel, so crops and pixel checks can use layout coordinates
    // directly.
    graphics::Image picture() { return ui::Renderer::renderToImage(*hosting, 1); }

    const ui::View* find(const std::string& label) const { return find(*hosting, label); }
    // Depth first, parent before children, and the whole label or identifier must match. A hidden
    // view ends the search of its branch, so a null result means "not shown" as well as "not
    // there". The pointer is borrowed from the view tree.
    static const ui::View* find(const ui::View& root, const std::string& label) {
        if (root.isHiddenOrHasHiddenAncestor())
            return nullptr;
        if (auto* e = ui::accessibilityElement(root); e && (e->label == label || e->identifier == label))
            return &root;
        for (const auto& child : root.subviews())
            if (auto* found = find(*child, label))
                return found;
        return nullptr;
    }
};

// The folder is built from the source directory, so the pictures are found whatever the working
// directory is. All golden comparisons in these tests share the same two limits.
void expectGolden(const graphics::Image& image, const std::string& name) {
    graphics::testing::expectMatchesGoldenIn(std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/Settings/tests/golden",
                                             image, name, 8, 0.01);
}

// The clock is handed on so that the preview and the completion picture inside the card move with
// the test's time.
AnyView card(DaemonOnboardingPhase phase, std::function<void()> open, platform::core::Clock* clock) {
    return AnyView(HorizontalDaemonOnboardingView(std::move(phase), [] {}, std::move(open), clock));
}

} // namespace

TEST(DaemonOnboardingPhase, EqualityAndHashFollowTheCaseAndTheMessagesPresence) {
    using P = DaemonOnboardingPhase;
    const struct {
        P a, b;
        bool equal;
    } cases[] = {
        {P::needsInstall(), P::needsInstall(), true},
        {P::needsInstall("disk full"), P::needsInstall("disk full"), true},
        {P::needsInstall(""), P::needsInstall(), false}, // presence decides, not emptiness
        {P::needsInstall("a"), P::needsInstall("b"), false},
        {P::awaitingApproval(), P::completed(), false},
        {P::awaitingApproval(), P::awaitingApproval(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.identity() << " / " << c.b.identity();
        // Hashes are compared for equal pairs only: equal values must hash alike, while unequal
        // ones are allowed to collide.
        if (c.equal) {
            EXPECT_EQ(std::hash<P>{}(c.a), std::hash<P>{}(c.b));
        }
    }
    // Three forms of needsInstall (no message, an empty one, "x") and the two other phases make
    // five. If the empty message counted as none, the set would hold four.
    const std::unordered_set<P> distinct{P::needsInstall(), P::needsInstall(""), P::needsInstall("x"),
                                         P::awaitingApproval(), P::completed()};
    EXPECT_EQ(distinct.size(), 5u);
}

TEST(HorizontalDaemonOnboardingView, EachPhaseShowsItsTextsErrorLineAndButton) {
    const struct {
        const char* name;
        DaemonOnboardingPhase phase;
        const char* title;
        // Empty when no error line may show. An empty message still brings up the line, as the
        // bare "Error: ".
        std::optional<std::string> error;
        bool button;
    } cases[] = {
        {"install", DaemonOnboardingPhase::needsInstall(), "Enable Marivolt Background Item", std::nullopt, false},
        {"install, empty message", DaemonOnboardingPhase::needsInstall(""), "Enable Marivolt Background Item",
         "Error: ", false},
        {"install, failed", DaemonOnboardingPhase::needsInstall("denied"), "Enable Marivolt Background Item",
         "Error: denied", false},
        {"approval", DaemonOnboardingPhase::awaitingApproval(), "Approve Background Item", std::nullopt, true},
        {"completed", DaemonOnboardingPhase::completed(), "All done!", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A new window for each row, so no text of the phase before can be found by mistake.
        Mounted m;
        m.mount(card(c.phase, [] {}, &m.clock), {400, 320});
        EXPECT_TRUE(m.find(c.title)) << c.name;
        EXPECT_EQ(bool(m.find("Open Settings")), c.button) << c.name;
        if (c.error) {
            EXPECT_TRUE(m.find(*c.error)) << c.name;
        } else {
            EXPECT_FALSE(m.find("Error: ")) << c.name;
        }
    }
}

TEST(AnimatedLoginItemPreview, StepsThroughTheLoopAtItsInstants) {
    platform::core::ManualClock clock;
    LoginItemPreviewLoop loop(&clock);
    loop.appeared();
    struct Expected {
        // The waits add up: the click comes at 0.3 + 1.2 = 1.5 s and the switch turns on 0.2 s
        // later, at 1.7 s.
        double after; // seconds since the previous row
        Phase phase;
        bool showCursor, clickDown, isOn;
        // The pointer stays at the switch when it is hidden at fadeOut and goes back to rest only
        // at idle, 0.6 s later, so its way back is not shown.
        graphics::Point cursor;
    } timeline[] = {
        {0.3, Phase::moveCursorIn, true, false, false, LoginItemPreviewLoop::switchCursor},
        {1.2, Phase::click, true, true, false, LoginItemPreviewLoop::switchCursor},
        {0.2, Phase::pause, true, false, true, LoginItemPreviewLoop::switchCursor},
        {2.0, Phase::fadeOut, false, false, false, LoginItemPreviewLoop::switchCursor},
        {0.6, Phase::idle, false, false, false, LoginItemPreviewLoop::restingCursor},
        {0.3, Phase::moveCursorIn, true, false, false, LoginItemPreviewLoop::switchCursor}, // the next loop
    };
    double at = 0;
    for (const auto& e : timeline) {
        // Just before the instant nothing has moved.
        clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(e.after - 0.001)));
        // Neighbouring rows never share a phase, so a phase that differs from this row's shows
        // that the step has not run yet.
        EXPECT_NE(loop.phase.get(), e.phase) << "before " << at + e.after;
        clock.advance(1ms);
        at += e.after;
        EXPECT_EQ(loop.phase.get(), e.phase) << at;
        EXPECT_EQ(loop.showCursor.get(), e.showCursor) << at;
        EXPECT_EQ(loop.clickDown.get(), e.clickDown) << at;
        EXPECT_EQ(loop.isOn.get(), e.isOn) << at;
        EXPECT_EQ(loop.cursorPosition.get(), e.cursor) << at;
        // Each step schedules the next one. A count of 0 would mean the loop has stopped, and 2
        // that a second chain runs beside the first.
        EXPECT_EQ(clock.pendingTimerCount(), 1u) << "one step waits at a time";
    }
    // The loop starts 0.3 s after the view appears and then repeats every 1.2 + 0.2 + 2.0 + 0.6 +
    // 0.3 = 4.3 s, so the last row falls at 4.6 s.
    EXPECT_NEAR(at, 0.3 + 4.3, 1e-9);
}

TEST(AnimatedLoginItemPreview, OneChainWhileShownAndNoneOnceItDisappears) {
    Mounted m;
    AnyView preview(AnimatedLoginItemPreview(&m.clock));
    m.mount(preview, {360, 70});
    EXPECT_EQ(m.clock.pendingTimerCount(), 1u) << "the first step is scheduled";
    m.advance(2000ms);
    EXPECT_EQ(m.clock.pendingTimerCount(), 1u) << "one step waits at a time while shown";
    // Replaces the root in the same hosting view, so the preview leaves the tree while its window
    // and clock go on.
    m.mount(AnyView(declarative::EmptyView()), {360, 70});
    EXPECT_EQ(m.clock.pendingTimerCount(), 0u) << "gone: no step waits";
    // 6 s is longer than one 4.3 s loop, so any step left behind would have come due by now.
    m.advance(6000ms);
    EXPECT_EQ(m.clock.pendingTimerCount(), 0u) << "and none comes back";

    // The loop on its own, without a view. No timer was pending on this clock a moment ago, so
    // every timer counted from here on belongs to this loop.
    LoginItemPreviewLoop loop(&m.clock);
    loop.appeared();
    // A view may report its appearance more than once. A second chain would run every step twice.
    loop.appeared();
    EXPECT_EQ(m.clock.pendingTimerCount(), 1u) << "two appearances, one chain";
    m.clock.advance(5s);
    EXPECT_EQ(m.clock.pendingTimerCount(), 1u);
    // Must take back the step already waiting, not just stop scheduling new ones; otherwise that
    // step would still run after the view is gone.
    loop.disappeared();
    EXPECT_EQ(m.clock.pendingTimerCount(), 0u);
    const auto phase = loop.phase.get();
    m.clock.advance(10s);
    EXPECT_EQ(loop.phase.get(), phase) << "no step runs after it disappeared";
}

TEST(AnimatedLoginItemPreview, ThePointersInstantsAsPictures) {
    Mounted m;
    m.mount(AnyView(AnimatedLoginItemPreview(&m.clock)).padding(10), {380, 90});
    const struct {
        // Counted from the picture before, not from the mount. One preview runs through all rows,
        // so changing one wait shifts every later picture: the third is taken at 0 + 800 + 1400 =
        // 2200 ms.
        int afterMs;
        const char* name;
    } instants[] = {{0, "preview-rest"},           // before the first step: the row alone
                    {800, "preview-moving"},       // 0.5 s into the glide to the switch
                    {1400, "preview-pressed"},     // pressed, drawn smaller
                    {300, "preview-on"},           // released: the switch on
                    {2300, "preview-faded"}};      // pointer gone, switch off again
    for (const auto& i : instants) {
        m.advance(std::chrono::milliseconds(i.afterMs));
        expectGolden(m.picture(), i.name);
    }
}

TEST(CompletionArtwork, TurnsIntoTheCheckmarkAfterOneSecondTheSameInLightAndDark) {
    for (auto scheme : {declarative::ColorScheme::light, declarative::ColorScheme::dark}) {
        Mounted m;
        m.mount(AnyView(CompletionArtwork(&m.clock)), {120, 120}, scheme);
        // Serves twice: as the reference for the exact comparison just before the change, and as
        // the golden picture of the first state.
        const auto before = m.picture();
        m.advance(990ms);
        EXPECT_TRUE(m.picture() == before) << "nothing moves before 1.0 s";
        // Brings the time to 990 + 1500 = 2490 ms, almost 1.5 s past the start of the change, so
        // the picture shows its result and not a moment on the way.
        m.advance(1500ms);
        const auto after = m.picture();
        const char* s = scheme == declarative::ColorScheme::dark ? "dark" : "light";
        // Each scheme has golden files of its own, since the background that mount paints differs
        // between light and dark.
        expectGolden(before, std::string("completion-before-") + s);
        expectGolden(after, std::string("completion-after-") + s);
        // Guards against two golden files recorded from the same picture, which would both match
        // even if the checkmark never came.
        EXPECT_FALSE(after == before);
    }
}

TEST(HorizontalDaemonOnboardingView, ThePhasesAsPictures) {
    const struct {
        DaemonOnboardingPhase phase;
        const char* name;
    } phases[] = {{DaemonOnboardingPhase::needsInstall("denied"), "card-install-error"},
                  {DaemonOnboardingPhase::awaitingApproval(), "card-approval"},
                  {DaemonOnboardingPhase::completed(), "card-completed"}};
    for (const auto& p : phases) {
        Mounted m;
        m.mount(card(p.phase, [] {}, &m.clock), {400, 320});
        m.advance(2500ms); // the completion's checkmark in, the preview pressed
        // Rendered once and compared twice. The crop spans x 40 to 360 and y 165 to 290 of the 400
        // x 320 picture.
        const auto picture = m.picture();
        // The texts, the error line and the button (the artworks have pictures of their own).
        expectGolden(picture.cropped({40, 165, 320, 125}), p.name);
        // The whole card: its 357 x 272 content in the card style with its shadow, the same frame
        // in every phase.
        expectGolden(picture, std::string(p.name) + "-whole");
    }
}

TEST(MaterialGroupBoxStyle, ACardAroundItsContentAndAOnePointSeparator) {
    Mounted m;
    // The content is 100 x 40 and the card 120 x 56, so the style adds 20 to the width and 16 to
    // the height. With the spacing of 4 the separator starts at 56 + 4 = 60 and fills only that
    // row, which is why the checks below look at 57, 60 and 61.
    m.mount(AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 4,
                                        {materialGroupBox(AnyView(declarative::Color::clear()).frame(100, 40)),
                                         AnyView(SettingsSeparator()).frame(120, std::nullopt)}))
                .frame(130, 70, declarative::Alignment::topLeading()),
            {130, 70});
    const auto image = m.picture();
    expectGolden(image, "card-style");
    // The card is 120 x 56: its fill reaches x 119 and y 55 and stops there.
    const auto base = image.pixel(125, 30);
    EXPECT_NE(image.pixel(60, 54), base) << "inside the card's bottom edge";
    EXPECT_EQ(image.pixel(60, 57), base) << "below the card, above the separator";
    EXPECT_NE(image.pixel(60, 60), base) << "the separator's one row";
    EXPECT_EQ(image.pixel(60, 61), base) << "one point high";
}
