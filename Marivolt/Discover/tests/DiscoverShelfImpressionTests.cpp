// Shelf impressions and the small shared pieces of the Discover page: the half-visibility test as a
// table of geometries, the impression modifier on cards laid out in real scroll views (drawn on
// the offscreen platform, scrolled by their position), the promotion identities and the section
// background band.

#include "Marivolt/Discover/DiscoverShelfPromotion.hpp"
#include "Marivolt/Discover/SectionBackgroundView.hpp"
#include "Marivolt/Discover/ShelfImpressionModifier.hpp"
#include "Marivolt/Shell/ScrollVisibility.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/analytics/AnalyticsClient.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace marivolt;
namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::graphics::Point;
using platform::graphics::Rect;
using platform::graphics::Size;

namespace {

// Stands in for the analytics client of the process: tracked events are kept in the order they
// arrive and identity calls are dropped, so a test can read back what a log flush sent.
class RecordingAnalytics final : public platform::analytics::AnalyticsClient {
public:
    void track(platform::analytics::TrackedEvent event) override { events.push_back(std::move(event)); }
    void identify(platform::foundation::Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return "device"; }
    std::vector<platform::analytics::TrackedEvent> named(const std::string& name) const {
        std::vector<platform::analytics::TrackedEvent> out;
        for (const auto& event : events)
            if (event.eventType == name)
                out.push_back(event);
        return out;
    }
    std::vector<platform::analytics::TrackedEvent> events;
};

// The two rectangles are the visible parts of the horizontal and the vertical scroll view in the
// card's own coordinates; an empty one means there is no such scroll view and sets no condition. A
// view without area is not seen in any case.
TEST(HalfVisibility, AViewCountsWhenHalfOfItsAreaLiesInsideEachEnclosingScrollView) {
    struct Case {
        const char* name;
        ScrollViewsGeometry geometry;
        bool seen;
    };
    // The card's area is 10,000. A rectangle from x 50 overlaps 50 x 100 = 5,000, just half; from
    // x 51 it is 4,900. In the row "half in both" the common part is a quarter of the card, yet it
    // counts, because each scroll view is tested alone.
    const Size card{100, 100};
    const std::vector<Case> cases{
        {"zero width", {{0, 100}, Rect(0, 0, 500, 500), std::nullopt}, false},
        {"zero height", {{100, 0}, Rect(0, 0, 500, 500), Rect(0, 0, 500, 500)}, false},
        {"zero size outside any scroll view", {{0, 0}, std::nullopt, std::nullopt}, false},
        {"outside any scroll view", {card, std::nullopt, std::nullopt}, true},
        {"exactly half in the horizontal one", {card, Rect(50, -20, 400, 200), std::nullopt}, true},
        {"49 % in the horizontal one", {card, Rect(51, 0, 400, 200), std::nullopt}, false},
        {"outside the horizontal one", {card, Rect(300, 0, 400, 200), std::nullopt}, false},
        {"exactly half in the vertical one", {card, std::nullopt, Rect(0, -50, 100, 100)}, true},
        {"49 % in the vertical one", {card, std::nullopt, Rect(0, -51, 100, 100)}, false},
        {"half in both", {card, Rect(-50, 0, 100, 100), Rect(0, 50, 100, 100)}, true},
        {"whole in the shelf, outside the page", {card, Rect(0, 0, 500, 100), Rect(0, 200, 500, 500)}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isHalfVisibleInScrollViews(c.geometry), c.seen) << c.name;
}

TEST(DiscoverShelfPromotionID, TheSameItemInTwoShelvesIsTwoCards) {
    const DiscoverShelfPromotionID a{"home|new", "w1"};
    const DiscoverShelfPromotionID b{"home|calm", "w1"};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (DiscoverShelfPromotionID{"home|new", "w1"}));
    // Equal ids must hash alike, or the set below could keep the card a twice.
    EXPECT_EQ(std::hash<DiscoverShelfPromotionID>()(a),
              std::hash<DiscoverShelfPromotionID>()({"home|new", "w1"}));
    // The hash takes the shelf first: swapping the fields is another card.
    EXPECT_NE(std::hash<DiscoverShelfPromotionID>()({"x", "y"}),
              std::hash<DiscoverShelfPromotionID>()({"y", "x"}));
    std::unordered_set<DiscoverShelfPromotionID> cards{a, b, {"home|new", "w1"}};
    EXPECT_EQ(cards.size(), 2u);
    // The payload lists the item first and the shelf second, the reverse of the promotion id
    // above; both are strings, so a swap compiles.
    EXPECT_NE((DiscoverShelfPromotionPayload{"w1", "home|new"}),
              (DiscoverShelfPromotionPayload{"w1", "home|calm"}));
}

// Cards of 100 x 100 points in shelves of 250 x 100 points, each reporting to the test's log.
class ShelfImpressionTest : public ::testing::Test {
protected:
    // Filled by position in the tests: name, ids, offset. offset is the horizontal scroll
    // position, enabled goes to the modifier, and scrolls set to false leaves the row without a
    // scroll view of its own.
    struct Shelf {
        std::string name;
        std::vector<std::string> ids;
        double offset = 0;
        bool enabled = true;
        bool scrolls = true;
    };

    AnyView card(const Shelf& shelf, std::size_t index) {
        ShelfImpressionModifier modifier;
        modifier.isEnabled = shelf.enabled;
        modifier.wallpaperID = shelf.ids[index];
        modifier.shelf = "discover:" + shelf.name;
        // Counts its calls, so a test can tell that the modifier asks for a position when it
        // records a card and not on each layout. index is copied into the closure, which outlives
        // this call.
        modifier.position = [this, index] {
            ++positionsAsked;
            return std::int64_t(index);
        };
        modifier.impressionLog = &log;
        // The frame comes before the modifier, so visibility is judged on 100 x 100 points. The id
        // ties a card to its wallpaper, which lets its seen state carry over from one show to the
        // next.
        return AnyView(declarative::Color::gray()).frame(100, 100).modifier(modifier).id(shelf.ids[index]);
    }
    AnyView row(const Shelf& shelf) {
        std::vector<AnyView> cards;
        for (std::size_t i = 0; i < shelf.ids.size(); ++i)
            cards.push_back(card(shelf, i));
        AnyView stack(declarative::HStack(declarative::VerticalAlignment::center, 0.0, std::move(cards)));
        if (!shelf.scrolls)
            return stack.frame(250, 100, declarative::Alignment::topLeading());
        const Point offset{shelf.offset, 0};
        // A constant binding pins the scroll view to the given offset. To scroll, a test calls
        // show again with another offset.
        return AnyView(declarative::ScrollView(declarative::Axes::horizontal, stack)
                           .scrollPosition(declarative::Binding<Point>::constant(offset)))
            .frame(250, 100);
    }
    // The shelves stacked; with `pageHeight`, inside a vertical scroll view that tall (the page).
    void show(const std::vector<Shelf>& shelves, std::optional<double> pageHeight = std::nullopt) {
        std::vector<AnyView> rows;
        for (const auto& shelf : shelves)
            rows.push_back(row(shelf).id(shelf.name));
        AnyView root =
            AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0.0, std::move(rows)))
                .frame(250, 100.0 * shelves.size(), declarative::Alignment::topLeading());
        if (pageHeight)
            root =
                AnyView(declarative::ScrollView(declarative::Axes::vertical, root)).frame(250, *pageHeight);
        // The first call builds the host, later ones replace the root in it, so the cards keep
        // their state and entering or leaving the view is observed as a change. The host's frame
        // is fixed by the first call.
        if (!hosting) {
            hosting = std::make_shared<declarative::HostingView>(root);
            hosting->setFrame(Rect(0, 0, 250, pageHeight.value_or(100.0 * shelves.size())));
        } else {
            hosting->setRootView(root);
        }
        for (int i = 0; i < 3; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
    }
    // A shelf of wallpapers w0 ... w5 scrolled to `offset`.
    static Shelf shelf(double offset, const std::string& name = "new") {
        return Shelf{name, {"w0", "w1", "w2", "w3", "w4", "w5"}, offset};
    }

    ShelfImpressionTest() {
        // The factory has to be in place before setup, which gets the client from it; here it
        // hands out the recorder of this fixture.
        pelwarn::Analytics::setClientFactory(
            [this](std::shared_ptr<platform::analytics::AnalyticsConfiguration>) { return analytics; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
    }
    // Runs before the members are destroyed, so the process-wide analytics are reset while the
    // recorder and the log still exist.
    ~ShelfImpressionTest() override { pelwarn::Analytics::resetForTesting(); }

    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    // The modifiers hold a plain pointer to this log. hosting is declared after it and so is
    // destroyed first, which takes the views down while the log still exists.
    ImpressionLog log;
    int positionsAsked = 0;
    std::shared_ptr<declarative::HostingView> hosting;
};

TEST_F(ShelfImpressionTest, CardsHalfInViewAreReportedOnceUntilTheLogFlushes) {
    show({shelf(0)});
    // w2 lies at 200...300 of a 250-point viewport: exactly half in.
    EXPECT_EQ(log.order(), (std::vector<std::string>{"w0", "w1", "w2"}));
    show({shelf(51)}); // w0 49 % in: no longer seen; w3 1 % in: not yet
    EXPECT_EQ(log.order(), (std::vector<std::string>{"w0", "w1", "w2"}));
    // The viewport now spans 150 to 400: w1 is half in, w2 and w3 are whole, and w4 starts at 400,
    // just outside.
    show({shelf(150)});
    EXPECT_EQ(log.order(), (std::vector<std::string>{"w0", "w1", "w2", "w3"}));
    const int asked = positionsAsked;
    show({shelf(0)}); // w0 back in view before a flush: not reported again
    EXPECT_EQ(log.order(), (std::vector<std::string>{"w0", "w1", "w2", "w3"}));
    EXPECT_EQ(positionsAsked, asked) << "a recorded wallpaper's position is not asked again";

    log.flush();
    EXPECT_TRUE(log.order().empty());
    // Of the cards in view at the flush, w0 alone leaves at offset 51 and returns at 0. w1 and w2
    // stay in view throughout, so the flush by itself does not report them again.
    show({shelf(51)});
    show({shelf(0)}); // after the flush, coming back in is a new impression
    EXPECT_EQ(log.order(), (std::vector<std::string>{"w0"}));
}

TEST_F(ShelfImpressionTest, AWallpaperInTwoShelvesIsReportedWithTheShelfWhereItWasFirstSeen) {
    // dup lies at 300 to 400 in the first shelf, beyond its 250-point viewport, and at 0 to 100 in
    // the second.
    Shelf calm{"calm", {"a0", "a1", "a2", "dup"}, 0};
    Shelf fresh{"fresh", {"dup", "b1"}, 0};
    show({calm, fresh}); // the first shelf's copy lies out of view, the second's in it
    EXPECT_EQ(log.order(), (std::vector<std::string>{"a0", "a1", "a2", "dup", "b1"}));
    calm.offset = 150; // the first shelf's copy comes into view too
    show({calm, fresh});
    EXPECT_EQ(log.order(), (std::vector<std::string>{"a0", "a1", "a2", "dup", "b1"}));

    // The flushed event carries the shelf and position of the card seen first.
    EXPECT_EQ(positionsAsked, 5);
    log.flush();
    const auto events = analytics->named("wallpapers_shown");
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].eventProperties);
    const auto& properties = *events[0].eventProperties;
    // The event's arrays run in parallel: index 3 is dup in each of them, with shelf fresh and
    // position 0, not calm and position 3.
    EXPECT_EQ(properties["wallpaper_ids"][3].get<std::string>(), "dup");
    EXPECT_EQ(properties["shelves"][3].get<std::string>(), "discover:fresh");
    EXPECT_EQ(properties["positions"][3].get<std::int64_t>(), 0);
    EXPECT_EQ(properties["shelf_wallpapers"][0].get<std::string>(), "discover:calm|a0");
}

TEST_F(ShelfImpressionTest, ADisabledModifierRecordsNothingAndACardOutsideScrollViewsCounts) {
    Shelf disabled = shelf(0, "cards");
    disabled.enabled = false;
    show({disabled});
    EXPECT_TRUE(log.order().empty());
    EXPECT_EQ(positionsAsked, 0);

    // A new host starts without the card state of the disabled shelf.
    hosting.reset();
    Shelf plain{"plain", {"p0", "p1"}, 0};
    plain.scrolls = false;
    show({plain});
    EXPECT_EQ(log.order(), (std::vector<std::string>{"p0", "p1"}));
}

TEST_F(ShelfImpressionTest, AShelfBelowThePagesVisiblePartReportsNothing) {
    Shelf top{"top", {"t0", "t1", "t2"}, 0};
    Shelf half{"half", {"h0", "h1"}, 0};
    Shelf below{"below", {"b0", "b1"}, 0};
    // Rows lie at 0, 100 and 200. Of the second, 50 of 100 points show, exactly half, and that
    // counts; t2 is likewise half in, sideways, at 200 to 300 of a 250-point viewport.
    show({top, half, below}, 150.0); // the page shows 150 of its 300 points: half of the second row
    EXPECT_EQ(log.order(), (std::vector<std::string>{"t0", "t1", "t2", "h0", "h1"}));
}

TEST(SectionBackgroundView, AddsTheControlBackgroundOntoWhatLiesBehindIt) {
    AnyView root =
        AnyView(declarative::ZStack({AnyView(declarative::Color::black()), AnyView(SectionBackgroundView{})}))
            .frame(40, 20);
    auto hosting = std::make_shared<declarative::HostingView>(root);
    hosting->setFrame(Rect(0, 0, 40, 20));
    platform::core::MainExecutor::shared().runUntilIdle();
    hosting->updateNow();
    // The image too starts from black, so whatever light the pixel has was added by the band.
    const auto image = platform::ui::Renderer::renderToImage(*hosting, 1, platform::graphics::Color::black());
    const auto centre = image.pixel(20, 10);
    EXPECT_GT(int(centre.r) + centre.g + centre.b, 0) << "lighter than the black behind it";
    EXPECT_EQ(centre.r, image.pixel(2, 2).r) << "the band fills the whole frame";
}

} // namespace
