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
    auto model = makeModel(&made);
    EXPECT_EQ(model.layout(), CollectionGridLayout::masonry);
    (void)model.favoritesDataSource();
    EXPECT_EQ(made, 1);
}

UserProfileRecord profile(bool isPublic, std::optional<std::string> name) {
    UserProfileRecord record(
        cloud::Record::make(UserProfileRecord::recordType, cloud::RecordID("profile-u")));
    record.setIsPublic(isPublic);
    record.setDisplayName(std::move(name));
    return record;
}

TEST(UserProfileViewRulesTests, PhaseNameAndCompactIdentityFollowTheProfile) {
    using Phase = UserProfileView::Phase;
    EXPECT_EQ(UserProfileView::phase(true, true, profile(true, "Ada")), Phase::loading);
    EXPECT_EQ(UserProfileView::phase(false, true, profile(true, "Ada")), Phase::failed);
    EXPECT_EQ(UserProfileView::phase(false, false, std::nullopt), Phase::empty);
    EXPECT_EQ(UserProfileView::phase(false, false, profile(true, "Ada")), Phase::publicProfile);
    EXPECT_EQ(UserProfileView::phase(false, false, profile(false, "Ada")), Phase::privateProfile);

    EXPECT_EQ(UserProfileView::resolvedDisplayName(profile(true, "Ada")), "Ada");
    EXPECT_EQ(UserProfileView::resolvedDisplayName(profile(false, "Ada")), "Marivolt User");
    EXPECT_EQ(UserProfileView::resolvedDisplayName(profile(true, "")), "Marivolt User");

    EXPECT_TRUE(UserProfileView::showsCompactIdentity(true, profile(true, "Ada")));
    EXPECT_FALSE(UserProfileView::showsCompactIdentity(false, profile(true, "Ada")));
    // An empty name never shows, however far the grid scrolled; nor a private profile.
    EXPECT_FALSE(UserProfileView::showsCompactIdentity(true, profile(true, "")));
    EXPECT_FALSE(UserProfileView::showsCompactIdentity(true, profile(true, std::nullopt)));
    EXPECT_FALSE(UserProfileView::showsCompactIdentity(true, profile(false, "Ada")));
}

TEST(ProfileStatisticsCardsTests, NumbersPlaceholdersAndDashes) {
    using Visibility = ProfileStatisticsCards::Visibility;
    const fd::Locale english("en_US");
    EXPECT_EQ(ProfileStatisticsCards::visibility(true, true, true), Visibility::loading);
    EXPECT_EQ(ProfileStatisticsCards::visibility(true, true, false), Visibility::shown);
    EXPECT_EQ(ProfileStatisticsCards::visibility(true, false, true), Visibility::hidden);
    EXPECT_EQ(ProfileStatisticsCards::visibility(false, true, false), Visibility::hidden);

    EXPECT_EQ(ProfileStatisticsCards::numberText(Visibility::shown, 1234, english), "1,234");
    EXPECT_EQ(ProfileStatisticsCards::numberText(Visibility::shown, 0, english), "0");
    EXPECT_EQ(ProfileStatisticsCards::numberText(Visibility::hidden, 1234, english), "-");
    EXPECT_EQ(ProfileStatisticsCards::numberText(Visibility::loading, 1234, english), std::nullopt);
    // Another locale's own separator.
    EXPECT_EQ(ProfileStatisticsCards::formatted(1234567, fd::Locale("de_DE")), "1.234.567");
}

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
    const std::vector<Case> cases{
        {"pending", std::nullopt, SubmissionStatus::pending, false},
        {"approved", std::string("duplicate"), SubmissionStatus::approved, true},
        {"rejected", std::string("no-such-reason"), SubmissionStatus::rejected, false},
        {"in-review", std::nullopt, SubmissionStatus::pending, false},
        {"cancelled", std::nullopt, SubmissionStatus::cancelled, false},
    };
    for (const auto& c : cases) {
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
    EXPECT_EQ(*bare.popoverText(), "Reason: " + duplicate.title() + "\n\n" + duplicate.explanation() +
                                       "\n\n" + duplicate.advice());
    const auto noted = SubmissionStatusBadge::of(
        submission("rejected", std::string("duplicate"), std::string("Seen as #12.")));
    EXPECT_EQ(*noted.popoverText(), "Reason: " + duplicate.title() + "\n\nSeen as #12.");
}

TEST(ShimmerPlaceholderTests, StartPointSweepsAndWraps) {
    struct Case {
        double elapsed;
        double x;
        double y;
    };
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
    const auto* pixel = image.row(y) + static_cast<std::size_t>(x) * 4;
    return std::max({int(pixel[0]), int(pixel[1]), int(pixel[2])});
}

TEST(ShimmerPlaceholderTests, BandOnlyLightensAndLeavesTheBlockAtTheEnd) {
    using declarative::test::render;
    const declarative::Size size{120, 36};
    auto frame = [&](declarative::UnitPoint start) {
        return render(declarative::AnyView(declarative::ZStack(
                          {declarative::Color::black(), ShimmerPlaceholder::face(120, 36, start)})),
                      size);
    };
    // The band far outside the block: the block alone.
    const auto plain = frame({5, 5});
    const auto start = frame(ShimmerPlaceholder::startPoint(0));
    const auto middle = frame(ShimmerPlaceholder::startPoint(0.9));
    const auto end = frame({1.2, 1.2});
    const int cx = plain.width() / 2;
    const int cy = plain.height() / 2;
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
    EXPECT_LT(total(start) - total(plain), (total(middle) - total(plain)) / 20);
    // Midway the brightest line crosses the middle.
    EXPECT_GT(brightness(middle, cx, cy), brightness(plain, cx, cy) + 20);
    // At the end the band has left: every pixel of the block is plain.
    for (int y = 2; y < plain.height() - 2; y += 5)
        for (int x = 2; x < plain.width() - 2; x += 7)
            EXPECT_NEAR(brightness(end, x, y), brightness(plain, x, y), 2) << x << "," << y;
}

} // namespace
} // namespace marivolt

namespace marivolt {
namespace {

struct Rgb {
    int r, g, b;
};
Rgb pixelAt(const platform::graphics::Image& image, int x, int y) {
    const auto* pixel = image.row(y) + static_cast<std::size_t>(x) * 4;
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
    const auto trailing = pixelAt(image, 42, 22);
    EXPECT_NEAR(trailing.r, 102, 20);
    EXPECT_NEAR(trailing.g, 178, 20);
    EXPECT_NEAR(trailing.b, 255, 20);
    const auto leading = pixelAt(image, 2, 22);
    EXPECT_NEAR(leading.r, 255, 20);
    EXPECT_NEAR(leading.g, 153, 20);
    EXPECT_NEAR(leading.b, 140, 20);
}

std::size_t badges(declarative::Node& node) {
    std::size_t count = dynamic_cast<declarative::BodyNode<ProfileTierBadge>*>(&node) ? 1 : 0;
    node.forEachChild([&](declarative::Node& child) { count += badges(child); });
    return count;
}

TEST(CompactProfileIdentityTests, BadgeOnlyOnceTheStatisticsAreIn) {
    for (bool loading : {true, false}) {
        auto host = declarative::test::host(
            declarative::AnyView(CompactProfileIdentity(std::nullopt, "Ada", ProfileTier::gold, loading)),
            {300, 30});
        EXPECT_EQ(badges(*host->graph().root()), loading ? 0u : 1u) << loading;
    }
}

} // namespace
} // namespace marivolt
