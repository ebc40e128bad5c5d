// The profile screen's parts outside a window: the title-bar identity's threshold and the tab
// change, the tabs on offer, the statistic numbers, the submission badge's status and popover,
// and the shimmer's sweep (pixels of the block at the start, middle and end of a cycle).
#include "Marivolt/Profile/Screen/CompactProfileIdentity.hpp"
#include "Marivolt/Profile/Screen/ProfileStatisticsCards.hpp"
#include "Marivolt/Profile/Screen/ProfileTierBadge.hpp"
#include "Marivolt/Profile/Screen/ShimmerPlaceholder.hpp"
#include "Marivolt/Profile/Screen/SubmissionStatusBadge.hpp"
#include "Marivolt/Profile/Screen/UserProfileScreenModel.hpp"
#include "Marivolt/Profile/Screen/UserProfileView.hpp"
#include "Platform/declarative/tests/TestSupport.hpp"

#include <gtest/gtest.h>

namespace marivolt {
namespace {

namespace cloud = platform::cloud;
namespace declarative = platform::declarative;
namespace fd = platform::foundation;

// Both factories return null, so these tests cover the model's own state without any data source
// behind it. When a counter is passed, it must outlive the model, because the factory keeps the
// pointer.
UserProfileScreenModel makeModel(int* favoritesMade = nullptr) {
    return UserProfileScreenModel(
        [favoritesMade]() -> std::shared_ptr<UserFavoritesDataSource> {
            if (favoritesMade)
                ++*favoritesMade;
            return nullptr;
        },
        [] { return nullptr; });
}

TEST(UserProfileScreenModelTests, CompactIdentityShowsOnlyPastTheThreshold) {
    struct Step {
        double offset;
        bool shown;
    };
    // Exactly 120 keeps it hidden; the same side again changes nothing.
    const std::vector<Step> steps{{0, false},  {120, false}, {120.5, true},
                                  {300, true}, {100, false}, {50, false}};
    // One model goes through all the steps, so each result also depends on the offset before it.
    // At 100 the identity has to disappear again after being shown at 300.
    auto model = makeModel();
    for (const auto& step : steps) {
        model.handleScrollOffset(step.offset);
        EXPECT_EQ(model.showToolbarProfile(), step.shown) << step.offset;
    }
}

TEST(UserProfileScreenModelTests, ChangingTheTabHidesTheIdentityAtOnce) {
    auto model = makeModel();
    model.handleScrollOffset(400);
    ASSERT_TRUE(model.showToolbarProfile());
    // No scroll offset is reported between the two checks, so the tab change itself has to clear
    // the flag.
    model.selectTab(ProfileTab::favorites);
    EXPECT_EQ(model.selectedTab(), ProfileTab::favorites);
    EXPECT_FALSE(model.showToolbarProfile());
    // The new tab's grid scrolled past the threshold shows it again.
    model.handleScrollOffset(121);
    EXPECT_TRUE(model.showToolbarProfile());
}

TEST(UserProfileScreenModelTests, MyUploadsOnlyOnTheOwnProfileAndSourcesMadeOnce) {
    EXPECT_EQ(UserProfileScreenModel::availableTabs(false),
              (std::vector<ProfileTab>{ProfileTab::submissions, ProfileTab::favorites}));
    EXPECT_EQ(UserProfileScreenModel::availableTabs(true),
              (std::vector<ProfileTab>{ProfileTab::submissions, ProfileTab::favorites, ProfileTab::uploads}));
    int made = 0;
    // The source that comes back is null, as the factory made it, and is thrown away; only the
    // number of factory calls matters here.
    auto model = makeModel(&made);
    EXPECT_EQ(model.layout(), CollectionGridLayout::masonry);
    (void)model.favoritesDataSource();
    EXPECT_EQ(made, 1);
}

// Takes the two fields the view rules depend on. `std::nullopt` means no name at all, which the
// rules must treat like an empty one.
UserProfileRecord profile(bool isPublic, std::optional<std::string> name) {
    UserProfileRecord record(
        cloud::Record::make(UserProfileRecord::recordType, cloud::RecordID("profile-u")));
    record.setIsPublic(isPublic);
    record.setDisplayName(std::move(name));
    return record;
}

TEST(UserProfileViewRulesTests, PhaseNameAndCompactIdentityFollowTheProfile) {
    using Phase = UserProfileView::Phase;
    // The rows follow the order of precedence. Loading wins over a failure and a present profile,
    // a failure wins over a present profile, and only then does the profile decide: absent is
    // empty, otherwise its public flag picks the phase.
    EXPECT_EQ(UserProfileView::phase(true, true, profile(true, "Ada")), Phase::loading);
    EXPECT_EQ(UserProfileView::phase(false, true, profile(true, "Ada")), Phase::failed);
    EXPECT_EQ(UserProfileView::phase(false, false, std::nullopt), Phase::empty);
    EXPECT_EQ(UserProfileView::phase(false, false, profile(true, "Ada")), Phase::publicProfile);
    EXPECT_EQ(UserProfileView::phase(false, false, profile(false, "Ada")), Phase::privateProfile);

    EXPECT_EQ(UserProfileView::resolvedDisplayName(profile(true, "Ada")), "Ada");
    // A private profile gets the general name even though its record holds "Ada", so the view does
    // not reveal it. An empty name falls back in the same way.
    EXPECT_EQ(UserProfileView::resolvedDisplayName(profile(false, "Ada")), "Marivolt User");
    EXPECT_EQ(UserProfileView::resolvedDisplayName(profile(true, "")), "Marivolt User");

    // The first argument is the scroll state. It is necessary but not enough: the profile must
    // also be public and have a name that is not empty.
    EXPECT_TRUE(UserProfileView::showsCompactIdentity(true, profile(true, "Ada")));
    EXPECT_FALSE(UserProfileView::showsCompactIdentity(false, profile(true, "Ada")));
    // An empty name never shows, however far the grid scrolled; nor a private profile.
    EXPECT_FALSE(UserProfileView::showsCompactIdentity(true, profile(true, "")));
    EXPECT_FALSE(UserProfileView::showsCompactIdentity(true, profile(true, std::nullopt)));
    EXPECT_FALSE(UserProfileView::showsCompactIdentity(true, profile(false, "Ada")));
}

TEST(ProfileStatisticsCardsTests, NumbersPlaceholdersAndDashes) {
    using Visibility = ProfileStatisticsCards::Visibility;
    // A fixed locale keeps the expected separators independent of the region set on the machine
    // that runs the test.
    const fd::Locale english("en_US");
    // The first two flags must both be true for anything but `hidden`. Only then does the third
    // choose between `loading` and `shown`, which is why the third row is hidden although that
    // flag is set.
    EXPECT_EQ(ProfileStatisticsCards::visibility(true, true, true), Visibility::loading);
    EXPECT_EQ(ProfileStatisticsCards::visibility(true, true, false), Visibility::shown);
    EXPECT_EQ(ProfileStatisticsCards::visibility(true, false, true), Visibility::hidden);
    EXPECT_EQ(ProfileStatisticsCards::visibility(false, true, false), Visibility::hidden);

    EXPECT_EQ(ProfileStatisticsCards::numberText(Visibility::shown, 1234, english), "1,234");
    // Zero is a real number and is printed; the dash is kept for hidden statistics.
    EXPECT_EQ(ProfileStatisticsCards::numberText(Visibility::shown, 0, english), "0");
    EXPECT_EQ(ProfileStatisticsCards::numberText(Visibility::hidden, 1234, english), "-");
    // No text at all while loading, which lets the caller tell a placeholder from the dash of a
    // hidden number.
    EXPECT_EQ(ProfileStatisticsCards::numberText(Visibility::loading, 1234, english), std::nullopt);
    // Another locale's own separator.
    EXPECT_EQ(ProfileStatisticsCards::formatted(1234567, fd::Locale("de_DE")), "1.234.567");
}

// Status and reason go in as raw strings, so that a record can also carry values the enums do not
// know.
SubmissionRecord submission(std::string status, std::optional<std::string> reason,
                            std::optional<std::string> message) {
    SubmissionRecord record(cloud::Record::make(SubmissionRecord::recordType, cloud::RecordID("sub-1")));
    record.setStatus(std::move(status));
    record.setRejectionReason(std::move(reason));
    record.setRejectionMessage(std::move(message));
    return record;
}

TEST(SubmissionStatusBadgeTests, StatusAndReasonFromTheRecord) {
    struct Case {
        std::string status;
        std::optional<std::string> reason;
        SubmissionStatus expectedStatus;
        bool hasInfo;
    };
    // An unknown status falls back to pending, and an unknown reason gives no popover. The
    // approved row has one because its reason is known: the popover depends on the reason, not on
    // the status.
    const std::vector<Case> cases{
        {"pending", std::nullopt, SubmissionStatus::pending, false},
        {"approved", std::string("duplicate"), SubmissionStatus::approved, true},
        {"rejected", std::string("no-such-reason"), SubmissionStatus::rejected, false},
        {"in-review", std::nullopt, SubmissionStatus::pending, false},
        {"cancelled", std::nullopt, SubmissionStatus::cancelled, false},
    };
    for (const auto& c : cases) {
        // Every row carries the same note, so the rows without a popover also show that a message
        // alone is not enough to open one.
        const auto badge = SubmissionStatusBadge::of(submission(c.status, c.reason, std::string("a note")));
        EXPECT_EQ(badge.status, c.expectedStatus) << c.status;
        EXPECT_EQ(badge.popoverText().has_value(), c.hasInfo) << c.status;
    }
    EXPECT_EQ(SubmissionStatusBadge::color(SubmissionStatus::pending), declarative::Color::yellow());
    EXPECT_EQ(SubmissionStatusBadge::color(SubmissionStatus::rejected), declarative::Color::red());
    EXPECT_EQ(SubmissionStatusBadge::color(SubmissionStatus::approved), declarative::Color::green());
    EXPECT_EQ(SubmissionStatusBadge::color(SubmissionStatus::cancelled), declarative::Color::gray());
}

TEST(SubmissionStatusBadgeTests, DuplicatePopoverWithAndWithoutMessage) {
    const RejectionReason duplicate = RejectionReason::duplicate;
    const auto bare =
        SubmissionStatusBadge::of(submission("rejected", std::string("duplicate"), std::nullopt));
    // Without a message the popover is built from the reason's own texts: title, explanation and
    // advice, with blank lines between them.
    EXPECT_EQ(*bare.popoverText(), "Reason: " + duplicate.title() + "\n\n" + duplicate.explanation() +
                                       "\n\n" + duplicate.advice());
    const auto noted = SubmissionStatusBadge::of(
        submission("rejected", std::string("duplicate"), std::string("Seen as #12.")));
    // A message takes the place of both the explanation and the advice; only the title line stays.
    EXPECT_EQ(*noted.popoverText(), "Reason: " + duplicate.title() + "\n\nSeen as #12.");
}

TEST(ShimmerPlaceholderTests, StartPointSweepsAndWraps) {
    struct Case {
        double elapsed;
        double x;
        double y;
    };
    // A cycle lasts 1.8 seconds and moves the start from (-1.2, -0.2) to (1.2, 1.2). Halfway, at
    // 0.9, x is -1.2 + 2.4 / 2 = 0 and y is -0.2 + 1.4 / 2 = 0.5. At 1.8 it is back at the
    // beginning, and 2.7 equals 0.9. A negative time gives the starting point instead of counting
    // backwards.
    const std::vector<Case> cases{
        {0, -1.2, -0.2}, {0.9, 0, 0.5}, {1.8, -1.2, -0.2}, {2.7, 0, 0.5}, {-1, -1.2, -0.2}};
    for (const auto& c : cases) {
        const auto point = ShimmerPlaceholder::startPoint(c.elapsed);
        EXPECT_NEAR(point.x, c.x, 1e-9) << c.elapsed;
        EXPECT_NEAR(point.y, c.y, 1e-9) << c.elapsed;
    }
    // Just before the end of a cycle the band is almost at (1.2, 1.2).
    EXPECT_NEAR(ShimmerPlaceholder::startPoint(1.8 - 1e-6).x, 1.2, 1e-5);
}

// The brightest channel of a pixel.
int brightness(const platform::graphics::Image& image, int x, int y) {
    // Rows hold four bytes per pixel. Taking the largest of the first three makes the result the
    // same for RGB and BGR order.
    const auto* pixel = image.row(y) + static_cast<std::size_t>(x) * 4;
    return std::max({int(pixel[0]), int(pixel[1]), int(pixel[2])});
}

TEST(ShimmerPlaceholderTests, BandOnlyLightensAndLeavesTheBlockAtTheEnd) {
    using declarative::test::render;
    const declarative::Size size{120, 36};
    // Draws the placeholder over black in a view of exactly its own size, so each brightness value
    // comes from the block and the band alone.
    auto frame = [&](declarative::UnitPoint start) {
        return render(declarative::AnyView(declarative::ZStack(
                          {declarative::Color::black(), ShimmerPlaceholder::face(120, 36, start)})),
                      size);
    };
    // The band far outside the block: the block alone.
    const auto plain = frame({5, 5});
    const auto start = frame(ShimmerPlaceholder::startPoint(0));
    const auto middle = frame(ShimmerPlaceholder::startPoint(0.9));
    // Written out because `startPoint(1.8)` wraps and would give the first frame of the next cycle
    // instead of the last of this one.
    const auto end = frame({1.2, 1.2});
    // Taken from the rendered picture and not from `size`, since the pixel count may differ from
    // the size in points.
    const int cx = plain.width() / 2;
    const int cy = plain.height() / 2;
    // Sums the whole picture, so a faint glow in a corner counts even where no single sampled
    // pixel would show it.
    auto total = [](const platform::graphics::Image& image) {
        long sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += brightness(image, x, y);
        return sum;
    };
    // At the start only the band's fading end touches the upper-left corner: the middle is plain,
    // and the block as a whole barely lighter than without the band.
    EXPECT_NEAR(brightness(start, cx, cy), brightness(plain, cx, cy), 2);
    EXPECT_GE(total(start), total(plain));
    // Compares what the band adds, not the absolute brightness: at the start it may add less than
    // a twentieth of what it adds midway.
    EXPECT_LT(total(start) - total(plain), (total(middle) - total(plain)) / 20);
    // Midway the brightest line crosses the middle.
    EXPECT_GT(brightness(middle, cx, cy), brightness(plain, cx, cy) + 20);
    // At the end the band has left: every pixel of the block is plain.
    for (int y = 2; y < plain.height() - 2; y += 5)
        for (int x = 2; x < plain.width() - 2; x += 7)
            EXPECT_NEAR(brightness(end, x, y), brightness(plain, x, y), 2) << x << "," << y;
}

// The band is filled only into the part of the block it lights: nothing when it lies beyond the
// block (a card-sized block's first and last frames of a cycle), a corner a quarter through,
// most of it midway; never outside the block or past the gradient's ends.
TEST(ShimmerPlaceholderTests, TheBandFillsOnlyThePartItLights) {
    const declarative::Rect block(0, 0, 240, 150);
    struct Case {
        const char* name;
        declarative::UnitPoint start;
        // Bounds as fractions of the block's area, from 0 to 1. A range is enough, because the
        // exact share depends on where the slanted band cuts the edges.
        double lowestShare, highestShare; // of the block's area
    };
    const Case cases[] = {
        {"beyond the upper left", {-5, -5}, 0, 0},
        {"cycle's start", ShimmerPlaceholder::startPoint(0), 0, 0.02},
        {"a quarter through", ShimmerPlaceholder::startPoint(0.45), 0.2, 0.6},
        {"midway", ShimmerPlaceholder::startPoint(0.9), 0.8, 0.98}, // the band is wide
        {"cycle's end", {1.2, 1.2}, 0, 0},
    };
    for (const auto& c : cases) {
        // The band runs 0.8 of the block's width and height from its start. `startPoint` gives
        // only the start, so the end has to be derived here.
        const declarative::UnitPoint end{c.start.x + 0.8, c.start.y + 0.8};
        const auto path = ShimmerPlaceholder::BandShape(c.start, end).path(block);
        // Turns the unit points into block coordinates. Midway the start (0, 0.5) becomes (0, 75),
        // and the vector to the end is (192, 120).
        const double ax = c.start.x * block.size.width, ay = c.start.y * block.size.height;
        const double dx = (end.x - c.start.x) * block.size.width,
                     dy = (end.y - c.start.y) * block.size.height;
        std::vector<platform::graphics::Point> corners;
        for (const auto& e : path.elements()) {
            // Closing adds no corner, because the area loop joins the last one to the first by
            // itself. Any curve stops the test below, as the area formula holds only for straight
            // edges.
            if (e.kind == platform::ui::Path::Kind::close)
                continue;
            ASSERT_TRUE(e.kind == platform::ui::Path::Kind::move || e.kind == platform::ui::Path::Kind::line)
                << c.name;
            const auto p = e.points[0];
            corners.push_back(p);
            EXPECT_TRUE(p.x >= -1e-9 && p.x <= 240 + 1e-9 && p.y >= -1e-9 && p.y <= 150 + 1e-9) << c.name;
            // Projects the corner onto the gradient's line: 0 is its start and 1 its end. Midway
            // the block's corner (240, 150) would give 55080 / 51264, about 1.07, so the path has
            // to cut it off; (240, 0) gives about 0.72 and may stay.
            const double along = ((p.x - ax) * dx + (p.y - ay) * dy) / (dx * dx + dy * dy);
            EXPECT_TRUE(along > -0.01 && along < 1.01) << c.name << ": " << along;
        }
        double area = 0; // the shoelace formula
        for (std::size_t i = 0; i < corners.size(); ++i) {
            // The modulo joins the last corner to the first. With no corners the loop does not run
            // and the area stays 0, which is what the rows beyond the block expect.
            const auto p = corners[i], q = corners[(i + 1) % corners.size()];
            area += p.x * q.y - q.x * p.y;
        }
        // The sum is twice the area and its sign depends on the direction in which the corners
        // run, hence the absolute value and the halving. Midway about 2070 of the 36000 units are
        // cut off at two corners, a share of roughly 0.94.
        const double share = std::abs(area) / 2 / (240 * 150);
        EXPECT_GE(share, c.lowestShare) << c.name;
        EXPECT_LE(share, c.highestShare) << c.name;
    }
}

// Filled only where it lights and in the normal mode, the band gives the picture the whole
// block screened with it gave: over black and over a light grey, through the cycle.
TEST(ShimmerPlaceholderTests, TheFaceLooksAsTheWholeBlockScreenedWithTheBand) {
    using declarative::test::render;
    const declarative::Size size{120, 36};
    // The reference picture: the whole block with the band screened over it. Normal drawing can
    // match it because the band is white: screening white at opacity a over a ground b gives b +
    // a(1 - b), the same as plain blending. For a grey of 0.7 and the peak of 0.35, both give
    // 0.805.
    auto screened = [](declarative::UnitPoint start) {
        const declarative::RoundedRectangle shape(ShimmerPlaceholder::kCornerRadius,
                                                  declarative::RoundedCornerStyle::continuous);
        auto white = [](double opacity) {
            return declarative::Color(platform::graphics::Color::sRGB(1, 1, 1, opacity));
        };
        // The stops must agree with the ones `face` draws, since the two pictures are compared
        // pixel by pixel.
        declarative::LinearGradient band{declarative::Gradient({{declarative::Color::clear(), 0},
                                                                {white(0.15), 0.3},
                                                                {white(0.35), 0.5},
                                                                {white(0.15), 0.7},
                                                                {declarative::Color::clear(), 1.0}}),
                                         start,
                                         {start.x + 0.8, start.y + 0.8}};
        return declarative::AnyView(shape.fill(declarative::Color::hierarchical(1).opacity(0.15)))
            .overlay(declarative::blendMode(declarative::AnyView(shape.fill(band)),
                                            declarative::BlendMode::screen))
            .frame(120, 36);
    };
    for (const auto& ground : {declarative::Color::black(), declarative::Color::sRGB(0.7, 0.7, 0.7)}) {
        // Covers the cycle from its first frame to just before it wraps at 1.8, with frames where
        // the band lies only partly on the block.
        for (double elapsed : {0.0, 0.3, 0.9, 1.4, 1.75}) {
            const auto start = ShimmerPlaceholder::startPoint(elapsed);
            const auto expected =
                render(declarative::AnyView(declarative::ZStack({ground, screened(start)})), size);
            const auto drawn = render(
                declarative::AnyView(declarative::ZStack({ground, ShimmerPlaceholder::face(120, 36, start)})),
                size);
            ASSERT_EQ(expected.width(), drawn.width());
            // Keeps the largest difference in any channel, alpha included. A limit of 2 out of 255
            // allows for rounding but not for a visible edge where the filled part ends.
            int worst = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const auto* p = expected.row(y) + std::size_t(x) * 4;
                    const auto* q = drawn.row(y) + std::size_t(x) * 4;
                    for (int ch = 0; ch < 4; ++ch)
                        worst = std::max(worst, std::abs(int(p[ch]) - int(q[ch])));
                }
            }
            EXPECT_LE(worst, 2) << elapsed;
        }
    }
}

} // namespace
} // namespace marivolt

namespace marivolt {
namespace {

// Plain ints, so the tolerance checks work on ordinary signed numbers.
struct Rgb {
    int r, g, b;
};
Rgb pixelAt(const platform::graphics::Image& image, int x, int y) {
    const auto* pixel = image.row(y) + static_cast<std::size_t>(x) * 4;
    // The ring test compares red, green and blue one by one, so the channel order has to be put
    // right here, unlike in `brightness`, where it makes no difference.
    if (platform::graphics::isBGR(image.format()))
        return {pixel[2], pixel[1], pixel[0]};
    return {pixel[0], pixel[1], pixel[2]};
}

// The ring sweeps through the tier's own colours and closes on the first: for diamond's five
// colours the leftmost point (half way round) lies between the third and the fourth, and the
// trailing point (where the sweep starts and ends) is the first colour.
TEST(CompactProfileIdentityTests, RingSweepsTheGradientColoursAndClosesOnTheFirst) {
    using declarative::test::render;
    const auto image =
        render(declarative::AnyView(CompactProfileIdentity(std::nullopt, "Ada", ProfileTier::diamond, false))
                   .fixedSize()
                   .frame(200, 30, declarative::Alignment::topLeading()),
               {200, 30});
    // Both probes lie on the same pixel row, at the ring's right and left sides. If the sweep
    // ended on the fifth colour instead of returning to the first, the colour would jump at this
    // point.
    const auto trailing = pixelAt(image, 42, 22);
    EXPECT_NEAR(trailing.r, 102, 20);
    EXPECT_NEAR(trailing.g, 178, 20);
    EXPECT_NEAR(trailing.b, 255, 20);
    const auto leading = pixelAt(image, 2, 22);
    // A mixture of two neighbouring colours and not one of the tier's own, so the tolerance of 20
    // also takes in small shifts of the angle.
    EXPECT_NEAR(leading.r, 255, 20);
    EXPECT_NEAR(leading.g, 153, 20);
    EXPECT_NEAR(leading.b, 140, 20);
}

// Walks the tree below the node and counts the nodes built for a ProfileTierBadge body. Each node
// adds 0 or 1 to the sum of its children, so a badge is found at any depth.
std::size_t badges(declarative::Node& node) {
    std::size_t count = dynamic_cast<declarative::BodyNode<ProfileTierBadge>*>(&node) ? 1 : 0;
    node.forEachChild([&](declarative::Node& child) { count += badges(child); });
    return count;
}

TEST(CompactProfileIdentityTests, BadgeOnlyOnceTheStatisticsAreIn) {
    for (bool loading : {true, false}) {
        // The host is held in a variable because the node tree belongs to it and has to exist
        // while `badges` walks it.
        auto host = declarative::test::host(
            declarative::AnyView(CompactProfileIdentity(std::nullopt, "Ada", ProfileTier::gold, loading)),
            {300, 30});
        EXPECT_EQ(badges(*host->graph().root()), loading ? 0u : 1u) << loading;
    }
}

} // namespace
} // namespace marivolt
