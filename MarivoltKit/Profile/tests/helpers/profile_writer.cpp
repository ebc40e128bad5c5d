// A client of a record server that changes the signed-in user's profile through the profile
// manager: profile_writer SERVER-URL TOKEN-FILE FOLDER MODE ...
//
//   race ID             loads the profile, prints "ready", waits for a line on standard input,
//                       adds ID to the library, prints "done <true|false>".
//   churn OUTBOX SEED   loads the profile, prints "ready", then makes favourite, library and
//                       interest changes for ever, queuing library intents and interests in the
//                       outbox first; prints "next <change>" before and "logged <change>" once its
//                       outbox entry is stored. Meant to be killed.
//   replay OUTBOX       replays every pending change of the outbox through the operations,
//                       completing each entry the profile took, then prints the record
//                       ("favorites ...", "library ...", "interests ...") and "pending <n>",
//                       after "replaying <n>" (the count of pending entries it found).
//
// Any failure prints "error <description>" and exits with status 1.

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <string>

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;
using namespace marivolt;

namespace {

// Drives the main executor from ordinary code until the task ends, then drains what it left
// queued. A task that failed throws from result(), which is how errors reach the catch in main.
template <class T> T await(core::TaskHandle<T> handle) {
    core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(30));
    core::MainExecutor::shared().runUntilIdle();
    return handle.result();
}

// {"w1", "w2"} gives "w1,w2"; an empty list gives an empty text.
std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

// A hash set has no fixed order; sorting makes equal sets print and compare alike.
std::vector<std::string> sortedRaw(const std::unordered_set<MarivoltInterest>& interests) {
    std::vector<std::string> raw;
    for (const auto& interest : interests)
        raw.push_back(interest.rawValue());
    std::sort(raw.begin(), raw.end());
    return raw;
}

// Flushed on every line because a parent waits for these lines through a pipe, and a kill would
// lose whatever was still buffered.
void say(const std::string& line) {
    std::cout << line << '\n' << std::flush;
}

// Leaves only by a kill or by an exception from a failed write. The seed fixes the sequence of
// choices, and id and presence are drawn even for an interests change, so adding or moving a draw
// changes what a given seed produces.
int churn(ProfileManager& manager, ProfileSyncOutbox& outbox, unsigned seed) {
    // Needs an active identity, which is why main loads the profile first.
    const UserProfileIdentity identity = *manager.activeIdentity();
    std::mt19937 random(seed);
    const std::vector<std::string> ids = {"w1", "w2", "w3", "w4"};
    const auto& all = MarivoltInterest::allCases();
    for (;;) {
        const std::string id = ids[random() % ids.size()];
        const bool present = random() % 2 == 0;
        switch (random() % 3) {
        case 0: {
            const std::string change = "favorite " + id + " " + (present ? "1" : "0");
            // After a kill, a "next" without its "logged" marks a change that may or may not have
            // reached the outbox; one with "logged" should be found there or in the profile.
            say("next " + change);
            auto handle =
                core::spawnOnMain([&]() -> core::Task<void> { co_await manager.setFavorite(id, present); });
            // The entry is stored before the write's first request.
            auto stored = [&] {
                // The value must match too: an older entry of w2 = true does not count as stored
                // when the current change is w2 = false.
                auto states = outbox.pendingChanges(identity).favoriteStates;
                auto found = states.find(id);
                return found != states.end() && found->second == present;
            };
            // A finished write also ends the wait, since its entry may already be gone by the time
            // it is looked for.
            core::MainExecutor::shared().runUntil([&] { return handle.isDone() || stored(); },
                                                  std::chrono::seconds(30));
            say("logged " + change);
            // The task refers to this iteration's locals, so it has to end before they go out of
            // scope.
            await(handle);
            break;
        }
        case 1: {
            const std::string change = "library " + id + " " + (present ? "1" : "0");
            say("next " + change);
            // Queued before the write starts, so a kill between the two leaves an entry for replay
            // to pick up.
            if (present)
                outbox.enqueueLibraryAddition(id, identity);
            else
                outbox.enqueueLibraryRemoval(id, identity);
            say("logged " + change);
            auto handle = core::spawnOnMain([&]() -> core::Task<void> {
                if (present)
                    co_await manager.addLibraryItem(id, identity);
                else
                    co_await manager.removeLibraryItem(id, identity);
            });
            await(handle);
            // Reached only if the write did not throw; otherwise the entry stays pending.
            if (present)
                outbox.completeLibraryAddition(id, identity);
            else
                outbox.completeLibraryRemoval(id, identity);
            break;
        }
        default: {
            // Each interest is taken with a chance of one in three, so the set can be empty, which
            // is a valid change that clears them.
            std::unordered_set<MarivoltInterest> interests;
            for (const auto& interest : all) {
                if (random() % 3 == 0)
                    interests.insert(interest);
            }
            const std::string change = "interests " + join(sortedRaw(interests));
            say("next " + change);
            outbox.enqueueInterests(interests, identity);
            say("logged " + change);
            auto handle = core::spawnOnMain(
                [&]() -> core::Task<void> { co_await manager.setInterests(interests, identity); });
            await(handle);
            outbox.completeInterests(sortedRaw(interests), identity);
            break;
        }
        }
    }
}

// Applies a snapshot of the outbox, so completing entries does not disturb the loops over it. A
// failed write throws out of here, leaving its entry and those not yet reached pending.
int replay(ProfileManager& manager, ProfileSyncOutbox& outbox) {
    const UserProfileIdentity identity = *manager.activeIdentity();
    const auto pending = outbox.pendingChanges(identity);
    // Interests count as one entry however many they hold: one favourite, two additions, no
    // removals and a set of interests give 4.
    say("replaying " + std::to_string(pending.favoriteStates.size() + pending.libraryAdditions.size() +
                                      pending.libraryRemovals.size() + (pending.interests ? 1 : 0)));
    for (const auto& id : pending.libraryAdditions) {
        await(
            core::spawnOnMain([&]() -> core::Task<void> { co_await manager.addLibraryItem(id, identity); }));
        outbox.completeLibraryAddition(id, identity);
    }
    for (const auto& id : pending.libraryRemovals) {
        await(core::spawnOnMain(
            [&]() -> core::Task<void> { co_await manager.removeLibraryItem(id, identity); }));
        outbox.completeLibraryRemoval(id, identity);
    }
    // No completion call here: the manager stores a favourite's entry itself during setFavorite,
    // and the final pending count shows whether one is left.
    for (const auto& [id, present] : pending.favoriteStates) {
        await(core::spawnOnMain([&]() -> core::Task<void> { co_await manager.setFavorite(id, present); }));
    }
    // Tests presence, not content: a queued empty list is still replayed.
    if (pending.interests) {
        const std::vector<std::string> raw = *pending.interests;
        const auto interests = ProfileManager::interests(raw);
        await(core::spawnOnMain(
            [&]() -> core::Task<void> { co_await manager.setInterests(interests, identity); }));
        // Completes with the raw values as they were queued, not with the converted set.
        outbox.completeInterests(raw, identity);
    }

    // Loaded again so that the printed lists come from a load made after the last replayed write.
    await(core::spawnOnMain([&]() -> core::Task<void> { co_await manager.loadProfile(); }));
    const UserProfileRecord profile = *manager.profile();
    std::vector<std::string> favorites, library;
    for (const auto& reference : profile.favorites())
        favorites.push_back(reference.recordID.recordName);
    for (const auto& reference : profile.library())
        library.push_back(reference.recordID.recordName);
    say("favorites " + join(favorites));
    say("library " + join(library));
    say("interests " + join(profile.interests()));
    const auto left = outbox.pendingChanges(identity);
    // Counted the same way as at the start, so 0 means nothing is left to replay.
    say("pending " + std::to_string(left.favoriteStates.size() + left.libraryAdditions.size() +
                                    left.libraryRemovals.size() + (left.interests ? 1 : 0)));
    return 0;
}

} // namespace

// The fifth argument is the library ID in race mode and the outbox file in the others, so every
// mode needs at least that many.
int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: profile_writer SERVER-URL TOKEN-FILE FOLDER MODE ...\n";
        return 2;
    }
    cloud::ContainerSettings settings;
    settings.serverURL = argv[1];
    settings.tokenFile = argv[2];
    settings.folder = argv[3];
    // Pauses requested through this setting end at once.
    settings.sleep = [](double) {};
    // Must come before the CloudKitManager is built, as that is given no settings of its own.
    cloud::Container::setDefaultSettings(settings);
    const std::string mode = argv[4];

    try {
        // Declaration order matters from here on: locals are destroyed in reverse, so the profile
        // manager goes before the outbox and defaults, and the store handle before the cloud
        // manager it refers to.
        auto cloudManager = std::make_unique<CloudKitManager>();
        await(core::spawnOnMain([&]() -> core::Task<void> { co_await cloudManager->checkAvailability(1); }));
        auto store = std::make_shared<LiveUserProfileCloudStore>(*cloudManager);
        // A replay given the same file as a killed churn finds the entries that churn left.
        const std::string outboxFile = mode == "race" ? std::string(argv[3]) + "/outbox.plist" : argv[5];
        foundation::UserDefaults defaults("com.pelwarn.marivolt.tests", outboxFile);
        auto outbox = std::make_shared<ProfileSyncOutbox>(defaults);
        ProfileManager manager(store, outbox, false);
        await(core::spawnOnMain([&]() -> core::Task<void> { co_await manager.loadProfile(); }));

        if (mode == "race") {
            const std::string id = argv[5];
            say("ready");
            std::string go;
            std::getline(std::cin, go);
            bool changed = await(core::spawnOnMain([&]() -> core::Task<bool> {
                // Ignores the record it is handed, so building again from another record yields
                // the same addition.
                ProfileManager::MutationBuilder build = [id](const cloud::Record&) {
                    return ProfileMutation::addLibraryItem(id);
                };
                co_return co_await manager.performMutation(std::nullopt, build);
            }));
            say(std::string("done ") + (changed ? "true" : "false"));
            return 0;
        }
        // Without exactly one seed argument, churn falls through to the unknown mode message and
        // status 2.
        if (mode == "churn" && argc == 7) {
            say("ready");
            return churn(manager, *outbox, static_cast<unsigned>(std::stoul(argv[6])));
        }
        if (mode == "replay")
            return replay(manager, *outbox);
        std::cerr << "unknown mode " << mode << "\n";
        return 2;
    } catch (...) {
        say("error " + CloudKitError::describe(std::current_exception()));
        return 1;
    }
}
