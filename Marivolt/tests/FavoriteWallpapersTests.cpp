/*
 * Checks how a mirror of one account's favorites and a list of requests together decide which
 * wallpapers are favorites. Both are stored in the suite as JSON data, so the tests look at them
 * through the raw values, after reload(), or from a second instance. A request takes the account
 * of the mirror in place when it is made, so setMirror() has to come before requestFavorite().
 * While its account matches and it is younger than its lifetime on the manual clock, a request
 * outranks the mirror.
 */
#include "Marivolt/Model/FavoriteWallpapers.hpp"
#include "ModelFixtures.hpp"
#include "StoreFixtures.hpp"

#include "Platform/core/Clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace marivolt::testing {
namespace {

using Mirror = FavoriteWallpapers::Mirror;
using Request = FavoriteWallpapers::Request;
using platform::foundation::Data;

std::vector<std::string> idsOf(const std::vector<PlaylistItem>& items) {
    std::vector<std::string> ids;
    for (const auto& i : items)
        ids.push_back(i.marivoltId);
    return ids;
}

class FavoriteWallpapersTest : public SuiteTest {
protected:
    // Two calls hand both results the same suite and clock, which is how the tests with two
    // instances let them share stored values.
    std::shared_ptr<FavoriteWallpapers> make() { return FavoriteWallpapers::make(suite, clock); }

    static Mirror mirrorOf(std::string account, std::vector<std::string> ids) {
        // The ids are copied here, not moved, because the loop below still needs them to build the
        // items in the same order.
        Mirror m{std::move(account), ids, {}};
        for (const auto& id : ids)
            m.items.push_back(item(id));
        return m;
    }

    // Writes behind the model's back, as Data because that is the type the model stores. A test
    // calls reload() afterwards to have the instance read it.
    void setRaw(const std::string& key, const std::string& json) {
        suite.set(PropertyList(Data::fromString(json)), key);
    }

    platform::core::ManualClock clock;
};

TEST_F(FavoriteWallpapersTest, EmptySuiteHasNothingAndRecordsNothing) {
    auto favorites = make();
    EXPECT_FALSE(favorites->hasMirror());
    EXPECT_TRUE(favorites->requests.get().empty());
    EXPECT_FALSE(favorites->isFavorite("v1"));
    EXPECT_TRUE(favorites->favoriteItems().empty());
    // Without a mirror there is no account to file the request under, so nothing is written.
    favorites->requestFavorite(item("v1"), true);
    EXPECT_TRUE(written.empty());
}

TEST_F(FavoriteWallpapersTest, StoredValuesAreJsonDataWithEveryKeyRequired) {
    auto favorites = make();
    favorites->setMirror(mirrorOf("user-1", {"v1"}));
    favorites->requestFavorite(item("v2"), true);
    const auto mirrorData = stored("favoriteWallpapers");
    ASSERT_TRUE(mirrorData && mirrorData->data());
    const Json mirrorJson = platform::foundation::parseJson(*mirrorData->data());
    EXPECT_EQ(mirrorJson["account"], "user-1");
    const auto requestsData = stored("favoriteWallpaperRequests");
    ASSERT_TRUE(requestsData && requestsData->data());
    const Json requests = platform::foundation::parseJson(*requestsData->data());
    ASSERT_TRUE(requests.is_array());
    EXPECT_EQ(requests[0]["id"], favorites->requests.get()[0].id.uuidString());
    EXPECT_TRUE(requests[0]["date"].is_number());

    // Broken values read as nothing and stay stored as they are.
    setRaw("favoriteWallpapers", R"({"account":"user-1","ids":["v1"]})");
    // A copy of the valid list with only the date taken out, so a failure to read can have no
    // other cause.
    Json broken = requests;
    broken[0].erase("date");
    setRaw("favoriteWallpaperRequests", platform::foundation::writeJson(broken));
    favorites->reload();
    EXPECT_FALSE(favorites->hasMirror()) << "a mirror without items does not read";
    EXPECT_TRUE(favorites->requests.get().empty()) << "one request without a date spoils the list";
    EXPECT_TRUE(stored("favoriteWallpapers")->data());
}

TEST_F(FavoriteWallpapersTest, PendingRequestsDecideUntilTheyExpireOnTheClock) {
    auto favorites = make();
    favorites->setMirror(mirrorOf("user-1", {"v1", "v2"}));
    favorites->requestFavorite(item("v1"), false);
    EXPECT_FALSE(favorites->isFavorite("v1"));
    EXPECT_EQ(idsOf(favorites->favoriteItems()), (std::vector<std::string>{"v2"}));

    // The lifetime is 7 × 24 × 3600 = 604,800 s. One second short of it the request still hides
    // v1, and at exactly that age it has expired.
    clock.advance(std::chrono::seconds(604'799));
    EXPECT_FALSE(favorites->isFavorite("v1")) << "still younger than the lifetime";
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(favorites->isFavorite("v1")) << "604,800 s old: the mirror decides again";
    EXPECT_TRUE(favorites->pendingRequests().empty());
    EXPECT_EQ(favorites->requests.get().size(), 1u) << "expired requests stay stored";

    // The user sets the system clock back a day: a request dated in the future still counts.
    favorites->requestFavorite(item("v2"), false);
    // The request for v2 is now dated 86,400 s ahead, so its age is negative. A check that also
    // asked for an age of at least zero would drop it.
    clock.setWallTime(clock.wallNow() - std::chrono::hours(24));
    EXPECT_FALSE(favorites->isFavorite("v2"));
}

TEST_F(FavoriteWallpapersTest, RequestsReplaceTheirAccountsEarlierOneAndOrderTheItems) {
    auto favorites = make();
    favorites->setMirror(mirrorOf("user-2", {"other"}));
    // This request stays stored when the mirror moves to user-1. It is only passed over, and it is
    // still the first entry further down.
    favorites->requestFavorite(item("v1"), true); // under user-2
    favorites->setMirror(mirrorOf("user-1", {"v1", "v2"}));
    EXPECT_TRUE(favorites->pendingRequests().empty()) << "another account's request does not count";

    favorites->requestFavorite(item("v3"), true);
    favorites->requestFavorite(item("v2"), true);
    favorites->requestFavorite(item("v3"), false);
    favorites->requestFavorite(item("v3"), true);
    // For user-1 the list goes from v3 to v3, v2; the next request for v3 removes the earlier one
    // and is added at the end, giving v2, v3, and the last one does the same again.
    const auto requests = favorites->requests.get();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].account, "user-2");
    EXPECT_EQ(requests[1].item.marivoltId, "v2");
    EXPECT_EQ(requests[2].item.marivoltId, "v3") << "the latest request for v3 is last, alone";
    // Requested items come first, the latest at the front, then the rest of the mirror. v2 is in
    // both and appears once, at its request's place.
    EXPECT_EQ(idsOf(favorites->favoriteItems()), (std::vector<std::string>{"v3", "v2", "v1"}));
}

TEST_F(FavoriteWallpapersTest, UnchangedWritesAreSkipped) {
    auto favorites = make();
    favorites->setMirror(std::nullopt);
    EXPECT_TRUE(written.empty());
    favorites->setMirror(mirrorOf("user-1", {"v1"}));
    // Forgets the first write, so the check below sees only what the repeated mirror and the
    // removal of an unknown request cause.
    written.clear();
    favorites->setMirror(mirrorOf("user-1", {"v1"}));
    favorites->removeRequests({Request{}});
    EXPECT_TRUE(written.empty());

    favorites->setMirror(std::nullopt);
    EXPECT_FALSE(stored("favoriteWallpapers").has_value()) << "no mirror: the key is removed";
}

TEST_F(FavoriteWallpapersTest, TwoInstancesExchangeThroughTheSuite) {
    auto app = make();
    auto agent = make();
    int agentRequestChanges = 0;
    auto counting =
        agent->requests.publisher().sink([&](const std::vector<Request>&) { ++agentRequestChanges; });
    // Discards whatever subscribing itself delivered, so that only later changes are counted.
    agentRequestChanges = 0;

    app->setMirror(mirrorOf("user-1", {"v1"}));
    drainMain();
    ASSERT_TRUE(agent->hasMirror());
    EXPECT_TRUE(agent->isFavorite("v1"));

    agent->requestFavorite(item("v2"), true);
    drainMain();
    ASSERT_EQ(app->requests.get().size(), 1u);
    EXPECT_EQ(agentRequestChanges, 1) << "its own write reached it once, and the reload published nothing";

    // These requests were written by the agent and read by the app, so removal has to recognise
    // them after a trip through the stored JSON.
    app->removeRequests(app->requests.get());
    drainMain();
    EXPECT_TRUE(agent->requests.get().empty());
}

} // namespace
} // namespace marivolt::testing
