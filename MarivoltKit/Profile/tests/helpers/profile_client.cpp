// One client of a record server that creates the signed-in user's profile: profile_client
// SERVER-URL TOKEN-FILE FOLDER. Prints "ready" once the account is checked, waits for a line on
// its standard input, then creates the profile and prints the store's line and
// "record <record name> <change tag>" (or "error <description>", exit status 1).

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <chrono>
#include <iostream>
#include <string>

namespace cloud = platform::cloud;
namespace core = platform::core;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: profile_client SERVER-URL TOKEN-FILE FOLDER\n";
        return 2;
    }
    cloud::ContainerSettings settings;
    settings.serverURL = argv[1];
    settings.tokenFile = argv[2];
    settings.folder = argv[3];
    settings.sleep = [](double) {};
    cloud::Container::setDefaultSettings(settings);

    marivolt::CloudKitManager manager;
    marivolt::LiveUserProfileCloudStore store(manager);
    auto& main = core::MainExecutor::shared();
    auto run = [&](auto body) {
        auto handle = core::spawnOnMain(std::move(body));
        main.runUntil([&] { return handle.isDone(); }, std::chrono::seconds(20));
        main.runUntilIdle();
        return handle;
    };

    auto checked = run([&]() -> core::Task<std::string> {
        co_await manager.checkAvailability(1);
        auto id = co_await manager.userRecordID();
        co_return id.recordName;
    });
    std::string user;
    try {
        user = checked.result();
    } catch (...) {
        std::cout << "error " << marivolt::CloudKitError::describe(std::current_exception()) << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);

    auto created = run([&]() -> core::Task<cloud::RecordPtr> {
        marivolt::UserProfileCloudStore::EnsureCurrent none;
        cloud::RecordPtr noSeed;
        co_return co_await store.createProfile(user, noSeed, none);
    });
    try {
        auto record = created.result();
        std::cout << "record " << record->recordID().recordName << " "
                  << record->recordChangeTag().value_or("-") << std::endl;
    } catch (...) {
        std::cout << "error " << marivolt::CloudKitError::describe(std::current_exception()) << std::endl;
        return 1;
    }
    return 0;
}
