#include "Marivolt/DiscoverHero/DiscoverModernAtmosphericScroll.hpp"

#include "Marivolt/DiscoverHero/DiscoverModernSectionHeader.hpp"
#include "Marivolt/DiscoverHero/DiscoverShelfAtmosphere.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Hero/AtmosphericBlurCache.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/Window.hpp"

#include "HeroMediaFakes.hpp"
#include "Pictures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace marivolt {
namespace {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::ColorScheme;
using platform::core::MainExecutor;
using platform::graphics::Image;
using platform::graphics::Rect;
using platform::graphics::Size;
using Frame = DiscoverModernAtmosphericScroll;

// --- The arithmetic ------------------------------------------------------------------------

TEST(ModernAtmosphericScroll, RevealThresholds) {
    // Without items the shelves are shown alone: full reveal, full surface, no fade.
    EXPECT_EQ(Frame::revealProgress(false, 0), 1);
    EXPECT_EQ(Frame::revealProgress(false, 0.3), 1);
    EXPECT_EQ(Frame::revealProgress(true, 0.3), 0.3);
    struct Case {
        double r, surface, fade;
    };
    const Case cases[] = {{0, 0, 96}, {0.2, 0.104, 96}, {0.35, 0.28175, 96}, {0.5, 0.5, 83.0223031}, {1, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_NEAR(Frame::surfaceOpacity(c.r), c.surface, 1e-9) << c.r;
        EXPECT_NEAR(Frame::fadeHeight(c.r), c.fade, 1e-6) << c.r;
    }
    // The shelves turn from dark to the page's appearance as the surface passes 0.45.
    EXPECT_LT(Frame::surfaceOpacity(0.46), Frame::darkShelvesBelow);
    EXPECT_GT(Frame::surfaceOpacity(0.47), Frame::darkShelvesBelow);
    EXPECT_EQ(Frame::shelfTopInset(true, 160), -145);
    EXPECT_EQ(Frame::shelfTopInset(false, 160), 0);
}

TEST(ModernAtmosphericScroll, ConfigurationFollowsTheReveal) {
    const auto rest = Frame::configuration(160, 0, declarative::Color::black());
    EXPECT_EQ(rest.minimumHeroHeight, 630);
    EXPECT_EQ(rest.maximumHeroHeight, 780);
    EXPECT_EQ(rest.heroMediaVerticalOffset, 0);
    EXPECT_EQ(rest.atmosphericImageMaskVerticalOffset, -120);
    EXPECT_EQ(rest.transitionMaterialVerticalOffset, -210);
    EXPECT_EQ(rest.transitionMaterial, platform::ui::VisualEffectView::Material::hudWindow);
    EXPECT_EQ(rest.transitionMaterialBlendingMode, platform::ui::VisualEffectView::BlendingMode::withinWindow);
    // Half revealed: the media, the blurred artwork, its mask and the material 80 points higher.
    const auto half = Frame::configuration(160, 0.5, declarative::Color::black());
    EXPECT_EQ(half.heroMediaVerticalOffset, -80);
    EXPECT_EQ(half.atmosphericImageVerticalOffset, -80);
    EXPECT_EQ(half.atmosphericImageMaskVerticalOffset, -200);
    EXPECT_EQ(half.transitionMaterialVerticalOffset, -290);
    EXPECT_EQ(Frame::configuration(160, 1, declarative::Color::black()).heroMediaVerticalOffset, -160);
}

// The hero's background takes the configuration at no reveal and the reveal's shift on top: the
// four offsets must come out bit for bit as the configuration at that reveal, at every hundredth.
TEST(ModernAtmosphericScroll, TheBackgroundShiftGivesTheConfigurationAtEveryRevealStep) {
    const auto black = declarative::Color::black();
    for (double overlap : {160.0, 37.5}) {
        const auto rest = Frame::configuration(overlap, 0, black);
        for (int step = 0; step <= 100; ++step) {
            const double f = step / 100.0;
            const auto expected = Frame::configuration(overlap, f, black);
            const auto shifted = shiftedBackgroundConfiguration(rest, Frame::backgroundShiftAt(overlap, f));
            EXPECT_EQ(shifted.heroMediaVerticalOffset, expected.heroMediaVerticalOffset) << f;
            EXPECT_EQ(std::signbit(shifted.heroMediaVerticalOffset), std::signbit(expected.heroMediaVerticalOffset)) << f;
            EXPECT_EQ(shifted.atmosphericImageVerticalOffset, expected.atmosphericImageVerticalOffset) << f;
            EXPECT_EQ(shifted.atmosphericImageMaskVerticalOffset, expected.atmosphericImageMaskVerticalOffset) << f;
            EXPECT_EQ(shifted.transitionMaterialVerticalOffset, expected.transitionMaterialVerticalOffset) << f;
        }
    }
}

TEST(ModernAtmosphericScroll, ViewportExtendsOverTheTopSafeArea) {
    EXPECT_EQ(Frame::viewportFrame(Rect(10, 52, 800, 600), 52), Rect(10, 0, 800, 652));
    EXPECT_EQ(Frame::viewportFrame(Rect(10, 52, 800, 600), -5), Rect(10, 52, 800, 600));
}

// --- The frame hosted, on the manual clock, over a fake thumbnail source ------------------

// Counts the material computations and makes them as the real worker does.
class CountingWorker final : public DiscoverAtmosphereWorker {
public:
    platform::core::Task<std::optional<DiscoverBlurHash::Output>>
    output(std::shared_ptr<const platform::graphics::Image> image) override {
        ++calls;
        co_return co_await DiscoverAtmosphereWorker::output(std::move(image));
    }
    std::atomic<int> calls{0};
};

struct Recorded {
    std::vector<double> surfaceOpacities;
    std::vector<double> widths;
    std::function<void(double)> pageProgress;
    int heroBuilds = 0;
};

class HostedFrame : public ::testing::Test {
protected:
    void SetUp() override {
        const platform::graphics::Rgba8 colours[] = {
            {220, 40, 40, 255}, {40, 60, 220, 255}, {40, 200, 80, 255}, {230, 200, 40, 255}};
        for (int i = 0; i < 4; ++i) {
            Image image(32, 18, platform::graphics::PixelFormat::RGBA8);
            image.fill(colours[i]);
            const auto bytes = platform::graphics::encodePNG(image);
            const auto path = folder.path() / ("t" + std::to_string(i) + ".png");
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            fake.sharedCache["t" + std::to_string(i)] = platform::graphics::FileImage::byReferencing(path);
        }
        media = DiscoverHeroMediaStore::make(fake.source(), &clock);
        atmosphere = DiscoverAtmosphereStore::make(32, worker);
    }
    void TearDown() override {
        unhost();
        media->reset();
        MainExecutor::shared().runUntilIdle();
    }

    static std::vector<DiscoverHeroItem> items(int from, int to) {
        std::vector<DiscoverHeroItem> out;
        for (int i = from; i < to; ++i)
            out.push_back(test::heroItem(i, false));
        return out;
    }

    AnyView frame(std::vector<DiscoverHeroItem> heroItems) {
        auto r = recorded;
        auto hero = [r](const Frame::Context& context) {
            ++r->heroBuilds;
            r->pageProgress = context.updateHeroPageProgress;
            return AnyView(declarative::Text("Hero").font(declarative::Font::system(40, 700)))
                .foregroundColor(declarative::Color::white())
                .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                  .maxHeight = declarative::infinity,
                                                  .alignment = declarative::Alignment::bottomLeading()})
                .padding(24);
        };
        auto heroMedia = [](const Frame::Context&) {
            return AnyView(declarative::Color::sRGB(0.15, 0.25, 0.5));
        };
        auto content = [r](double width) {
            r->widths.push_back(width);
            std::vector<AnyView> shelves;
            for (int k = 0; k < 6; ++k) {
                const DiscoverModernShelfPresentation p{k == 0 ? DiscoverModernSectionKind::collections
                                                               : DiscoverModernSectionKind::standard,
                                                        "Shelf " + std::to_string(k), std::nullopt, std::nullopt, k == 0,
                                                        width};
                std::vector<AnyView> cards;
                for (int c = 0; c < 4; ++c)
                    cards.push_back(AnyView(declarative::RoundedRectangle(10, declarative::RoundedCornerStyle::continuous))
                                        .foregroundColor(declarative::Color::hierarchical(2))
                                        .frame(p.cardWidth() / 2, p.cardHeight() / 2));
                shelves.push_back(AnyView(declarative::VStack(
                    declarative::HorizontalAlignment::leading, 10,
                    {AnyView(DiscoverModernSectionHeader(p, true, [] {})),
                     AnyView(declarative::HStack(declarative::VerticalAlignment::top, 12, std::move(cards)))})));
            }
            const AnyView page = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 24,
                                                             std::move(shelves)))
                                     .padding(24);
            return AnyView(DiscoverShelfSurface([r, page](double surface) {
                r->surfaceOpacities.push_back(surface);
                return page.opacity(0.5 + 0.5 * surface);
            }));
        };
        return AnyView(Frame(std::move(heroItems), std::nullopt, media, hero, heroMedia, content, 160, 220, atmosphere));
    }

    // In a window: the frame does its work when it comes on screen.
    void host(std::vector<DiscoverHeroItem> heroItems, ColorScheme scheme = ColorScheme::light) {
        unhost();
        window = platform::ui::Window::make(Rect(0, 0, 400, 700), platform::ui::StyleMask::titled);
        view = std::make_shared<declarative::HostingView>(frame(std::move(heroItems)));
        declarative::EnvironmentValues environment;
        environment.set<declarative::ColorSchemeKey>(scheme);
        view->setEnvironment(environment);
        view->setFrame(Rect(0, 0, 400, 700));
        window->setContentView(view);
        settle();
    }
    void unhost() {
        if (window)
            window->close();
        window.reset();
        view.reset();
        MainExecutor::shared().runUntilIdle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().runUntilIdle();
            view->updateNow();
        }
    }
    // Waits (in real time: the worker runs on the pool) until the store holds exactly `ids`.
    bool waitForEntries(std::set<std::string> ids) {
        return MainExecutor::shared().runUntil(
            [&] {
                std::set<std::string> now;
                for (const auto& [id, entry] : atmosphere->entries.get())
                    now.insert(id);
                return now == ids;
            },
            std::chrono::milliseconds(10000));
    }
    declarative::ScrollNode& scroll() { return *findScroll(*view->graph().root()); }
    static declarative::ScrollNode* findScroll(declarative::Node& node) {
        if (auto* s = dynamic_cast<declarative::ScrollNode*>(&node))
            return s;
        declarative::ScrollNode* found = nullptr;
        node.forEachChild([&](declarative::Node& child) {
            if (!found)
                found = findScroll(child);
        });
        return found;
    }
    void scrollTo(double y) {
        scroll().setContentOffset({0, y});
        settle();
    }
    double lastSurface() const { return recorded->surfaceOpacities.empty() ? -1 : recorded->surfaceOpacities.back(); }

    platform::foundation::TemporaryDirectory folder{"modern-frame"};
    platform::core::ManualClock clock;
    test::FakeHeroMediaSource fake;
    std::shared_ptr<CountingWorker> worker = std::make_shared<CountingWorker>();
    std::shared_ptr<DiscoverHeroMediaStore> media;
    std::shared_ptr<DiscoverAtmosphereStore> atmosphere;
    std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> view;
};

TEST_F(HostedFrame, WithoutItemsTheShelvesStandAloneOnTheWindowBackground) {
    host({});
    ASSERT_FALSE(recorded->surfaceOpacities.empty());
    EXPECT_EQ(recorded->widths.back(), 990);
    EXPECT_EQ(lastSurface(), 1);
    EXPECT_EQ(Frame::fadeHeight(Frame::revealProgress(false, 0)), 0);
    EXPECT_EQ(Frame::backgroundColor(false, *atmosphere, {}, 0),
              declarative::Color::system(platform::ui::SystemColor::windowBackground));
    // The modifier is off: scrolling changes nothing the shelves see.
    scrollTo(100);
    EXPECT_EQ(lastSurface(), 1);
}

TEST_F(HostedFrame, ScrollingRevealsTheShelves) {
    host(items(0, 3));
    EXPECT_EQ(lastSurface(), 0);
    scrollTo(110); // half of the reveal distance of 220
    EXPECT_DOUBLE_EQ(lastSurface(), 0.5);
    scrollTo(220);
    EXPECT_DOUBLE_EQ(lastSurface(), 1);
    scrollTo(0);
    EXPECT_DOUBLE_EQ(lastSurface(), 0);
}

// The shelves are built once: the reveal's steps and the hero's pages reach what fades with the
// surface through the environment, and only a frame given anew (its owner evaluated again) builds
// them again.
TEST_F(HostedFrame, TheShelvesAreBuiltOnceWhileTheRevealAndTheHeroPageMove) {
    host(items(0, 3));
    const std::size_t built = recorded->widths.size();
    ASSERT_GE(built, 1u);
    const std::size_t surfaces = recorded->surfaceOpacities.size();
    for (double y : {20.0, 55.0, 110.0, 165.0, 220.0, 400.0, 110.0, 0.0})
        scrollTo(y);
    ASSERT_TRUE(recorded->pageProgress);
    recorded->pageProgress(1.5);
    settle();
    EXPECT_EQ(recorded->widths.size(), built) << "the rows were built again for a step of the reveal";
    EXPECT_GE(recorded->surfaceOpacities.size(), surfaces + 6) << "the surface follows every step";
    EXPECT_DOUBLE_EQ(lastSurface(), 0);
    scrollTo(110);
    EXPECT_DOUBLE_EQ(lastSurface(), 0.5);

    view->setRootView(frame(items(0, 3)));
    settle();
    EXPECT_GT(recorded->widths.size(), built) << "a new frame's builder builds the shelves again";
    EXPECT_DOUBLE_EQ(lastSurface(), 0.5);
}

TEST_F(HostedFrame, VisibleThumbnailsLoadTheFirstOneFirst) {
    fake.sharedCache.clear(); // nothing cached: each request starts a load
    const Frame value(items(0, 3), std::nullopt, media, {}, {}, {}, 160, 220, atmosphere);
    value.loadVisibleThumbnails(items(0, 3));
    const auto& tasks = media->thumbnailTasks();
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks.at("t0").priority, DiscoverHeroMediaStore::TaskPriority::userInitiated);
    EXPECT_EQ(tasks.at("t1").priority, DiscoverHeroMediaStore::TaskPriority::utility);
    EXPECT_EQ(tasks.at("t2").priority, DiscoverHeroMediaStore::TaskPriority::utility);
}

TEST_F(HostedFrame, CanvasColourFollowsTheHeroPage) {
    host(items(0, 4));
    ASSERT_TRUE(waitForEntries({"t0", "t1", "t2", "t3"}));
    const auto ids = Frame::atmosphereIds(items(0, 4));
    const auto c2 = atmosphere->entries.get().at("t2").canvas;
    const auto c3 = atmosphere->entries.get().at("t3").canvas;
    const auto mixed = Frame::backgroundColor(true, *atmosphere, ids, 2.25).resolve(ColorScheme::dark);
    EXPECT_NEAR(mixed.red, 0.75 * c2.red + 0.25 * c3.red, 1e-6);
    EXPECT_NEAR(mixed.green, 0.75 * c2.green + 0.25 * c3.green, 1e-6);
    EXPECT_NEAR(mixed.blue, 0.75 * c2.blue + 0.25 * c3.blue, 1e-6);
}

TEST_F(HostedFrame, ReplacingTheItemsKeepsTheSharedMaterial) {
    host(items(0, 3));
    ASSERT_TRUE(waitForEntries({"t0", "t1", "t2"}));
    EXPECT_EQ(worker->calls, 3);
    const auto before = atmosphere->entries.get();
    view->setRootView(frame(items(1, 4)));
    settle();
    ASSERT_TRUE(waitForEntries({"t1", "t2", "t3"}));
    EXPECT_EQ(worker->calls, 4); // only the new artwork was computed
    EXPECT_EQ(atmosphere->entries.get().at("t1"), before.at("t1"));
    EXPECT_EQ(atmosphere->entries.get().at("t2"), before.at("t2"));
}

TEST_F(HostedFrame, FramesAtThreeRevealValues) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        host(items(0, 3), scheme);
        ASSERT_TRUE(waitForEntries({"t0", "t1", "t2"}));
        settle();
        const char* suffix = scheme == ColorScheme::dark ? "-dark" : "-light";
        for (double offset : {0.0, 110.0, 220.0}) {
            scrollTo(offset);
            // Drawn once to ask for the atmosphere's blurred artwork at this size, and again once
            // it has landed, so the picture shows the artwork whatever the pool's timing.
            platform::ui::Renderer::renderToImage(*view, 0.25);
            for (int i = 0; i < 2000 && marivolt::AtmosphericBlurCache::blursInFlight() > 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                MainExecutor::shared().runUntilIdle();
            }
            settle();
            const Image image = platform::ui::Renderer::renderToImage(*view, 0.25);
            const std::string name = "frame-reveal-" + std::to_string(int(offset * 100 / 220)) + suffix;
            test::expectMatchesGolden(image, name, 8, 0.01);
        }
        unhost();
    }
}

// The frame at `offset`, at 2 pixels per point, once the atmosphere's blurred artwork landed.
Image drawnAt(const std::function<void(double)>& scrollTo, declarative::HostingView& view, double offset) {
    scrollTo(offset);
    platform::ui::Renderer::renderToImage(view, 2);
    for (int i = 0; i < 2000 && marivolt::AtmosphericBlurCache::blursInFlight() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        MainExecutor::shared().runUntilIdle();
    }
    scrollTo(offset);
    return platform::ui::Renderer::renderToImage(view, 2);
}

// The share of pixels whose channels differ by more than `tolerance`.
double differingShare(const Image& a, const Image& b, int tolerance) {
    if (a.width() != b.width() || a.height() != b.height())
        return 1;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance ||
                std::abs(p.b - q.b) > tolerance || std::abs(p.a - q.a) > tolerance)
                ++differing;
        }
    return double(differing) / (double(a.width()) * a.height());
}

// The shelf canvas in its two parts (the fade band, the clipped canvas below it) shows what the
// whole canvas under its sliding mask showed: with the band in the viewport, through the reveal
// on whole and fractional points, and past it. Its edges are rounded to whole points, so at most
// a row of pixels at each may differ (a row is 0.07 % of this picture); a part left out or drawn
// at another opacity differs over far more (8 to 73 % of it).
TEST_F(HostedFrame, TheShelfCanvasInPartsShowsWhatTheWholeMaskShowed) {
    host(items(0, 3), ColorScheme::dark);
    ASSERT_TRUE(waitForEntries({"t0", "t1", "t2"}));
    settle();
    auto scroll = [this](double y) { scrollTo(y); };
    for (double offset : {0.0, 40.5, 110.0, 163.25, 220.0, 301.5}) {
        const Image parts = drawnAt(scroll, *view, offset);
        ::setenv(DiscoverShelfAtmosphere::wholeMaskEnvironmentKey, "1", 1);
        scrollTo(offset + 1); // the shelf atmosphere evaluated again with the switch
        const Image whole = drawnAt(scroll, *view, offset);
        ::unsetenv(DiscoverShelfAtmosphere::wholeMaskEnvironmentKey);
        scrollTo(offset + 1);
        EXPECT_LE(differingShare(parts, whole, 6), 0.0015) << "offset " << offset;
    }
}

// A scroll step past the reveal moves the kept shelf canvas and clips it anew: no raster as
// large as the window is made again (the whole canvas under its sliding mask was, at each step).
TEST_F(HostedFrame, AScrollStepPastTheRevealMakesNoWindowWideRaster) {
    host(items(0, 3), ColorScheme::dark);
    ASSERT_TRUE(waitForEntries({"t0", "t1", "t2"}));
    settle();
    auto scroll = [this](double y) { scrollTo(y); };
    drawnAt(scroll, *view, 300);
    platform::ui::Renderer::renderToImage(*view, 2);
    for (double offset : {307.0, 314.5}) {
        platform::ui::Renderer::resetStatistics();
        scrollTo(offset);
        platform::ui::Renderer::renderToImage(*view, 2);
        EXPECT_LT(platform::ui::Renderer::statistics().rasterPixels, 400u * 700u * 4u) << "offset " << offset;
    }
}

// A light frame's shelves cross from the dark scheme to the light one as they are revealed (the
// surface passing 0.45 between offsets 95 and 110 here). Once the window has rested (its passes
// making hidden views ahead), each crossing takes the canvas of the new scheme from its kept twin
// in place of drawing it, both parts of the canvas taking it, across the crossing both ways, again
// and after a page of the hero turned. Each picture is the one the old path draws, pixel for
// pixel (the hero's own part aside once its page turned), and below the hero's atmosphere (its first 485 points, where a fresh drawing of its
// reduced group differs by a few levels on either path) the one drawn afresh without any kept
// raster. A kept canvas drawn in the other scheme's colours, or kept across a turn of the hero
// page, differs there.
TEST_F(HostedFrame, TheSchemeCrossingTakesTheKeptCanvasOfTheNewSchemeAndDrawsWhatAFreshFrameDraws) {
    auto scroll = [this](double y) { scrollTo(y); };
    struct Step {
        double offset;
        bool pageTurns; // the hero page moves first (on the side the frame is on)
    };
    const Step steps[] = {{110, false}, {95, false}, {110, false}, {95, true}, {110, false}};
    std::vector<Image> keptPictures;
    for (bool kept : {true, false}) {
        if (!kept)
            ::setenv(DiscoverShelfAtmosphere::noKeptSchemeCanvasesEnvironmentKey, "1", 1);
        host(items(0, 3), ColorScheme::light);
        ASSERT_TRUE(waitForEntries({"t0", "t1", "t2"}));
        drawnAt(scroll, *view, 95);
        auto rest = [this] {
            for (int k = 0; k < platform::ui::Renderer::kPreparationPassesAtRest &&
                            platform::ui::Renderer::prepareAhead(*view, 2, platform::ui::Renderer::kPreparedPixelsPerPass,
                                                                 {}, true) > 0;
                 ++k) {
            }
        };
        rest();
        double at = 95;
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            const Step step = steps[i];
            if (step.pageTurns) {
                ASSERT_TRUE(recorded->pageProgress);
                recorded->pageProgress(1.25);
                drawnAt(scroll, *view, at);
                rest();
            }
            at = step.offset;
            const auto twinsBefore = platform::ui::detail::rendererCounters().rastersCopiedFromTwins;
            scrollTo(step.offset);
            const Image stepped = platform::ui::Renderer::renderToImage(*view, 2);
            const auto twins = platform::ui::detail::rendererCounters().rastersCopiedFromTwins - twinsBefore;
            // Without kept canvases one part is drawn and the other takes it.
            EXPECT_EQ(twins, kept ? 2u : 1u) << "offset " << step.offset << ", kept " << kept;
            platform::ui::Renderer::Options fresh;
            fresh.usesCaches = false;
            const Image afresh = platform::ui::Renderer::renderToImage(*view, 2, std::nullopt, fresh);
            ASSERT_EQ(stepped.height(), afresh.height());
            const int top = 2 * 485;
            Image below(stepped.width(), stepped.height() - top, platform::graphics::PixelFormat::RGBA8);
            Image freshBelow(stepped.width(), stepped.height() - top, platform::graphics::PixelFormat::RGBA8);
            for (int y = top; y < stepped.height(); ++y)
                for (int x = 0; x < stepped.width(); ++x) {
                    below.setPixel(x, y - top, stepped.pixel(x, y));
                    freshBelow.setPixel(x, y - top, afresh.pixel(x, y));
                }
            EXPECT_EQ(differingShare(below, freshBelow, 0), 0) << "offset " << step.offset << ", kept " << kept;
            if (kept) {
                keptPictures.push_back(stepped);
            } else if (!step.pageTurns) { // (a turned page's hero may differ by a level with its history)
                EXPECT_EQ(differingShare(keptPictures.at(i), stepped, 0), 0) << "offset " << step.offset;
            }
        }
        unhost();
        ::unsetenv(DiscoverShelfAtmosphere::noKeptSchemeCanvasesEnvironmentKey);
    }
}

// Sets the switch back to the path on which a step of the reveal evaluates the whole frame.
struct RevealEvaluatesFrame {
    explicit RevealEvaluatesFrame(bool on) {
        if (on)
            ::setenv(Frame::revealEvaluatesFrameEnvironmentKey, "1", 1);
        else
            ::unsetenv(Frame::revealEvaluatesFrameEnvironmentKey);
    }
    ~RevealEvaluatesFrame() { ::unsetenv(Frame::revealEvaluatesFrameEnvironmentKey); }
};

// A step of the reveal reaches the shelves' surface and the hero's background only: the frame's
// scroll view (which builds the hero) is not evaluated again, while the surface follows each step.
// On the old path every step builds the hero again, which is what the count tells apart.
TEST_F(HostedFrame, ARevealStepBuildsNeitherTheHeroNorTheRows) {
    for (bool oldPath : {false, true}) {
        RevealEvaluatesFrame path(oldPath);
        host(items(0, 3));
        // The atmosphere's artwork lands first (the frame observes its store).
        ASSERT_TRUE(waitForEntries({"t0", "t1", "t2"}));
        settle();
        const int heroes = recorded->heroBuilds;
        const std::size_t rows = recorded->widths.size();
        const std::size_t surfaces = recorded->surfaceOpacities.size();
        ASSERT_GE(heroes, 1);
        for (double y : {20.0, 55.0, 110.0, 165.0, 220.0, 180.0, 0.0})
            scrollTo(y);
        EXPECT_GE(recorded->surfaceOpacities.size(), surfaces + 6) << "old path " << oldPath;
        EXPECT_EQ(recorded->widths.size(), rows) << "old path " << oldPath;
        if (oldPath)
            EXPECT_GE(recorded->heroBuilds, heroes + 6) << "the old path evaluates the frame at every step";
        else
            EXPECT_EQ(recorded->heroBuilds, heroes) << "a step of the reveal built the hero again";
        unhost();
    }
}

// The pictures of the reveal reached step by step, its state carried from step to step, are those
// of a frame hosted afresh at each offset on the old path (the reveal an input of the whole frame),
// pixel for pixel, in both schemes, down through the reveal, past it and back.
TEST_F(HostedFrame, TheRevealStepByStepDrawsWhatAFreshFrameOnTheOldPathDraws) {
    auto scroll = [this](double y) { scrollTo(y); };
    const std::vector<double> offsets = {0.0, 40.0, 110.0, 163.25, 220.0, 301.5, 130.0, 0.0};
    for (auto scheme : {ColorScheme::dark, ColorScheme::light}) {
        std::vector<Image> stepped;
        {
            RevealEvaluatesFrame path(false);
            host(items(0, 3), scheme);
            ASSERT_TRUE(waitForEntries({"t0", "t1", "t2"}));
            settle();
            for (double offset : offsets)
                stepped.push_back(drawnAt(scroll, *view, offset));
            unhost();
        }
        RevealEvaluatesFrame path(true);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            host(items(0, 3), scheme);
            ASSERT_TRUE(waitForEntries({"t0", "t1", "t2"}));
            settle();
            const Image fresh = drawnAt(scroll, *view, offsets[i]);
            EXPECT_EQ(differingShare(stepped[i], fresh, 0), 0) << "offset " << offsets[i];
            unhost();
        }
    }
}

// The performance mode is read once per process: each switched-off case runs in a child, this
// test executable again with the mode set, running only the check below.
TEST_F(HostedFrame, NoOrFlatAtmosphereEmptiesTheStore) {
    const char* mode = std::getenv(MarivoltPerformanceIsolation::modeEnvironmentKey);
    if (mode && *mode) {
        // Material made before the frame comes: it is thrown away, and nothing new is made.
        auto image = std::make_shared<Image>(16, 16, platform::graphics::PixelFormat::RGBA8);
        image->fill({200, 30, 30, 255});
        atmosphere->prepare("t0", image);
        EXPECT_FALSE(Frame::atmosphereEnabled());
        host(items(0, 3));
        MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_FALSE(atmosphere->enabled());
        EXPECT_TRUE(atmosphere->entries.get().empty());
        EXPECT_TRUE(atmosphere->pending().empty());
        const auto colour = Frame::backgroundColor(true, *atmosphere, Frame::atmosphereIds(items(0, 3)), 0);
        EXPECT_EQ(colour, declarative::Color(DiscoverAtmosphereColor::fallback().color()));
        return;
    }
    EXPECT_TRUE(Frame::atmosphereEnabled());
    for (const char* token : {"noAtmosphere", "flatAtmosphere"}) {
        const std::string command = std::string(MarivoltPerformanceIsolation::modeEnvironmentKey) + "=" + token +
                                    " /proc/" + std::to_string(::getpid()) +
                                    "/exe --gtest_filter=HostedFrame.NoOrFlat* >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << token;
    }
}

} // namespace
} // namespace marivolt
