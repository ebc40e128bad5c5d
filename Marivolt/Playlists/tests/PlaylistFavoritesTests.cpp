// The favourites playlist over a profile and a library the test plays, and the agent's favourite
// requests written into the suite.

#include "PlaylistFixtures.hpp"

#include "Marivolt/Model/PreferenceKey.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/reactive/Subjects.hpp"

#include <gtest/gtest.h>

#include <map>

namespace marivolt::testing {
namespace {

using platform::foundation::Date;
using platform::foundation::UUID;
using State = FavoritesProfile::State;
using Request = FavoriteWallpapers::Request;

// Resolves the identifiers in `held` and answers nullopt for others, which lets a test have a
// favourite that the profile lists but the library lacks.
class FakeLibrary final : public FavoritesLibrary {
public:
    std::optional<PlaylistItem> playlistItem(const std::string& identifier) const override {
        if (held.count(identifier))
            return wallpaper(identifier);
        return std::nullopt;
    }
    std::set<std::string> held;
};

// Holds the favourites and the state in current-value subjects, so the manager can read them at
// once and also be told of changes. Calls that would alter the profile are recorded in `applied`
// and `moves` for the test to compare.
class FakeProfile final : public FavoritesProfile {
public:
    std::vector<std::string> favorites() const override { return favoritesSubject.value(); }
    State favoritesState() const override { return stateSubject.value(); }
    platform::reactive::AnyPublisher<std::vector<std::string>> favoritesPublisher() const override {
        return favoritesSubject.eraseToAnyPublisher();
    }
    platform::reactive::AnyPublisher<State> favoritesStatePublisher() const override {
        return stateSubject.eraseToAnyPublisher();
    }
    std::optional<UserProfileIdentity> activeIdentity() const override { return identity; }
    // Records the call, runs the hook and then changes the list, so a hook acts while the request
    // is still under way. Erasing first avoids duplicates and puts a marked item last: with [a,
    // b], marking a gives [b, a]. The identifier is taken by value because the coroutine's frame
    // must own it.
    platform::core::Task<void> setFavorite(std::string id, bool present) override {
        applied.emplace_back(id, present);
        if (onSet)
            onSet(id, present);
        auto list = favoritesSubject.value();
        std::erase(list, id);
        if (present)
            list.push_back(id);
        favoritesSubject.send(list);
        co_return;
    }
    platform::core::Task<void> moveFavorites(std::vector<std::size_t> offsets,
                                             std::size_t destination) override {
        moves.emplace_back(offsets, destination);
        throw std::runtime_error("the profile is offline");
        // Never reached, yet needed: it makes the function a coroutine, so the exception above
        // goes to the task's promise instead of leaving the call directly.
        co_return;
    }

    platform::reactive::CurrentValueSubject<std::vector<std::string>> favoritesSubject{{}};
    platform::reactive::CurrentValueSubject<State> stateSubject{State::available};
    // The last field matches the default account of `request`, so requests made without an account
    // belong to the active profile.
    std::optional<UserProfileIdentity> identity = UserProfileIdentity{"iCloud.test", "client", "owner"};
    std::vector<std::pair<std::string, bool>> applied;
    std::vector<std::pair<std::vector<std::size_t>, std::size_t>> moves;
    std::function<void(const std::string&, bool)> onSet;
};

class FavoritesTest : public PlaylistTest {
protected:
    // Makes its own environment instead of using makePlaylists: there is no player manager, events
    // are dropped, and the clock is the `now` member. The library and profile must be filled
    // beforehand if their contents are to count from the start; the final drain lets the binding
    // finish.
    void bind() {
        PlaylistManager::Environment env;
        env.playerManager = [] { return std::shared_ptr<PlayerManager>(); };
        env.random = [](std::size_t) { return std::size_t{0}; };
        // Reads the member at each call, so a test can move the time on after the manager has been
        // bound.
        env.now = [this] { return now; };
        env.track = [](MarivoltEvent, const std::optional<MarivoltEventProperties>&) {};
        playlists = PlaylistManager::make(suite, artwork(), false, std::move(env));
        playlists->bind(library, profile);
        drainMain();
    }
    // Writes the pending requests into the suite as the agent does.
    void writeRequests(const std::vector<Request>& requests) {
        auto array = platform::foundation::Json::array();
        for (const auto& request : requests)
            array.push_back(request.toJSON());
        PreferenceKey<std::optional<platform::foundation::Data>> key(FavoriteWallpapers::requestsKeyName,
                                                                     std::nullopt, suite);
        // The requests are stored as one JSON array in a data value, replacing what was there. The
        // drain that follows lets the manager react, so callers can check the outcome as soon as
        // this returns.
        key.set(platform::foundation::writeJsonData(array));
        drainMain();
    }
    // A larger age means an earlier date: 30 gives a request made 30 seconds before `now`, as
    // `now` stands when this is called.
    Request request(const std::string& id, bool favorite, double ageSeconds,
                    const std::string& account = "owner") {
        return Request{UUID(), account, wallpaper(id), favorite, now.addingTimeInterval(-ageSeconds)};
    }
    std::vector<Request> pendingRequests() { return playlists->favoriteWallpapers()->requests.get(); }

    Date now = Date::fromUnixTime(1'800'000'000);
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::shared_ptr<FakeProfile> profile = std::make_shared<FakeProfile>();
};

constexpr double kDay = 86'400;

// The three requests for w are applied one by one, not folded into their last state. The fourth is
// exactly as old as the lifetime, which pins the boundary: at that age a request has already
// expired. Applied and expired requests both leave the pending list.
TEST_F(FavoritesTest, RequestsAreAppliedInOrderAndExpiredOnesDropped) {
    bind();
    const auto expired = request("old", true, FavoriteWallpapers::requestLifetime);
    writeRequests({request("w", true, 30), request("w", false, 20), expired, request("w", true, 10)});

    EXPECT_EQ(profile->applied,
              (std::vector<std::pair<std::string, bool>>{{"w", true}, {"w", false}, {"w", true}}));
    EXPECT_TRUE(pendingRequests().empty());
    EXPECT_EQ(profile->favorites(), (std::vector<std::string>{"w"}));
}

// A request for another account is neither applied nor thrown away while it is young: at 3 days it
// still waits, and at 3 + 4 = 7 days it is dropped without having reached the profile.
TEST_F(FavoritesTest, AnotherAccountsRequestWaitsUntilItExpires) {
    bind();
    writeRequests({request("w", true, 3 * kDay, "someone-else")});
    EXPECT_TRUE(profile->applied.empty());
    EXPECT_EQ(pendingRequests().size(), 1u);

    now = now.addingTimeInterval(4 * kDay);
    // The state does not change here. Sending the same value again is what makes the manager look
    // at its requests with the new time.
    profile->stateSubject.send(State::available); // the next run
    drainMain();
    EXPECT_TRUE(profile->applied.empty());
    EXPECT_TRUE(pendingRequests().empty());
}

// The profile becomes invalid in the middle of applying a. That request counts as taken and is
// gone from the suite, whereas b and c stay stored in their order for a later run.
TEST_F(FavoritesTest, AnInvalidatedProfileStopsTheBatchAndKeepsWhatWasNotTaken) {
    bind();
    profile->onSet = [this](const std::string&, bool) { profile->stateSubject.send(State::invalidated); };
    const auto first = request("a", true, 30);
    const auto second = request("b", true, 20);
    const auto third = request("c", true, 10);
    writeRequests({first, second, third});

    EXPECT_EQ(profile->applied, (std::vector<std::pair<std::string, bool>>{{"a", true}}));
    EXPECT_EQ(pendingRequests(), (std::vector<Request>{second, third}));
    // The flag must fall even when a batch is broken off.
    EXPECT_FALSE(playlists->isApplyingFavoriteRequests());
}

// Favourite b is missing from the library. The playlist leaves it out, while the mirror keeps its
// identifier in `ids` and lists just the two resolved wallpapers in `items`.
TEST_F(FavoritesTest, ThePlaylistHoldsTheInstalledFavoritesAndTheMirrorAllOfThem) {
    library->held = {"a", "c"};
    profile->favoritesSubject.send({"a", "b", "c"});
    bind();

    const auto favorites = playlists->favoritesPlaylist.get();
    EXPECT_EQ(favorites.id, PlaylistManager::favoritesPlaylistID());
    EXPECT_EQ(idsOf(favorites.items), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(playlists->allPlaylists.get().front(), favorites);
    const auto mirror = playlists->favoriteWallpapers()->mirror.get();
    ASSERT_TRUE(mirror);
    EXPECT_EQ(mirror->account, "owner");
    EXPECT_EQ(mirror->ids, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(idsOf(mirror->items), (std::vector<std::string>{"a", "c"}));

    // An unresolved list changes the playlist but leaves the mirror alone; an invalidated one
    // empties the playlist and clears the mirror.
    profile->stateSubject.send(State::unresolved);
    drainMain();
    // Clearing the mirror on a merely unresolved state would lose the last known list, so it must
    // still be there.
    EXPECT_TRUE(playlists->favoriteWallpapers()->mirror.get());
    profile->stateSubject.send(State::invalidated);
    drainMain();
    EXPECT_TRUE(playlists->favoritesPlaylist.get().items.empty());
    EXPECT_FALSE(playlists->favoriteWallpapers()->mirror.get());
}

// The queue a, b, c stands at index 1, on b. Once b is unmarked the queue is a, c and its index
// must point to c, the item that would have come next, and not fall back to a.
TEST_F(FavoritesTest, UnmarkingThePlayingFavoriteFromTheAgentMovesTheQueueOn) {
    library->held = {"a", "b", "c"};
    profile->favoritesSubject.send({"a", "b", "c"});
    auto configuration = store.configuration();
    configuration.mode = DisplayMode::mirrored;
    configuration.mirrored = queueOf({"a", "b", "c"}, 1);
    configuration.mirrored.sourcePlaylistId = PlaylistManager::favoritesPlaylistID();
    seed(configuration);
    bind();

    writeRequests({request("b", false, 5)});
    EXPECT_EQ(profile->applied, (std::vector<std::pair<std::string, bool>>{{"b", false}}));
    const auto queue = stored().mirrored;
    EXPECT_EQ(idsOf(queue.items), (std::vector<std::string>{"a", "c"}));
    ASSERT_LT(queue.index, static_cast<std::int64_t>(queue.items.size()));
    EXPECT_EQ(queue.items[static_cast<std::size_t>(queue.index)].marivoltId, "c");
}

// The same unmark written by another process, as the agent writes it: it reaches the manager
// through the suite file's watch.
TEST_F(FavoritesTest, AnUnmarkWrittenByAnotherProcessMovesThePlayingQueueOn) {
    // Against the fixture's fixed time, the age of the helper's request would depend on the day
    // the test runs.
    now = Date::now(); // the helper dates its request with the real clock
    library->held = {"a", "b", "c"};
    profile->favoritesSubject.send({"a", "b", "c"});
    auto configuration = store.configuration();
    configuration.mode = DisplayMode::mirrored;
    configuration.mirrored = queueOf({"a", "b", "c"}, 1);
    configuration.mirrored.sourcePlaylistId = PlaylistManager::favoritesPlaylistID();
    seed(configuration);
    bind();
    // Checked before the helper starts, so that a binding that failed shows up here and not as a
    // wait that runs out.
    ASSERT_TRUE(playlists->favoriteWallpapers()->mirror.get());

    platform::foundation::Process::Configuration run;
    run.executable = MARIVOLT_TEST_HELPER_DIR "/favorite_requester";
    run.arguments = {(folder.path() / "test.players.plist").string(), "b", "0"};
    auto result = platform::foundation::Process::run(run);
    ASSERT_EQ(result.termination.status, 0) << result.error;

    // The watch reports the change at some later moment, so one drain is not enough. The main
    // executor is run until the stored queue reads a, c, for at most five seconds.
    auto movedOn = [&] { return idsOf(stored().mirrored.items) == std::vector<std::string>{"a", "c"}; };
    ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil(movedOn, std::chrono::seconds(5)));
    // The queue may change before the rest of the work is done; the checks on pending requests and
    // the published playlist need that rest to have run.
    drainMain();
    EXPECT_EQ(profile->applied, (std::vector<std::pair<std::string, bool>>{{"b", false}}));
    EXPECT_EQ(profile->favorites(), (std::vector<std::string>{"a", "c"}));
    const auto queue = stored().mirrored;
    ASSERT_LT(queue.index, static_cast<std::int64_t>(queue.items.size()));
    EXPECT_EQ(queue.items[static_cast<std::size_t>(queue.index)].marivoltId, "c");
    EXPECT_TRUE(pendingRequests().empty());
    EXPECT_EQ(idsOf(playlists->favoritesPlaylist.get().items), (std::vector<std::string>{"a", "c"}));
}

// The order of favourites belongs to the profile. The move is handed over with its offsets and
// destination unchanged, and since the fake refuses it, the published order stays a, b.
TEST_F(FavoritesTest, MovingFavoritesGoesToTheProfileAndLeavesThePlaylistsAlone) {
    seedPlaylists({playlistOf("Mine", {"x", "y"})});
    library->held = {"a", "b"};
    profile->favoritesSubject.send({"a", "b"});
    bind();
    // Taken after binding, because binding writes the mirror into the suite and would otherwise
    // show up as a difference.
    const auto before = suite.dictionaryRepresentation();
    playlists->moveItems(PlaylistManager::favoritesPlaylistID(), {0}, 2);
    drainMain();

    ASSERT_EQ(profile->moves.size(), 1u);
    EXPECT_EQ(profile->moves[0].first, (std::vector<std::size_t>{0}));
    EXPECT_EQ(profile->moves[0].second, 2u);
    EXPECT_EQ(suite.dictionaryRepresentation(), before);
    EXPECT_EQ(idsOf(playlists->favoritesPlaylist.get().items), (std::vector<std::string>{"a", "b"}));
}

} // namespace
} // namespace marivolt::testing
