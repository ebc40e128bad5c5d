// The card item's life in a real offscreen window with real files: when its thumbnail load starts,
// is replaced, is cancelled and is kept; its hover area; its title line; and the main thread kept
// free while a large thumbnail decodes.

#include "MarivoltUI/Cards/CardItemView.hpp"
#include "MarivoltUI/Cards/CardPlaceholder.hpp"
#include "MarivoltUI/tests/CardFixtures.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/ImageDecoding.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <thread>

using namespace marivolt;
using namespace marivolt::test;
using namespace std::chrono_literals;
namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::core::MainExecutor;
using platform::foundation::URL;
using platform::graphics::Image;
using platform::graphics::Rgba8;

namespace {

constexpr double kWidth = 160;                                                  // points
constexpr double kItemHeight = kWidth / CardItemView::tileAspectRatio + 5 + 18; // 123

const Rgba8 kRed{220, 20, 20, 255}, kBlue{20, 40, 220, 255};

struct Log {
    std::vector<bool> overlay; // every value the overlay builder was called with
};

// One item at the top-leading corner of a 200 x 160 window, on the manual clock.
struct Shown {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;

    explicit Shown(std::optional<URL> url, std::optional<std::string> title = "Title") {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 200, 160));
        hosting = std::make_shared<declarative::HostingView>(root(std::move(url), std::move(title)));
        hosting->setFrame(platform::graphics::Rect(0, 0, 200, 160));
        window->setContentView(hosting);
        hosting->updateNow();
    }
    ~Shown() { window->close(); }

    AnyView root(std::optional<URL> url, std::optional<std::string> title) const {
        auto calls = log;
        return AnyView(CardItemView(std::move(url), std::move(title), 8, SceneCapabilities{},
                                    [calls](bool hovered) {
                                        calls->overlay.push_back(hovered);
                                        return AnyView(declarative::EmptyView());
                                    }))
            .frame(kWidth, std::nullopt)
            .frame(200, 160, declarative::Alignment::topLeading());
    }
    void show(std::optional<URL> url, std::optional<std::string> title = "Title") {
        hosting->setRootView(root(std::move(url), std::move(title)));
        hosting->updateNow();
    }
    Image picture() { return platform::ui::Renderer::renderToImage(*hosting, kScale); }
    Rgba8 tileCentre() { return picture().pixel(int(kWidth / 2 * kScale), int(50 * kScale)); }
    // The loads run, the tile is drawn (asking for the decode) and, while `colour` is not shown,
    // the decode's redraw is waited for (up to two seconds).
    Rgba8 settled(std::optional<Rgba8> colour = std::nullopt) {
        MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        Rgba8 centre = tileCentre();
        for (int i = 0; i < 200 && (!colour || !(centre == *colour)); ++i) {
            std::this_thread::sleep_for(10ms);
            MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
            centre = tileCentre();
            if (!colour && i >= 10)
                break; // nothing particular awaited: a tenth of a second is enough
        }
        return centre;
    }
};

// Two files of solid colours in the test's folder.
struct Files {
    TestFolder folder;
    URL red = write("red.png", kRed);
    URL blue = write("blue.png", kBlue);
    URL write(const std::string& name, Rgba8 colour) const {
        const auto path = folder.path / name;
        writeFile(path, platform::graphics::encodePNG(*solidPicture(colour)));
        return URL::fileURL(path);
    }
};

Rgba8 placeholder() {
    const auto c = platform::ui::systemColor(platform::ui::SystemColor::alternatingContentBackground1, false);
    return Rgba8{std::uint8_t(std::lround(c.red * 255)), std::uint8_t(std::lround(c.green * 255)),
                 std::uint8_t(std::lround(c.blue * 255)), 255};
}

void expectColour(Rgba8 actual, Rgba8 expected, const std::string& what) {
    EXPECT_NEAR(actual.r, expected.r, 3) << what;
    EXPECT_NEAR(actual.g, expected.g, 3) << what;
    EXPECT_NEAR(actual.b, expected.b, 3) << what;
}

TEST(CardItemViewLifecycle, AppearingWithoutAUrlStartsNoLoad) {
    Files files;
    std::size_t withAnotherUrl = 0;
    {
        // A card given another URL after it was made loads it: one load's turns.
        Shown shown(files.red);
        MainExecutor::shared().runUntilIdle();
        shown.show(files.blue);
        withAnotherUrl = MainExecutor::shared().runUntilIdle();
    }
    Shown shown(std::nullopt);
    EXPECT_LT(MainExecutor::shared().runUntilIdle(), withAnotherUrl) << "no load's turns";
    expectColour(shown.settled(), placeholder(), "no picture");
}

// The body nodes of a subtree.
int bodyNodesIn(declarative::Node& node) {
    int count = dynamic_cast<declarative::BodyNodeBase*>(&node) ? 1 : 0;
    node.forEachChild([&](declarative::Node& child) { count += bodyNodesIn(child); });
    return count;
}

// A card made with a URL has its file's image from its first build: appearing starts no load
// and evaluates nothing again (each body of the shown card ran once), no node of the tile's
// placeholder is made and dropped, and the picture is drawn without a turn of the main executor.
TEST(CardItemViewLifecycle, AppearingEvaluatesNoBodyAgain) {
    Files files;
    Shown shown(files.red);
    auto& graph = shown.hosting->graph();
    ASSERT_NE(graph.root(), nullptr);
    EXPECT_EQ(graph.statistics().bodyEvaluations, std::uint64_t(bodyNodesIn(*graph.root())));
    EXPECT_EQ(graph.statistics().nodesDropped, 0u) << "a placeholder made and replaced";
    expectColour(shown.settled(kRed), kRed, "the picture");
    EXPECT_EQ(graph.statistics().bodyEvaluations, std::uint64_t(bodyNodesIn(*graph.root())))
        << "the picture's body ran again for its image";
}

// The picture arriving runs the picture's body alone: the card (its overlay, counted here by the
// overlay builder's calls, its title and modifiers) is built once, as only the tile's picture
// changed. (A hover, which the overlay shows, still runs the card again: the test below.)
TEST(CardItemViewLifecycle, ThePictureArrivingLeavesTheRestOfTheCardAsItWas) {
    Files files;
    Shown shown(files.red);
    expectColour(shown.settled(kRed), kRed, "the picture");
    EXPECT_EQ(shown.log->overlay.size(), 1u) << "the card's body ran again for its picture";
    // The picture after another URL: still only the picture's body.
    shown.show(files.blue);
    expectColour(shown.settled(kBlue), kBlue, "the second picture");
    EXPECT_EQ(shown.log->overlay.size(), 2u) << "once for the new URL, not again for its picture";
}

TEST(CardItemViewLifecycle, ASecondUrlBeforeTheFirstLoadRanShowsOnlyTheSecond) {
    Files files;
    Shown shown(files.red); // the load of red is posted, not run
    shown.show(files.blue); // cancelled and replaced before it ran
    expectColour(shown.settled(kBlue), kBlue, "the second picture");
    // Nothing left to set the first picture afterwards.
    std::this_thread::sleep_for(50ms);
    expectColour(shown.settled(), kBlue, "still the second picture");
}

TEST(CardItemViewLifecycle, TheSameUrlAgainDoesNotLoadAgain) {
    Files files;
    Shown shown(files.red);
    expectColour(shown.settled(kRed), kRed, "loaded");
    // The file now holds blue: a new load would show it, the kept image does not.
    files.write("red.png", kBlue);
    shown.show(URL::fileURL(files.red.path()), "Another title");
    expectColour(shown.settled(), kRed, "the same URL kept its image");
    // Another URL and back: loaded anew, the file read as it is now.
    shown.show(files.blue);
    expectColour(shown.settled(kBlue), kBlue, "another URL");
    shown.show(files.red);
    expectColour(shown.settled(kBlue), kBlue, "the first URL loaded again");
}

TEST(CardItemViewLifecycle, NoUrlAfterOneClearsThePicture) {
    Files files;
    Shown shown(files.red);
    expectColour(shown.settled(kRed), kRed, "loaded");
    shown.show(std::nullopt);
    expectColour(shown.settled(), placeholder(), "cleared");
}

TEST(CardItemViewLifecycle, DisappearingCancelsTheLoadAndComingBackKeepsTheOldPicture) {
    Files files;
    Shown shown(files.red);
    expectColour(shown.settled(kRed), kRed, "loaded");
    shown.show(files.blue);                // the load of blue is posted
    shown.window->setContentView(nullptr); // the item leaves the window before it runs
    MainExecutor::shared().runUntilIdle();
    shown.window->setContentView(shown.hosting);
    shown.hosting->updateNow();
    expectColour(shown.settled(), kRed, "the old picture, the cancelled load never set");
    std::this_thread::sleep_for(50ms);
    expectColour(shown.settled(), kRed, "and no load restarted on reappearing");
}

TEST(CardItemViewLifecycle, HoveringTheTitleLineTellsTheOverlay) {
    Shown shown(std::nullopt);
    ASSERT_FALSE(shown.log->overlay.empty());
    EXPECT_FALSE(shown.log->overlay.back());
    using T = platform::ui::Event::Type;
    auto mouse = [](T type, double x, double y) {
        platform::ui::Event e;
        e.type = type;
        e.locationInWindow = {x, y};
        return e;
    };
    // The gap between tile and title (y 100 to 105) and the title line (105 to 123) are the item.
    shown.hosting->mouseEntered(mouse(T::mouseEntered, 150, 102));
    shown.hosting->updateNow();
    EXPECT_TRUE(shown.log->overlay.back());
    shown.hosting->mouseMoved(mouse(T::mouseMoved, 150, 120));
    shown.hosting->updateNow();
    EXPECT_TRUE(shown.log->overlay.back());
    shown.hosting->mouseMoved(mouse(T::mouseMoved, 150, 140));
    shown.hosting->updateNow();
    EXPECT_FALSE(shown.log->overlay.back()) << "below the item";
}

TEST(CardItemViewLayout, TheTitleIsOneLineOfEighteenPointsWithOrWithoutATitle) {
    const std::string longTitle = "A title far too long for the width of one item, cut to its single line";
    for (const auto& title : std::vector<std::optional<std::string>>{longTitle, "Short", std::nullopt}) {
        auto heights = std::make_shared<std::vector<double>>();
        auto item = AnyView(CardItemView(std::nullopt, title, 8, SceneCapabilities{},
                                         [](bool) { return AnyView(declarative::EmptyView()); }))
                        .background(AnyView(
                            declarative::GeometryReader([heights](const declarative::GeometryProxy& p) {
                                heights->push_back(p.size().height);
                                return AnyView(declarative::EmptyView());
                            })));
        const auto picture = render(item.frame(kWidth, std::nullopt)
                                        .frame(kWidth, 200, declarative::Alignment::top())
                                        .background(AnyView(declarative::Color::white())),
                                    {kWidth, 200});
        ASSERT_FALSE(heights->empty());
        EXPECT_DOUBLE_EQ(heights->back(), kItemHeight) << title.value_or("no title");
        // No ink below the title line: one line only.
        int ink = 0;
        for (int y = int(kItemHeight * kScale); y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                ink += picture.pixel(x, y).r < 200 ? 1 : 0;
        EXPECT_EQ(ink, 0) << title.value_or("no title");
    }
}

// The item in a window on screen, and what the window's own paints put there: the picture a
// paint shows, not one drawn again for the test.
struct OnScreen {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;

    explicit OnScreen(URL url) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 200, 160));
        hosting = std::make_shared<declarative::HostingView>(root(std::move(url)));
        hosting->setFrame(platform::graphics::Rect(0, 0, 200, 160));
        window->setContentView(hosting);
        window->orderFront();
        for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        hosting->updateNow();
    }
    ~OnScreen() {
        window->close();
        MainExecutor::shared().runUntilIdle();
    }
    static AnyView root(URL url) {
        return AnyView(CardItemView(std::move(url), "Title", 8, SceneCapabilities{},
                                    [](bool) { return AnyView(declarative::EmptyView()); }))
            .frame(kWidth, std::nullopt)
            .frame(200, 160, declarative::Alignment::topLeading());
    }
    void show(URL url) {
        hosting->setRootView(root(std::move(url)));
        hosting->updateNow();
    }
    // Runs what is due and lets the window paint once; false when nothing was painted.
    bool paint() {
        const auto before = window->repaintStatistics().paints;
        for (int i = 0; i < 50 && window->repaintStatistics().paints == before; ++i) {
            MainExecutor::shared().runUntilIdle();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return window->repaintStatistics().paints > before;
    }
    // The tile's centre as the window shows it now.
    Rgba8 tileCentre() const {
        const auto shown = window->grabScreenImage();
        const double scale = shown.width() / 200.0;
        return shown.pixel(int(kWidth / 2 * scale), int(50 * scale));
    }
    // Paints until every decode asked for has come back and been painted.
    void settle() {
        using platform::declarative::detail::fileImageDecodesAsked;
        using platform::declarative::detail::fileImageDecodesEnded;
        for (int i = 0; i < 500 && fileImageDecodesEnded() < fileImageDecodesAsked(); ++i)
            std::this_thread::sleep_for(2ms);
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
            paint();
        }
    }
};

bool sameColour(Rgba8 a, Rgba8 b) {
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3 && a.a == b.a;
}

// Files larger than the tile, so the image view keeps the reduction it decodes for the tile.
struct LargeFiles {
    TestFolder folder;
    URL write(const std::string& name, Rgba8 colour) const {
        const auto path = folder.path / name;
        writeFile(path, platform::graphics::encodePNG(*solidPicture(colour, 640, 400)));
        return URL::fileURL(path);
    }
    // Shown once until its picture is there, so the tile's reduction of it is kept.
    URL kept(const std::string& name, Rgba8 colour) const {
        auto url = write(name, colour);
        OnScreen once(url);
        once.paint();
        once.settle();
        EXPECT_TRUE(sameColour(once.tileCentre(), colour)) << name << " never shown";
        return url;
    }
};

const Rgba8 kGreen{20, 200, 40, 255}, kYellow{230, 210, 20, 255};

// A card whose thumbnail the image views already keep (a card that came back with a search or a
// scroll) shows it in the first paint that draws it; a thumbnail not kept shows the empty tile
// first and its picture once its decode came back. The card has its picture from its first
// build, so the first paint is the one the window makes as it is shown.
TEST(CardItemViewLoading, AKeptThumbnailIsInTheCardsFirstPaintAnUnkeptOneFollows) {
    LargeFiles files;
    const URL red = files.kept("red.png", kRed);
    {
        const auto atOnce = platform::declarative::detail::fileImageReductionsShownAtOnce();
        OnScreen shown(red);
        ASSERT_EQ(shown.window->repaintStatistics().paints, 1u) << "the window's first paint, as it was shown";
        EXPECT_TRUE(sameColour(shown.tileCentre(), kRed)) << "the kept picture missing from the first paint";
        EXPECT_EQ(platform::declarative::detail::fileImageReductionsShownAtOnce() - atOnce, 1u);
        // The first paint is the card's final picture: the window drawn again whole shows the same.
        const auto first = shown.window->grabScreenImage();
        shown.window->setNeedsDisplay();
        shown.settle();
        const auto again = shown.window->grabScreenImage();
        ASSERT_EQ(first.width(), again.width());
        ASSERT_EQ(first.height(), again.height());
        int differing = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                differing += first.pixel(x, y) == again.pixel(x, y) ? 0 : 1;
        EXPECT_EQ(differing, 0) << "the first paint differs from the window drawn again";
    }
    const URL blue = files.write("blue.png", kBlue);
    const auto asked = platform::declarative::detail::fileImageDecodesAsked();
    OnScreen shown(blue);
    ASSERT_EQ(shown.window->repaintStatistics().paints, 1u) << "the window's first paint, as it was shown";
    EXPECT_FALSE(sameColour(shown.tileCentre(), kBlue)) << "a picture not kept is drawn once its decode is back";
    EXPECT_EQ(platform::declarative::detail::fileImageDecodesAsked() - asked, 1u);
    shown.settle();
    EXPECT_TRUE(sameColour(shown.tileCentre(), kBlue));
}

// A card given another thumbnail shows that one or none, never the one it is leaving: the kept
// one at once over a decode still on its way (which comes back to nothing), the empty tile when
// leaving a kept picture for one not kept.
TEST(CardItemViewLoading, AReplacedThumbnailNeverShowsTheOneItReplaced) {
    LargeFiles files;
    const URL red = files.kept("red.png", kRed);
    const URL green = files.write("green.png", kGreen);

    OnScreen shown(green); // its first paint asked for green's decode
    ASSERT_EQ(shown.window->repaintStatistics().paints, 1u);
    shown.show(red); // before it came back
    ASSERT_TRUE(shown.paint());
    EXPECT_TRUE(sameColour(shown.tileCentre(), kRed));
    shown.settle(); // green's decode ends and finds the view showing red
    EXPECT_TRUE(sameColour(shown.tileCentre(), kRed)) << "the replaced decode was drawn";

    shown.show(files.write("yellow.png", kYellow));
    ASSERT_TRUE(shown.paint());
    const auto leaving = shown.tileCentre();
    EXPECT_FALSE(sameColour(leaving, kRed)) << "the picture it left";
    EXPECT_FALSE(sameColour(leaving, kYellow)) << "not kept: drawn once its decode is back";
    shown.settle();
    EXPECT_TRUE(sameColour(shown.tileCentre(), kYellow));
}

TEST(CardItemViewLoading, AMainExecutorTimerKeepsItsRhythmWhileALargeThumbnailDecodes) {
    TestFolder folder;
    // A PNG: the image view decodes a JPEG for its small tile at an eighth of its size, which is
    // too quick to show the timer's rhythm, while a PNG's rows are all inflated whatever the size.
    const auto path = folder.path / "large.png";
    {
        auto large = madePicture(6000, 4000, [](int x, int y) {
            return Rgba8{std::uint8_t(x * 7), std::uint8_t(y * 5), std::uint8_t((x ^ y) & 0xff), 255};
        });
        writeFile(path, platform::graphics::encodePNG(*large));
    }
    Shown shown(URL::fileURL(path));
    MainExecutor::shared().runUntilIdle(); // the load sets the image made by reference
    shown.hosting->updateNow();

    // A timer on the real clock posting to the main executor every 5 ms.
    using Clock = std::chrono::steady_clock;
    auto ticks = std::make_shared<std::vector<Clock::time_point>>();
    auto running = std::make_shared<bool>(true);
    std::function<void()> schedule;
    schedule = [ticks, running, &schedule] {
        platform::core::RealClock::shared().callAfter(5ms, [ticks, running, &schedule] {
            MainExecutor::shared().post([ticks, running, &schedule] {
                if (!*running)
                    return;
                ticks->push_back(Clock::now());
                schedule();
            });
        });
    };
    schedule();

    const auto started = Clock::now();
    auto drawn = shown.tileCentre(); // this draw asks for the decode
    EXPECT_EQ(drawn.a, 0) << "nothing drawn before the pixels are there";
    Clock::time_point decoded{};
    while (Clock::now() - started < 20s) {
        MainExecutor::shared().runUntilIdle();
        std::this_thread::sleep_for(1ms);
        if (ticks->size() % 10 == 0 && shown.tileCentre().a == 255) {
            decoded = Clock::now();
            break;
        }
    }
    *running = false;
    ASSERT_NE(decoded, Clock::time_point{}) << "the large thumbnail was never drawn";
    const auto decodeTime = decoded - started;
    std::chrono::nanoseconds longestGap{0};
    for (std::size_t i = 1; i < ticks->size(); ++i)
        longestGap = std::max(longestGap, std::chrono::nanoseconds((*ticks)[i] - (*ticks)[i - 1]));
    EXPECT_GT(decodeTime, 100ms) << "a decode this short shows nothing";
    EXPECT_LT(longestGap * 3, decodeTime)
        << "the timer waited for the decode: longest gap "
        << std::chrono::duration<double, std::milli>(longestGap).count() << " ms";
    // Let the last timer fire and find the flag down.
    std::this_thread::sleep_for(20ms);
    MainExecutor::shared().runUntilIdle();
}

} // namespace
