// The shimmer as rendered frames on the manual clock: the modifier's absence, a band of size 0,
// the sweep left to right and mirrored, the three ways the band meets the content, and the
// first change one main-executor turn after the view appears.

#include "MarivoltUI/Effects/Shimmer.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>

using namespace marivolt;
using namespace marivolt::test;
using namespace std::chrono_literals;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::LayoutDirection;
using platform::core::MainExecutor;
using platform::graphics::Image;

namespace {

constexpr double kSide = 100; // points

// The shimmering content shown in a window, on the manual clock.
struct ShimmerWindow {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;

    explicit ShimmerWindow(AnyView content, LayoutDirection direction = LayoutDirection::leftToRight) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, kSide, kSide));
        hosting = std::make_shared<declarative::HostingView>(
            content.environment<declarative::LayoutDirectionKey>(direction));
        hosting->setFrame(platform::graphics::Rect(0, 0, kSide, kSide));
        window->setContentView(hosting);
        hosting->updateNow(); // appears: the first change is posted, not made
    }
    ~ShimmerWindow() { window->close(); }
    // The next turn of the main executor: the posted change, then the update it asks for.
    void nextTurn() {
        MainExecutor::shared().runPending();
        hosting->updateNow();
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        hosting->updateNow();
    }
    Image picture() { return platform::ui::Renderer::renderToImage(*hosting, kScale); }
};

// A white square shimmering with a linear one-second sweep (no delay, no reversing).
AnyView whiteSquare(double bandSize, Shimmer::Mode mode = Shimmer::Mode::mask()) {
    return shimmering(AnyView(Color::white().frame(kSide, kSide)), true,
                      declarative::Animation::linear(1).repeatForever(false), Shimmer::defaultGradient(),
                      bandSize, mode);
}

int alphaAt(const Image& image, double x, double y) {
    return image.pixel(int(x * kScale), int(y * kScale)).a;
}

TEST(Shimmer, InactiveLeavesThePictureExactlyAsItWas) {
    auto content = [] {
        return AnyView(declarative::VStack(
            {AnyView(Color::sRGB(0.2, 0.5, 0.8).frame(60, 30)), AnyView(Color::white().frame(60, 30))}));
    };
    ShimmerWindow plain(content());
    ShimmerWindow inactive(shimmering(content(), false));
    plain.nextTurn();
    inactive.nextTurn();
    inactive.advance(400ms);
    const auto a = plain.picture(), b = inactive.picture();
    ASSERT_EQ(a.width(), b.width());
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(declarative::runningAnimationCount(), 0u); // nothing was set in motion
}

TEST(Shimmer, TheSweepStartsOneTurnAfterAppearingAndCrossesDiagonally) {
    struct Case {
        LayoutDirection direction;
        // Where the band's centre is a quarter of the way through: the leading top for left to
        // right, the trailing top for right to left.
        double bandX, bandY, awayX, awayY;
    };
    const Case cases[] = {
        {LayoutDirection::leftToRight, 17.5, 17.5, 82.5, 82.5},
        {LayoutDirection::rightToLeft, 82.5, 17.5, 17.5, 82.5},
    };
    for (const auto& c : cases) {
        ShimmerWindow shown(whiteSquare(0.3), c.direction);
        // Appeared, the first change posted but not made: at rest beyond the leading corner,
        // 30 % everywhere.
        auto resting = shown.picture();
        for (auto [x, y] : {std::pair{1.0, 1.0}, {50.0, 50.0}, {99.0, 99.0}, {99.0, 1.0}})
            EXPECT_NEAR(alphaAt(resting, x, y), 77, 3) << x << ", " << y;

        shown.nextTurn();
        shown.advance(250ms);
        auto quarter = shown.picture();
        EXPECT_GT(alphaAt(quarter, c.bandX, c.bandY), 200);
        EXPECT_NEAR(alphaAt(quarter, c.awayX, c.awayY), 77, 3);
        // Half way the band crosses the centre; the places it lit a quarter before and will
        // light a quarter later, on the diagonal it moves along, are at 30 %.
        shown.advance(250ms);
        auto half = shown.picture();
        EXPECT_GT(alphaAt(half, 50, 50), 200);
        EXPECT_NEAR(alphaAt(half, c.bandX, c.bandY), 77, 3);
        EXPECT_NEAR(alphaAt(half, c.awayX, c.awayY), 77, 3);
        // Repeated without reversing: a second later the band is where it was.
        shown.advance(1000ms);
        EXPECT_GT(alphaAt(shown.picture(), 50, 50), 200);
        shown.advance(250ms);
        EXPECT_GT(alphaAt(shown.picture(), c.awayX, c.awayY), 200);
    }
}

TEST(Shimmer, ABandOfSizeZeroShowsNoBand) {
    ShimmerWindow shown(whiteSquare(0));
    for (int step = 0; step < 6; ++step) {
        if (step == 1)
            shown.nextTurn();
        auto image = shown.picture();
        int lowest = 255, highest = 0;
        for (int y = 0; y < image.height(); y += 5) {
            for (int x = 0; x < image.width(); x += 5) {
                lowest = std::min(lowest, int(image.pixel(x, y).a));
                highest = std::max(highest, int(image.pixel(x, y).a));
            }
        }
        EXPECT_NEAR(lowest, 77, 3) << step;
        EXPECT_NEAR(highest, 77, 3) << step;
        shown.advance(170ms);
    }
}

TEST(Shimmer, TheModesMaskOverlayOrUnderlayTheContent) {
    struct Case {
        const char* name;
        Shimmer::Mode mode;
        AnyView content;
        // Centre (in the band) and corner (away from it), half way through.
        platform::graphics::Rgba8 centre, corner;
    };
    const Case cases[] = {
        {"mask",
         Shimmer::Mode::mask(),
         AnyView(Color::white().frame(kSide, kSide)),
         {255, 255, 255, 255},
         {255, 255, 255, 77}},
        {"overlay",
         Shimmer::Mode::overlay(declarative::BlendMode::normal),
         AnyView(Color::white().frame(kSide, kSide)),
         {0, 0, 0, 255},
         {178, 178, 178, 255}},
        {"overlay multiply",
         Shimmer::Mode::overlay(declarative::BlendMode::multiply),
         AnyView(Color::sRGB(1, 0, 0).frame(kSide, kSide)),
         {0, 0, 0, 255},
         {178, 0, 0, 255}},
        {"background",
         Shimmer::Mode::background(),
         AnyView(Color::clear().frame(kSide, kSide)),
         {0, 0, 0, 255},
         {0, 0, 0, 77}},
    };
    for (const auto& c : cases) {
        ShimmerWindow shown(shimmering(c.content, true, declarative::Animation::linear(1).repeatForever(false),
                               Shimmer::defaultGradient(), 0.3, c.mode));
        shown.nextTurn();
        shown.advance(500ms);
        auto image = shown.picture();
        auto near = [](platform::graphics::Rgba8 a, platform::graphics::Rgba8 b) {
            auto pm = [](platform::graphics::Rgba8 p, int ch) {
                return (ch == 3 ? 255 : (&p.r)[ch]) * p.a / 255;
            };
            for (int ch = 0; ch < 4; ++ch)
                if (std::abs(pm(a, ch) - pm(b, ch)) > 4)
                    return false;
            return true;
        };
        const auto centre = image.pixel(100, 100), corner = image.pixel(2, 2);
        EXPECT_TRUE(near(centre, c.centre)) << c.name << ": " << int(centre.r) << " " << int(centre.a);
        EXPECT_TRUE(near(corner, c.corner)) << c.name << ": " << int(corner.r) << " " << int(corner.a);
    }
}

TEST(Shimmer, TheDefaultsAndThePointsTable) {
    EXPECT_EQ(&Shimmer::defaultAnimation(), &Shimmer::defaultAnimation());
    EXPECT_EQ(Shimmer::defaultAnimation(),
              declarative::Animation::linear(1.5).delay(0.25).repeatForever(false));
    ASSERT_EQ(Shimmer::defaultGradient().stops.size(), 3u);
    EXPECT_EQ(Shimmer::defaultGradient().stops[1], (declarative::Gradient::Stop{Color::black(), 0.5}));
    EXPECT_EQ(Shimmer::defaultGradient().stops[0].color, Color::black().opacity(0.3));
    const Shimmer shimmer(Shimmer::defaultAnimation(), Shimmer::defaultGradient(), 0.75,
                          Shimmer::Mode::mask());
    EXPECT_EQ(shimmer.min, -0.75);
    EXPECT_EQ(shimmer.max, 1.75);
    using P = Shimmer::Points;
    EXPECT_EQ(Shimmer::points(-0.3, 1.3, LayoutDirection::leftToRight, true), (P{{-0.3, -0.3}, {0, 0}}));
    EXPECT_EQ(Shimmer::points(-0.3, 1.3, LayoutDirection::leftToRight, false), (P{{1, 1}, {1.3, 1.3}}));
    EXPECT_EQ(Shimmer::points(-0.3, 1.3, LayoutDirection::rightToLeft, true), (P{{1.3, -0.3}, {1, 0}}));
    EXPECT_EQ(Shimmer::points(-0.3, 1.3, LayoutDirection::rightToLeft, false), (P{{0, 1}, {-0.3, 1.3}}));
}

TEST(Shimmer, TheDefaultAnimationWaitsItsDelayAfterTheFirstTurn) {
    ShimmerWindow shown(shimmering(AnyView(Color::white().frame(kSide, kSide)), true, Shimmer::defaultAnimation(),
                           Shimmer::defaultGradient(), 0.3, Shimmer::Mode::mask()));
    shown.nextTurn();
    shown.advance(240ms); // still within the 0.25 s delay: at rest
    EXPECT_NEAR(alphaAt(shown.picture(), 50, 50), 77, 3);
    shown.advance(760ms); // 0.75 s of the 1.5 s sweep: the centre
    EXPECT_GT(alphaAt(shown.picture(), 50, 50), 245);
}

// The card placeholders' shimmer: a colour fill seen through the band as a mask gives the same
// pixels as the band's gradient tinted with that colour (which needs no mask layer: the
// showcase's scroll frame measures what that saves). Both appearances (the placeholder colour is
// dynamic), a translucent colour, both directions, at rest and through the sweep.
TEST(Shimmer, AFillShimmersAsTheMaskedFillDid) {
    struct Case {
        const char* name;
        Color color;
        declarative::ColorScheme scheme;
        LayoutDirection direction;
    };
    const Color placeholder = Color::system(platform::ui::SystemColor::alternatingContentBackground1);
    const Case cases[] = {
        {"placeholder light", placeholder, declarative::ColorScheme::light, LayoutDirection::leftToRight},
        {"placeholder dark", placeholder, declarative::ColorScheme::dark, LayoutDirection::leftToRight},
        {"translucent, right to left", Color::sRGB(0.9, 0.3, 0.1, 0.6), declarative::ColorScheme::light,
         LayoutDirection::rightToLeft},
    };
    const auto animation = declarative::Animation::linear(1).repeatForever(false);
    for (const auto& c : cases) {
        auto dressed = [&](AnyView view) {
            return view.frame(kSide, kSide).environment<declarative::ColorSchemeKey>(c.scheme);
        };
        ShimmerWindow masked(dressed(shimmering(AnyView(c.color), true, animation, Shimmer::defaultGradient(), 0.75,
                                        Shimmer::Mode::mask())),
                     c.direction);
        ShimmerWindow filled(dressed(shimmeringFill(c.color, animation, Shimmer::defaultGradient(), 0.75)),
                     c.direction);
        for (int step = 0; step < 5; ++step) {
            if (step == 1) {
                masked.nextTurn();
                filled.nextTurn();
            } else if (step > 1) {
                masked.advance(230ms);
                filled.advance(230ms);
            }
            const auto a = masked.picture();
            const auto b = filled.picture();
            ASSERT_EQ(a.width(), b.width());
            int worst = 0, lowest = 255, highest = 0;
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x) {
                    const auto p = a.pixel(x, y), q = b.pixel(x, y);
                    worst = std::max({worst, std::abs(p.a - q.a), std::abs(p.r * p.a - q.r * q.a) / 255,
                                      std::abs(p.g * p.a - q.g * q.a) / 255,
                                      std::abs(p.b * p.a - q.b * q.a) / 255});
                    lowest = std::min(lowest, int(p.a));
                    highest = std::max(highest, int(p.a));
                }
            }
            EXPECT_LE(worst, 2) << c.name << ", step " << step;
            if (step == 2 || step == 3) { // the band is on the square: its peak over 0.3 of it
                EXPECT_GE(highest, 2 * lowest + 2) << c.name << ", step " << step;
            }
        }
    }
}

} // namespace

namespace {

// Appearing builds the shimmer once: the sweep then starts without building the shimmer again,
// and it still moves the band as it did (the sweep's own frames rebuild only the band).
TEST(Shimmer, AppearingEvaluatesTheShimmerOnce) {
    ShimmerWindow shown(shimmeringFill(Color::white(), declarative::Animation::linear(1).repeatForever(false),
                               Shimmer::defaultGradient(), 0.3)
                    .frame(kSide, kSide));
    auto& graph = shown.hosting->graph();
    const auto built = graph.statistics().bodyEvaluations;
    MainExecutor::shared().runPending();
    shown.hosting->updateNow();
    EXPECT_EQ(graph.statistics().bodyEvaluations, built);
    shown.advance(250ms);
    EXPECT_GT(alphaAt(shown.picture(), 17.5, 17.5), 200);
}

} // namespace
