#pragma once

#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>

namespace marivolt::profile_tests {

// A container of its own on the local engine, in a folder of the test; creation dates step one
// second per saved record so that "newest first" is well defined. A delay planted with
// `faults().delayNext` holds its call on the database's queue for its seconds, or until
// `releaseDelays()`, whichever comes first: a test holds a load back while it looks at the
// screen's waiting state, then lets it through.
struct CloudFixture {
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    platform::foundation::TemporaryDirectory folder{"profile-cloud"};
    std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(800000000.0);
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();
    std::shared_ptr<platform::cloud::Container> container;

    CloudFixture() {
        platform::cloud::ContainerSettings settings;
        settings.folder = folder.path();
        settings.creatorOnlyWrites = false;
        auto time = clock;
        settings.now = [time] { return platform::foundation::Date(time->fetch_add(1.0)); };
        settings.sleep = [hold = hold](double seconds) {
            std::unique_lock lock(hold->mutex);
            hold->changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return hold->released; });
        };
        container = platform::cloud::Container::make(CloudKitManager::containerIdentifier, settings);
    }

    // Ends the delays under way and every later one at once.
    void releaseDelays() {
        {
            std::lock_guard lock(hold->mutex);
            hold->released = true;
        }
        hold->changed.notify_all();
    }

    platform::cloud::Database& database() { return container->publicCloudDatabase(); }
    platform::cloud::FaultInjector& faults() { return container->faults(); }
    int queries() const { return container->faults().callCount(platform::cloud::CallKind::query); }
    int fetches() const { return container->faults().callCount(platform::cloud::CallKind::fetch); }

    // A wallpaper (or scene) record by the author.
    platform::cloud::RecordPtr saveWallpaper(const std::string& name, const std::string& author,
                                             const std::string& type = "Marivolt") {
        auto record = platform::cloud::Record::make(type, platform::cloud::RecordID(name));
        record->setValue("title", platform::cloud::FieldValue(name));
        record->setValue("author", platform::cloud::FieldValue(
                                       platform::cloud::Reference(platform::cloud::RecordID(author))));
        return database().save(*record);
    }
};

// Runs a main-executor task to its end, driving the main executor meanwhile.
inline void runOnMain(platform::core::Task<void> task) {
    auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), std::move(task));
    ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return handle.isDone(); },
                                                                std::chrono::seconds(10)));
    handle.result();
}

} // namespace marivolt::profile_tests
