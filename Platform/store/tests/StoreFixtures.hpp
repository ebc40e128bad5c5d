/*
 * Gives store tests a database file in a temporary directory and helpers to open it, to wait for
 * main-executor work and to list objects as text. Each open() builds a new container over the same
 * path, so one test can reopen its store, also under another model version.
 */
#pragma once

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/store/Container.hpp"
#include "TestModel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::store::testing {

class ObjectStoreTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder_ / "Library.sqlite"; }

    // With `failure` given, the outcome goes there, empty on success; without it, a load error
    // fails the test. The container is returned either way.
    std::shared_ptr<PersistentContainer> open(std::int64_t version = 1,
                                              std::optional<Error>* failure = nullptr) {
        auto container = std::make_shared<PersistentContainer>("Library", libraryModel(version));
        container->persistentStoreDescriptions = {PersistentStoreDescription(file())};
        std::optional<Error> error;
        container->loadPersistentStores([&](const auto&, const std::optional<Error>& e) { error = e; });
        if (failure)
            *failure = error;
        else if (error)
            ADD_FAILURE() << error->description();
        return container;
    }

    // Runs main-queue work until `done` holds (merges arrive there from background saves).
    static bool runMainUntil(const std::function<bool()>& done) {
        return core::MainExecutor::shared().runUntil(done, std::chrono::seconds(10));
    }

    // The attribute is chosen per object: "title" if its entity has one, else "name"; a missing
    // value becomes "-".
    static std::vector<std::string> titles(const std::vector<ManagedObjectPtr>& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects)
            out.push_back(
                o->stringValue(o->entity().indexOfAttribute("title") >= 0 ? "title" : "name").value_or("-"));
        return out;
    }

    foundation::TemporaryDirectory temporary_{"store-tests"};
    // Initialised from temporary_, so it must stay declared after it.
    std::filesystem::path folder_ = temporary_.path() / "Store";
};

} // namespace platform::store::testing
