// The status overlay on the manual clock: the holder's dismissal task (cleared 2.5 s after an
// auto-dismissing show, replaced by the next show, cancelled by dismiss and then changing
// nothing), the progress clamped by show and kept as given by updateProgress; and the view in a
// real offscreen window: the removal transitions as frames, the progress drawn clamped, an empty
// card, no animation for an equal content, clicks kept from the content beneath, the percentage
// in English and German, and golden pictures of each style and of a wrapped message.

#include "MarivoltUI/Chrome/StatusOverlay.hpp"
#include "MarivoltUI/Chrome/StatusOverlayView.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

#include <cmath>
#include <limits>

using namespace marivolt;
using namespace marivolt::test;
using namespace std::chrono_literals;
namespace core = platform::core;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using platform::graphics::Image;
using platform::graphics::Rgba8;

namespace {

class StatusOverlayModel : public ::testing::Test {
protected:
    core::ManualClock clock;
    std::shared_ptr<StatusOverlay> overlay = std::make_shared<StatusOverlay>(clock);
    void pass(double seconds) {
        core::MainExecutor::shared().runUntilIdle();
        clock.advance(
            std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(seconds)));
        core::MainExecutor::shared().runUntilIdle();
    }
    std::optional<std::string> message() const {
        auto content = overlay->content.get();
        return content ? content->message : std::nullopt;
    }
};

} // namespace

TEST_F(StatusOverlayModel, AutoDismissClearsTwoAndAHalfSecondsAfterTheLastShow) {
    overlay->show("checkmark.circle.fill", std::nullopt, "Saved", StatusStyle::success, true);
    pass(2.4);
    EXPECT_EQ(message(), "Saved");
    pass(0.2);
    EXPECT_FALSE(overlay->content.get());

    // Two auto-dismissing shows a second apart: cleared 2.5 s after the second.
    overlay->show(std::nullopt, std::nullopt, "One", StatusStyle::info, true);
    pass(1);
    overlay->show(std::nullopt, std::nullopt, "Two", StatusStyle::info, true);
    pass(2.0);
    EXPECT_EQ(message(), "Two");
    pass(0.4);
    EXPECT_EQ(message(), "Two");
    pass(0.2);
    EXPECT_FALSE(overlay->content.get());

    // A show without auto-dismiss 2 s after one with it replaces it at once and stays.
    overlay->show(std::nullopt, std::nullopt, "First", StatusStyle::info, true);
    pass(2);
    overlay->show("gearshape", 0.0f, "Exporting", StatusStyle::info, false);
    EXPECT_EQ(message(), "Exporting");
    EXPECT_FALSE(overlay->hasPendingDismissal());
    pass(30);
    EXPECT_EQ(message(), "Exporting");
}

TEST_F(StatusOverlayModel, DismissClearsAtOnceAndTheCancelledTaskChangesNothing) {
    int changes = 0;
    auto subscription = overlay->objectWillChange.sink([&](const std::monostate&) { ++changes; });
    overlay->show(std::nullopt, std::nullopt, "Going", StatusStyle::info, true);
    pass(1);
    overlay->dismiss();
    EXPECT_FALSE(overlay->content.get());
    EXPECT_FALSE(overlay->hasPendingDismissal());
    overlay->show(std::nullopt, std::nullopt, "Later", StatusStyle::info, false);
    const int before = changes;
    pass(5); // past where the first task would have woken
    EXPECT_EQ(message(), "Later");
    EXPECT_EQ(changes, before);
    // Dismissing with nothing shown still announces a change.
    overlay->dismiss();
    overlay->dismiss();
    EXPECT_EQ(changes, before + 2);
}

TEST_F(StatusOverlayModel, ShowClampsTheProgressAndUpdateProgressKeepsItAsGiven) {
    struct Case {
        float given;
        float stored;
    } cases[] = {{1.7f, 1}, {-0.2f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {0.42f, 0.42f}, {1, 1}};
    for (const auto& c : cases) {
        overlay->show(std::nullopt, c.given, std::nullopt, StatusStyle::info, false);
        EXPECT_EQ(overlay->content.get()->progress, std::optional<float>(c.stored)) << c.given;
    }
    overlay->show(std::nullopt, std::nullopt, "No bar", StatusStyle::info, false);
    EXPECT_EQ(overlay->content.get()->progress, std::nullopt);

    overlay->dismiss();
    overlay->updateProgress(0.5f);
    EXPECT_FALSE(overlay->content.get()); // nothing shown: nothing to update

    overlay->show("gearshape", 0.0f, "Exporting", StatusStyle::warning, true);
    overlay->updateProgress(1.5f);
    EXPECT_EQ(
        overlay->content.get(),
        (std::optional<StatusContent>(StatusContent{"gearshape", 1.5f, "Exporting", StatusStyle::warning})));
    // It neither cancels nor restarts the dismissal.
    pass(2.6);
    EXPECT_FALSE(overlay->content.get());
}

TEST_F(StatusOverlayModel, APendingDismissalKeepsASharedHolderAlive) {
    std::weak_ptr<StatusOverlay> weak = overlay;
    overlay->show(std::nullopt, std::nullopt, "Kept", StatusStyle::info, true);
    core::MainExecutor::shared().runUntilIdle();
    overlay.reset();
    EXPECT_FALSE(weak.expired());
    pass(3);
    EXPECT_TRUE(weak.expired());
}

TEST(StatusPercent, IsTheLocalesWholePercentageOfTheClampedProgress) {
    EXPECT_EQ(statusPercentText(0.42f, "en"), "42%");
    EXPECT_EQ(statusPercentText(0.42f, "de"), "42\u00a0%");
    EXPECT_EQ(statusPercentText(1.5f, "en"), "100%");
    EXPECT_EQ(statusPercentText(-0.2f, "en"), "0%");
    EXPECT_EQ(statusPercentText(std::numeric_limits<float>::quiet_NaN(), "en"), "0%");
}

namespace {

constexpr double kWidth = 420, kHeight = 300;

// The overlay over a white page with a button in its top-left corner, in a window, on the
// manual clock.
struct Shown {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<StatusOverlay> overlay = std::make_shared<StatusOverlay>(clock);
    std::shared_ptr<int> pressed = std::make_shared<int>(0);
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;

    explicit Shown(std::string language = "en") {
        auto count = pressed;
        AnyView page = AnyView(declarative::ZStack(
            declarative::Alignment::topLeading(),
            {AnyView(Color::white()), AnyView(declarative::Button(AnyView(Color::sRGB(0, 0, 1)).frame(60, 30),
                                                                  [count] { ++*count; }))}));
        hosting = std::make_shared<declarative::HostingView>(
            AnyView(declarative::ZStack({page, AnyView(StatusOverlayView(overlay))}))
                .environment<declarative::LocaleLanguageKey>(language));
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, kWidth, kHeight));
        hosting->setFrame(platform::graphics::Rect(0, 0, kWidth, kHeight));
        window->setContentView(hosting);
        hosting->updateNow();
    }
    ~Shown() { window->close(); }
    void pass(std::chrono::milliseconds by) {
        core::MainExecutor::shared().runUntilIdle();
        clock.advance(by);
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    }
    Image picture() { return platform::ui::Renderer::renderToImage(*hosting, kScale); }
    void click(double x, double y) {
        for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
            platform::ui::Event event;
            event.type = type;
            event.locationInWindow = {x, y};
            event.clickCount = 1;
            window->sendEvent(event);
        }
        hosting->updateNow();
    }
};

Rgba8 at(const Image& image, double x, double y) {
    return image.pixel(int(x * kScale), int(y * kScale));
}

// The brightest row of the bar's track: the share of the 200-point bar that is filled white.
double barFill(const Image& image, double barY) {
    int white = 0;
    for (double x = kWidth / 2 - 100; x < kWidth / 2 + 100; x += 1)
        white += at(image, x, barY).r > 235 ? 1 : 0;
    return white / 200.0;
}

} // namespace

TEST(StatusOverlayView, ClearedMessageLeavesWithTheCardsTransitionAndTheDimmingsFade) {
    Shown shown;
    EXPECT_EQ(at(shown.picture(), 5, 290), (Rgba8{255, 255, 255, 255})); // nothing shown
    shown.overlay->show("checkmark.circle.fill", std::nullopt, "Saved", StatusStyle::success, true);
    shown.pass(400ms);
    const int dimmed = at(shown.picture(), 5, 290).r;
    EXPECT_NEAR(dimmed, 128, 3); // black at 0.5 over white
    shown.pass(2100ms);          // 2.5 s: cleared, the transitions begin
    ASSERT_FALSE(shown.overlay->content.get());
    std::vector<int> fading;
    for (int frame = 0; frame < 4; ++frame) {
        shown.pass(100ms);
        fading.push_back(at(shown.picture(), 5, 290).r);
    }
    EXPECT_GT(fading[0], dimmed + 5); // fading out over 0.3 s
    EXPECT_LT(fading[0], 250);
    EXPECT_LT(fading[0], fading[1]);
    EXPECT_EQ(fading[3], 255);
    EXPECT_EQ(declarative::runningAnimationCount(), 0u);
}

TEST(StatusOverlayView, DrawsTheProgressClampedWhileTheContentKeepsItsValue) {
    Shown shown;
    shown.overlay->show(std::nullopt, 0.0f, std::nullopt, StatusStyle::info, false);
    shown.pass(500ms);
    const double barY = kHeight / 2 - 12; // the bar above its percentage, the card centred
    auto empty = shown.picture();
    shown.overlay->updateProgress(1.5f);
    shown.pass(500ms);
    EXPECT_EQ(shown.overlay->content.get()->progress, std::optional<float>(1.5f));
    auto full = shown.picture();
    EXPECT_GT(barFill(full, barY), 0.97);
    EXPECT_LT(barFill(empty, barY), 0.03);
    shown.overlay->updateProgress(std::numeric_limits<float>::quiet_NaN());
    shown.pass(500ms);
    EXPECT_LT(barFill(shown.picture(), barY), 0.03);
    // The full bar reading 100 %.
    expectMatchesGolden(
        full.cropped(platform::graphics::Rect(100 * kScale, 142 * kScale, 220 * kScale, 42 * kScale)),
        "status-progress-over-one");
}

TEST(StatusOverlayView, AnEmptyContentShowsTheDimmingAndAnEmptyCard) {
    Shown shown;
    shown.overlay->show(std::nullopt, std::nullopt, std::nullopt, StatusStyle::info, false);
    shown.pass(500ms);
    auto image = shown.picture();
    EXPECT_NEAR(at(image, 5, 5).r, 128, 3);
    // The card is its 64-point square of insets, centred, on the material; beyond it and its
    // 20-point shadow, the dimming alone.
    EXPECT_NE(at(image, kWidth / 2, kHeight / 2), at(image, 5, 5));
    EXPECT_NE(at(image, kWidth / 2 + 28, kHeight / 2), at(image, kWidth / 2 + 40, kHeight / 2));
    EXPECT_EQ(at(image, kWidth / 2 + 75, kHeight / 2), at(image, 5, kHeight / 2));
}

TEST(StatusOverlayView, AnEqualContentStartsNoAnimation) {
    Shown shown;
    shown.overlay->show("xmark.circle.fill", 0.3f, "Failed", StatusStyle::error, false);
    shown.pass(1000ms);
    ASSERT_EQ(declarative::runningAnimationCount(), 0u);
    shown.overlay->content = shown.overlay->content.get(); // the same four fields
    shown.hosting->updateNow();
    EXPECT_EQ(declarative::runningAnimationCount(), 0u);
    shown.overlay->updateProgress(0.6f);
    shown.hosting->updateNow();
    EXPECT_GT(declarative::runningAnimationCount(), 0u);
}

TEST(StatusOverlayView, ClicksOnTheDimmingLayerDoNotReachTheContentBeneath) {
    Shown shown;
    shown.click(30, 15);
    EXPECT_EQ(*shown.pressed, 1); // the button works while nothing is shown
    shown.overlay->show(std::nullopt, std::nullopt, "Busy", StatusStyle::info, false);
    shown.pass(500ms);
    shown.click(30, 15);
    EXPECT_EQ(*shown.pressed, 1);
    shown.overlay->dismiss();
    shown.pass(500ms);
    shown.click(30, 15);
    EXPECT_EQ(*shown.pressed, 2);
}

TEST(StatusOverlayView, MatchesGoldenPicturesForEachStyleLocaleAndAWrappedMessage) {
    using platform::graphics::Rect;
    // Cropped to what each shows: the symbol (tinted by the style), the bar with its percentage
    // (English and German).
    const Rect symbol(180 * kScale, 80 * kScale, 60 * kScale, 60 * kScale);
    const Rect bar(100 * kScale, 142 * kScale, 220 * kScale, 42 * kScale);
    struct Case {
        const char* name;
        std::optional<std::string> symbol;
        std::optional<float> progress;
        std::optional<std::string> message;
        StatusStyle style;
        const char* language;
        Rect crop;
    } cases[] = {
        {"status-success", "checkmark.circle.fill", 0.42f, "Saved", StatusStyle::success, "en", symbol},
        {"status-error", "xmark.circle.fill", 0.42f, "Failed", StatusStyle::error, "en", symbol},
        {"status-warning", "exclamationmark.triangle.fill", 0.42f, "Careful", StatusStyle::warning, "en",
         symbol},
        {"status-info", "info.circle", 0.42f, "Note", StatusStyle::info, "en", symbol},
        {"status-percent-en", "info.circle", 0.42f, "Note", StatusStyle::info, "en", bar},
        {"status-percent-de", "info.circle", 0.42f, "Hinweis", StatusStyle::info, "de", bar},
    };
    for (const auto& c : cases) {
        Shown shown(c.language);
        shown.overlay->show(c.symbol, c.progress, c.message, c.style, false);
        shown.pass(500ms);
        expectMatchesGolden(shown.picture().cropped(c.crop), c.name);
    }
}

TEST(StatusOverlayView, WrapsTheMessageAtTwoHundredFortyPointsOverAtMostFourLines) {
    Shown shown;
    shown.overlay->show(
        std::nullopt, std::nullopt,
        "A message long enough to wrap at two hundred and forty points over four lines of the "
        "card, and then some more words that do not fit at all",
        StatusStyle::info, false);
    shown.pass(500ms);
    const auto image = shown.picture();
    // The white text's lines: runs of pixel rows holding white ink, and how wide the ink spreads.
    int lines = 0, left = image.width(), right = -1;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width(); ++x) {
            const auto p = image.pixel(x, y);
            if (p.r > 235 && p.g > 235 && p.b > 235) {
                ink = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        lines += ink && !inLine ? 1 : 0;
        inLine = ink;
    }
    EXPECT_EQ(lines, 4);
    EXPECT_LE((right - left + 1) / kScale, 240);
    EXPECT_GT((right - left + 1) / kScale, 200);
}
