/*
 * Turns each service the loader calls for catalog images, records and profiles into a coroutine
 * that parks in a queue under a name. A test starts a task, pumps the main executor with settle()
 * until the expected name shows up as asked, resumes it with answer() or fail(), and waits with
 * finishes(). Audition preparation is not parked: it notes the file name and completes at once.
 * The service callbacks point back into the fixture, so tasks must not outlive it.
 */
#pragma once

// A library over a store in a temporary folder, with helpers that make local wallpapers and
// remote records and that hold the loading task's cloud and media calls until the test answers.

#include "Marivolt/Library/tests/LibraryFixtures.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorLoader.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <deque>

namespace marivolt::testing {

namespace cloud = platform::cloud;
namespace core = platform::core;
using platform::foundation::URL;
using namespace std::chrono_literals;

// Calls waiting for the test's answer, in arrival order.
template <class T> struct HeldCalls {
    std::deque<std::pair<std::string, core::Continuation<T>>> waiting;
    // Names stay here after their call is answered, unlike in the waiting queue, so a test can
    // check at any later point what was requested.
    std::vector<std::string> asked;

    core::Task<T> hold(std::string what) {
        // The name is noted before the suspension, so a test can see the request while it is still
        // unanswered.
        asked.push_back(what);
        auto body = [this, what](core::Continuation<T> continuation) {
            waiting.emplace_back(what, continuation);
        };
        co_return co_await core::withContinuation<T>(body);
    }
    // Resumes the oldest waiting call of that name; a second call under the same name stays queued
    // for the next answer. With no match it returns false and changes nothing.
    bool answer(const std::string& what, T value) {
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            if (it->first == what) {
                // The continuation is copied out and its entry erased before resuming: erasing
                // destroys the stored copy, and resumed code may call hold() again and change the
                // queue.
                auto continuation = it->second;
                waiting.erase(it);
                return continuation.resume(std::move(value));
            }
        }
        return false;
    }
    // Finds the call as answer() does, but the error is thrown at the await inside hold() and so
    // reaches whoever awaits that task.
    template <class E> bool fail(const std::string& what, E error) {
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            if (it->first == what) {
                auto continuation = it->second;
                waiting.erase(it);
                return continuation.resumeThrowing(std::move(error));
            }
        }
        return false;
    }
};

class InspectorTest : public LibraryFolderTest {
protected:
    // This body runs while the queues and maps that the service callbacks use still exist. Tasks
    // are cancelled before the executor is drained, so those that resume during the drain already
    // see the cancellation.
    ~InspectorTest() override {
        for (auto& handle : handles_) {
            handle.cancel();
        }
        images.waiting.clear();
        core::MainExecutor::shared().runUntilIdle();
    }

    std::shared_ptr<Library> library = std::make_shared<Library>(store_);
    HeldCalls<std::optional<URL>> images;
    HeldCalls<cloud::RecordPtr> records;
    HeldCalls<UserProfileRecord> profiles;
    std::vector<std::string> auditions;
    // Maps an image name to a file path. It starts empty, so cache lookups miss until a test adds
    // an entry.
    std::map<std::string, std::string> cachedImages;

    // Builds a new set of callbacks on each call, so a test can replace one of them in its copy
    // without affecting other tasks.
    LibraryInspectorLoadServices services() {
        LibraryInspectorLoadServices s;
        s.library = library;
        s.cachedImageURL = [this](const std::string& name) -> std::optional<URL> {
            auto found = cachedImages.find(name);
            if (found == cachedImages.end()) {
                return std::nullopt;
            }
            return URL::fileURL(found->second);
        };
        s.fetchCatalogImage = [this](std::string name) { return images.hold(std::move(name)); };
        s.fetchRecord = [this](cloud::RecordID id) { return records.hold(id.recordName); };
        // Profile requests are filed under the user's record name, such as "_ana", not under the
        // profile's own record name.
        s.fetchProfile = [this](cloud::Reference user) { return profiles.hold(user.recordID.recordName); };
        s.prepareAudition = [this](URL video) -> core::Task<std::shared_ptr<PreparedWallpaperPreview>> {
            auditions.push_back(video.lastPathComponent());
            co_return std::make_shared<PreparedWallpaperPreview>(video);
        };
        return s;
    }

    // Starts the loading task for `item` on the main executor, as the inspector's keyed task does.
    core::TaskHandle<void> start(const LibraryItem& item, std::shared_ptr<LibraryInspectorLoadState> state) {
        auto handle = core::spawnOnMain(LibraryInspectorLoader::run(item, std::move(state), services()));
        // The kept handle lets the destructor cancel a task that a failed assertion left
        // suspended.
        handles_.push_back(handle);
        return handle;
    }
    void settle() {
        // The condition never holds, so the 30 ms limit bounds the wait. That gives a task time to
        // reach its next held call, where finishes() would wait for an end that cannot come yet.
        core::MainExecutor::shared().runUntil([] { return false; }, 30ms);
    }
    bool finishes(const core::TaskHandle<void>& handle) {
        return core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 10s);
    }

    // An absent identifier is allowed, for the case where the loader has to supply one. Values set
    // on the result afterwards are not saved by this helper.
    std::shared_ptr<Marivolt> saved(const std::optional<std::string>& identifier) {
        auto m = Marivolt::make(*store_->context());
        m->setIdentifier(identifier);
        m->setTitle(std::string("Local"));
        store_->context()->save();
        return m;
    }
    static MarivoltRecord remoteRecord(const std::string& name) {
        return MarivoltRecord(cloud::Record::make("Marivolt", cloud::RecordID(name)));
    }
    static cloud::Reference ref(const std::string& name) { return cloud::Reference(cloud::RecordID(name)); }
    static UserProfileRecord profile(const std::string& user, std::optional<std::string> name,
                                     bool isPublic) {
        // For the user "_ana" the profile's record is named "profile-_ana", so the two names
        // cannot be mistaken for each other in a test.
        UserProfileRecord p(cloud::Record::make("UserProfile", cloud::RecordID("profile-" + user)));
        p.setDisplayName(std::move(name));
        p.setIsPublic(isPublic);
        return p;
    }
    // Counts log entries that contain the text, at most once per entry. The match is on a
    // substring, so "id=A" would also count an entry for "id=AB"; identifiers within a test should
    // not be prefixes of each other.
    int countLogged(const std::string& text) const {
        int count = 0;
        for (const auto& entry : sink_->entries()) {
            count += entry.message.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    std::vector<core::TaskHandle<void>> handles_;
};

} // namespace marivolt::testing
