// The profile screen in a real offscreen window over a cloud container of the test's own: the
// stored snapshot shown at once (no spinner) or the spinner until the load answers, the failure
// notice whose Try Again clears the old text before a second failure, the privacy notice, and the
// title-bar items (Edit Profile and the third tab only on the own profile, the compact identity
// after scrolling).
#include "Marivolt/Profile/Screen/CompactProfileIdentity.hpp"
#include "Marivolt/Profile/Screen/ProfileStatisticsCards.hpp"
#include "Marivolt/Profile/Screen/UserProfileView.hpp"
#include "Marivolt/Profile/tests/CloudFixture.hpp"
#include "MarivoltUI/Grids/GridLoadingIndicator.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/declarative/WindowChrome.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace marivolt {
namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace declarative = platform::declarative;
namespace fd = platform::foundation;
namespace ui = platform::ui;

// The member that reads a drawn text node's value (protected: taken through a subclass).
struct TextValue : declarative::PrimitiveNode<declarative::Text> {
    static constexpr auto read = &TextValue::value;
};

void collectTexts(declarative::Node& node, std::vector<std::string>& out) {
    if (auto* text = dynamic_cast<declarative::PrimitiveNode<declarative::Text>*>(&node))
        out.push_back((text->*TextValue::read)().string());
    node.forEachChild([&](declarative::Node& child) { collectTexts(child, out); });
}

template <class V> void collect(declarative::Node& node, std::vector<declarative::Node*>& out) {
    if (dynamic_cast<declarative::BodyNode<V>*>(&node))
        out.push_back(&node);
    node.forEachChild([&](declarative::Node& child) { collect<V>(child, out); });
}

class UserProfileViewTests : public ::testing::Test {
protected:
    profile_tests::CloudFixture cloudFixture;
    fd::TemporaryDirectory folder{"profile-screen"};
    fd::UserDefaults defaults{"com.pelwarn.Marivolt", folder.path() / "defaults.plist"};
    StatsPeriodCache statsCache;
    std::deque<core::Continuation<UserProfileRecord>> pending;
    std::optional<std::string> signedIn;
    std::shared_ptr<UserProfileState> state;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> host;

    void TearDown() override {
        if (window)
            window->setContentView(nullptr);
        // Loads still waiting end with an error nobody shows.
        while (!pending.empty()) {
            pending.front().resumeThrowing(std::make_exception_ptr(std::runtime_error("gone")));
            pending.pop_front();
        }
        settle();
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            core::MainExecutor::shared().runUntilIdle();
        }
    }

    UserProfileView::Services services() {
        UserProfileView::Services made;
        made.makeState = [this](const std::string& userId) {
            UserProfileState::Services inner;
            inner.resolveProfile = [this](std::string) -> core::Task<UserProfileRecord> {
                co_return co_await core::withContinuation<UserProfileRecord>(
                    [this](core::Continuation<UserProfileRecord> continuation) {
                        pending.push_back(std::move(continuation));
                    });
            };
            inner.largeAvatarImage = [](const UserProfileRecord&) {
                return std::optional<platform::graphics::Image>();
            };
            inner.ownUserRecordName = [this] { return signedIn; };
            inner.database = &cloudFixture.database();
            inner.cache = ProfileDataCache(defaults, folder.path() / "Caches");
            inner.statsCache = &statsCache;
            inner.preferences = &defaults;
            state = std::make_shared<UserProfileState>(userId, std::move(inner));
            return state;
        };
        made.makeFavorites = [this](const std::string& userId) {
            return std::make_shared<UserFavoritesDataSource>(
                userId, cloudFixture.database(),
                [](std::string) -> core::Task<UserProfileRecord> { throw std::runtime_error("unused"); });
        };
        made.makeUploads = [] {
            return std::make_shared<UserUploadsDataSource>([]() -> core::Task<std::vector<SubmissionRecord>> {
                co_return std::vector<SubmissionRecord>{};
            });
        };
        made.marivoltCard = [](const MarivoltRecord& record, std::optional<CardHoverState>, bool) {
            return declarative::AnyView(declarative::Text(record.title().value_or("")));
        };
        return made;
    }

    void show(const std::string& userId = "ada") {
        window = ui::Window::make(platform::graphics::Rect(0, 0, 1100, 700),
                                  ui::StyleMask::titled | ui::StyleMask::fullSizeContentView);
        host = std::make_shared<declarative::HostingView>(
            declarative::AnyView(UserProfileView(userId, services())));
        window->setContentView(host);
        window->orderFront();
        host->updateNow();
        settle();
    }

    std::vector<std::string> texts() {
        host->updateNow();
        std::vector<std::string> out;
        if (auto* root = host->graph().root())
            collectTexts(*root, out);
        return out;
    }
    bool shows(const std::string& text) {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    std::size_t spinners() {
        host->updateNow();
        std::vector<declarative::Node*> out;
        if (auto* root = host->graph().root())
            collect<GridLoadingIndicator>(*root, out);
        return out.size();
    }

    // The texts of the title bar's items (the toolbar's own hosting view in the title area).
    std::vector<std::string> toolbarTexts() {
        host->updateNow();
        settle();
        std::vector<std::string> out;
        auto* area = window->titlebarView();
        if (!area)
            return out;
        std::function<void(ui::View&)> visit = [&](ui::View& view) {
            if (auto* items = dynamic_cast<declarative::HostingView*>(&view)) {
                items->updateNow();
                if (auto* root = items->graph().root())
                    collectTexts(*root, out);
            }
            for (auto& child : view.subviews())
                visit(*child);
        };
        visit(*area);
        return out;
    }

    static UserProfileRecord record(const std::string& user, bool isPublic, std::string name) {
        UserProfileRecord profile(
            cloud::Record::make(UserProfileRecord::recordType, cloud::RecordID("profile-" + user)));
        profile.setDisplayName(std::move(name));
        profile.setIsPublic(isPublic);
        return profile;
    }
    void answer(const UserProfileRecord& profile) {
        ASSERT_FALSE(pending.empty());
        auto next = std::move(pending.front());
        pending.pop_front();
        next.resume(profile);
        settle();
    }
    void fail(const char* text) {
        ASSERT_FALSE(pending.empty());
        auto next = std::move(pending.front());
        pending.pop_front();
        next.resumeThrowing(std::make_exception_ptr(cloud::Error(cloud::Error::Code::networkFailure, text)));
        settle();
    }
};

TEST_F(UserProfileViewTests, StoredSnapshotShowsAtOnceWithoutTheSpinner) {
    CachedProfileData snapshot;
    snapshot.displayName = "Ada from last time";
    snapshot.isPublic = true;
    snapshot.totalDownloads = 1234;
    ProfileDataCache(defaults, folder.path() / "Caches").saveCachedProfileData(snapshot, "ada");
    show();
    // The remote load has not answered yet.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(shows("Ada from last time"));
    EXPECT_TRUE(shows(ProfileStatisticsCards::formatted(1234, fd::Locale::current())));
    EXPECT_FALSE(state->isLoading());
}

// The very first pass over a new screen already shows the spinner, and its appearance starts
// exactly one load.
TEST_F(UserProfileViewTests, TheFirstFrameIsTheSpinner) {
    window = ui::Window::make(platform::graphics::Rect(0, 0, 1100, 700),
                              ui::StyleMask::titled | ui::StyleMask::fullSizeContentView);
    host = std::make_shared<declarative::HostingView>(declarative::AnyView(UserProfileView("ada", services())));
    window->setContentView(host);
    window->orderFront();
    host->updateNow();
    std::vector<declarative::Node*> found;
    ASSERT_NE(host->graph().root(), nullptr);
    collect<GridLoadingIndicator>(*host->graph().root(), found);
    EXPECT_EQ(found.size(), 1u);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isLoading());
    // The load the appearance started waits for its answer; the tear-down ends it.
    settle();
    EXPECT_EQ(pending.size(), 1u);
}

TEST_F(UserProfileViewTests, WithoutSnapshotTheSpinnerStaysUntilTheLoadAnswers) {
    show();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(state->isLoading());
    EXPECT_EQ(spinners(), 1u);
    EXPECT_FALSE(shows("Ada"));
    answer(record("ada", true, "Ada"));
    EXPECT_TRUE(shows("Ada"));
}

TEST_F(UserProfileViewTests, TryAgainClearsTheErrorBeforeTheSecondFailure) {
    show();
    fail("first outage");
    ASSERT_TRUE(shows("Failed to load profile"));
    const auto firstTexts = texts();
    EXPECT_NE(std::find_if(firstTexts.begin(), firstTexts.end(),
                           [](const std::string& t) { return t.find("first outage") != std::string::npos; }),
              firstTexts.end());
    // Try Again: the error goes at once and the spinner shows while the new load runs.
    std::vector<declarative::Node*> buttons;
    collect<declarative::Button>(*host->graph().root(), buttons);
    ASSERT_EQ(buttons.size(), 1u);
    static_cast<declarative::BodyNode<declarative::Button>*>(buttons[0])->value().action();
    EXPECT_FALSE(state->error().has_value());
    EXPECT_FALSE(shows("Failed to load profile"));
    settle();
    EXPECT_EQ(spinners(), 1u);
    fail("second outage");
    const auto secondTexts = texts();
    EXPECT_NE(std::find_if(secondTexts.begin(), secondTexts.end(),
                           [](const std::string& t) { return t.find("second outage") != std::string::npos; }),
              secondTexts.end());
    EXPECT_EQ(std::find_if(secondTexts.begin(), secondTexts.end(),
                           [](const std::string& t) { return t.find("first outage") != std::string::npos; }),
              secondTexts.end());
}

TEST_F(UserProfileViewTests, PrivateProfileShowsTheNoticeAndDashes) {
    show();
    answer(record("ada", false, "Ada"));
    EXPECT_TRUE(shows("Private Profile"));
    EXPECT_TRUE(shows("This profile is private."));
    EXPECT_TRUE(shows("Marivolt User"));
    EXPECT_FALSE(shows("Ada"));
    const auto all = texts();
    EXPECT_GE(std::count(all.begin(), all.end(), "-"), 6); // the points and the five cards
}

TEST_F(UserProfileViewTests, EditButtonAndThirdTabOnlyOnTheOwnProfile) {
    struct Case {
        std::string signedIn;
        bool own;
    };
    for (const auto& c : {Case{"someone-else", false}, Case{"ada", true}}) {
        signedIn = c.signedIn;
        show();
        answer(record("ada", true, "Ada"));
        auto items = toolbarTexts();
        auto has = [&](const std::string& text) {
            return std::find(items.begin(), items.end(), text) != items.end();
        };
        EXPECT_TRUE(has("Submissions")) << c.signedIn;
        EXPECT_TRUE(has("Favorites")) << c.signedIn;
        EXPECT_EQ(has("My Uploads"), c.own) << c.signedIn;
        EXPECT_EQ(has("Edit Profile"), c.own) << c.signedIn;
        TearDown();
    }
}

TEST_F(UserProfileViewTests, CompactIdentityJoinsTheTitleBarPastTheThreshold) {
    std::shared_ptr<UserProfileScreenModel> model;
    show();
    answer(record("ada", true, "Ada Lovelace"));
    auto count = [&] {
        auto items = toolbarTexts();
        return std::count(items.begin(), items.end(), "Ada Lovelace");
    };
    EXPECT_EQ(count(), 0);
    // The grid reports its offset through the screen's handler; the model is the screen's own.
    std::vector<declarative::Node*> screens;
    collect<UserProfileView>(*host->graph().root(), screens);
    ASSERT_EQ(screens.size(), 1u);
    auto screen = static_cast<declarative::BodyNode<UserProfileView>*>(screens[0])->value().model.object();
    screen->handleScrollOffset(120);
    EXPECT_EQ(count(), 0);
    screen->handleScrollOffset(120.5);
    EXPECT_EQ(count(), 1);
    screen->selectTab(ProfileTab::favorites);
    EXPECT_EQ(count(), 0);
}

TEST_F(UserProfileViewTests, FavoritesTabLoadsTheProfilesReferencesInOrderOnce) {
    for (const char* name : {"fav-a", "fav-b", "fav-c"})
        cloudFixture.saveWallpaper(name, "someone");
    show();
    auto profile = record("ada", true, "Ada");
    profile.setFavorites({cloud::Reference(cloud::RecordID("fav-c")),
                          cloud::Reference(cloud::RecordID("fav-a")),
                          cloud::Reference(cloud::RecordID("fav-b"))});
    answer(profile);
    std::vector<declarative::Node*> screens;
    collect<UserProfileView>(*host->graph().root(), screens);
    ASSERT_EQ(screens.size(), 1u);
    auto model = static_cast<declarative::BodyNode<UserProfileView>*>(screens[0])->value().model.object();
    model->selectTab(ProfileTab::favorites);
    host->updateNow();
    settle();
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& item : model->favoritesDataSource()->items())
            out.push_back(item.recordID().recordName);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"fav-c", "fav-a", "fav-b"}));
    // Back and forth: the source holds its items, so the tab loads nothing new.
    const int fetches = cloudFixture.fetches();
    model->selectTab(ProfileTab::submissions);
    host->updateNow();
    settle();
    model->selectTab(ProfileTab::favorites);
    host->updateNow();
    settle();
    EXPECT_EQ(cloudFixture.fetches(), fetches);
    EXPECT_EQ(names(), (std::vector<std::string>{"fav-c", "fav-a", "fav-b"}));
}

} // namespace
} // namespace marivolt

namespace marivolt {
namespace {

// The header over a stored snapshot (statistics in, the remote load still out), on the manual
// clock so that the ring stands still: the identity side and the points against PNGs in Screen/tests/golden.
TEST_F(UserProfileViewTests, HeaderPictures) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    struct Case {
        const char* golden;
        bool isPublic;
        const char* name;
        const char* bio;
        std::int64_t points;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    const Case cases[] = {
        // Private: "Marivolt User" even with a name, no biography, no badge, "-" and no aurora.
        {"header-private", false, "Ada", "Hidden bio", 0, {"Marivolt User", "-"}, {"Ada", "Hidden bio", "Bronze"}},
        {"header-empty-name", true, "", "", 150, {"Marivolt User", "Bronze", "150"}, {}},
        {"header-long-bio", true, "Ada",
         "A biography that runs on and on, far longer than two lines of the header can hold at this width, so "
         "that the third line and everything after it is cut off before it reaches the statistics.",
         199, {"Ada", "Bronze", "199"}, {"Silver"}},
        {"header-silver", true, "Ada", "Short", 200, {"Silver", "200"}, {"Bronze"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        TearDown();
        window.reset();
        CachedProfileData snapshot;
        snapshot.displayName = std::string(c.name);
        snapshot.bio = std::string(c.bio);
        snapshot.isPublic = c.isPublic;
        snapshot.points = c.points;
        ProfileDataCache(defaults, folder.path() / "Caches").saveCachedProfileData(snapshot, "ada");
        show();
        for (const auto* text : c.shown)
            EXPECT_TRUE(shows(text)) << text;
        for (const auto* text : c.hidden)
            EXPECT_FALSE(shows(text)) << text;
        EXPECT_DOUBLE_EQ(UserProfileView::auroraOpacity(state->profile(), state->isLoadingStats()),
                         c.isPublic ? 0.1 : 0.0);
        host->updateNow();
        // The identity side (ring, badge, name, biography) and the points block, cropped small.
        // The header starts below the window's title bar, only its background reaching up there.
        const double top = ui::Window::unifiedTitlebarHeight;
        const auto image = ui::Renderer::renderToImage(*host, 1);
        const std::filesystem::path golden = std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/Profile/Screen/tests/golden";
        platform::graphics::testing::expectMatchesGoldenIn(
            golden, image.cropped(platform::graphics::Rect(20, top, 450, 140)), std::string(c.golden) + "-identity", 24, 0.02);
        platform::graphics::testing::expectMatchesGoldenIn(
            golden, image.cropped(platform::graphics::Rect(920, top + 15, 140, 70)), std::string(c.golden) + "-points", 24, 0.02);
        int darkUnderTheBar = 0;
        for (int y = 0; y < int(top); ++y)
            for (int x = 20; x < 1060; ++x)
                if (const auto p = image.pixel(x, y); p.r < 90 && p.g < 90 && p.b < 90)
                    ++darkUnderTheBar;
        EXPECT_EQ(darkUnderTheBar, 0) << "no badge, name or points under the title bar";
    }
}

// The header while a public profile's statistics are still out (the local engine would answer
// them at once, so the fixture holds the first query on the database's queue): the name and the
// biography, no tier badge and no aurora, the 120 x 36 shimmer where the points go; once the
// statistics are in, the badge and the points take its place.
TEST_F(UserProfileViewTests, HeaderPictureWhileTheStatisticsLoad) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    cloudFixture.faults().delayNext(1, 10.0, cloud::CallKind::query);
    show();
    auto profile = record("ada", true, "Ada");
    profile.setBio(std::string("Short"));
    answer(profile);
    ASSERT_TRUE(state->isLoadingStats()) << "the statistics came in before the picture";
    EXPECT_FALSE(state->isLoading());
    EXPECT_TRUE(shows("Ada"));
    EXPECT_TRUE(shows("Short"));
    EXPECT_FALSE(shows("Bronze"));
    EXPECT_FALSE(shows("0"));
    EXPECT_EQ(UserProfileView::auroraOpacity(state->profile(), state->isLoadingStats()), 0);
    host->updateNow();
    const double top = ui::Window::unifiedTitlebarHeight;
    const auto image = ui::Renderer::renderToImage(*host, 1);
    const std::filesystem::path golden = std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/Profile/Screen/tests/golden";
    platform::graphics::testing::expectMatchesGoldenIn(
        golden, image.cropped(platform::graphics::Rect(20, top, 450, 140)), "header-loading-identity", 24, 0.02);
    platform::graphics::testing::expectMatchesGoldenIn(
        golden, image.cropped(platform::graphics::Rect(920, top + 15, 140, 70)), "header-loading-points", 24, 0.02);

    cloudFixture.releaseDelays();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state->isLoadingStats() && std::chrono::steady_clock::now() < deadline)
        settle();
    ASSERT_FALSE(state->isLoadingStats());
    EXPECT_TRUE(shows("Bronze"));
    EXPECT_TRUE(shows("0"));
    EXPECT_DOUBLE_EQ(UserProfileView::auroraOpacity(state->profile(), state->isLoadingStats()), 0.1);
}

// A new total rolls the points (1,234 to 1,250: the changed digits move while "1,2" stands): half-way
// through the display spring the points block is neither the old number's picture nor the new
// one's, and it settles on the new one.
TEST_F(UserProfileViewTests, PointsRollToANewTotal) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    using namespace std::chrono_literals;
    CachedProfileData snapshot;
    snapshot.displayName = std::string("Ada");
    snapshot.isPublic = true;
    snapshot.points = 1234;
    ProfileDataCache(defaults, folder.path() / "Caches").saveCachedProfileData(snapshot, "ada");
    show();
    ASSERT_TRUE(shows(ProfileStatisticsCards::formatted(1234, fd::Locale::current())));
    const double top = ui::Window::unifiedTitlebarHeight;
    auto pointsBlock = [&] {
        host->updateNow();
        return ui::Renderer::renderToImage(*host, 1).cropped(platform::graphics::Rect(920, top + 15, 140, 70));
    };
    // Pixels apart by more than the aurora's drift between two instants.
    auto apart = [](const platform::graphics::Image& a, const platform::graphics::Image& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const auto p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 120)
                    ++n;
            }
        return n;
    };
    const auto before = pointsBlock();
    // 25 submissions make 1,250 points: the same platinum tier, so only the number changes.
    auto profile = record("ada", true, "Ada");
    profile.setSubmissionCount(25);
    answer(profile);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state->displayPoints() != 1250 && std::chrono::steady_clock::now() < deadline)
        settle();
    ASSERT_EQ(state->displayPoints(), 1250);
    EXPECT_TRUE(shows(ProfileStatisticsCards::formatted(1250, fd::Locale::current())));
    EXPECT_LT(apart(pointsBlock(), before), 10) << "the roll starts from the old number";
    clock.advance(120ms);
    declarative::stepAnimations();
    const auto mid = pointsBlock();
    clock.advance(5s);
    declarative::stepAnimations();
    const auto settled = pointsBlock();
    EXPECT_GT(apart(mid, before), 40);
    EXPECT_GT(apart(mid, settled), 40);
    EXPECT_GT(apart(settled, before), 40);
}

TEST(UserProfileHeaderTests, PointsInTheLocalesGrouping) {
    EXPECT_EQ(ProfileStatisticsCards::formatted(1234, fd::Locale("en_US")), "1,234");
    EXPECT_EQ(ProfileStatisticsCards::formatted(1234, fd::Locale("de_DE")), "1.234");
    // The aurora shows only once a public profile's statistics are in.
    UserProfileRecord open(cloud::Record::make(UserProfileRecord::recordType, cloud::RecordID("profile-x")));
    open.setIsPublic(true);
    EXPECT_EQ(UserProfileView::auroraOpacity(open, true), 0);
    EXPECT_EQ(UserProfileView::auroraOpacity(open, false), 0.1);
    EXPECT_EQ(UserProfileView::auroraOpacity(std::nullopt, false), 0);
}

} // namespace
} // namespace marivolt
