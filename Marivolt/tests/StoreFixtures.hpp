#pragma once

// A defaults suite in a temporary folder for the store tests, with a record of the keys that
// changed, so a test can tell that a call wrote nothing.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace marivolt::testing {

class SuiteTest : public ::testing::Test {
protected:
    using PropertyList = platform::foundation::PropertyList;

    SuiteTest()
        : suite("test.stores", folder.path() / "test.stores.plist"),
          recording(suite.observe({}, [this](const platform::foundation::UserDefaults::Change& change) {
              written.push_back(change.key);
          })) {}

    ~SuiteTest() override { drainMain(); }

    // Runs what was posted to the main executor (the stores deliver their changes there).
    static void drainMain() { platform::core::MainExecutor::shared().runUntilIdle(); }

    std::optional<PropertyList> stored(const std::string& key) const {
        return suite.persistentDomain().count(key) ? std::optional(suite.persistentDomain().at(key))
                                                   : std::nullopt;
    }

    platform::foundation::TemporaryDirectory folder;
    platform::foundation::UserDefaults suite;
    std::vector<std::string> written; // every key changed, in order
    platform::foundation::UserDefaults::Observation recording;
};

} // namespace marivolt::testing
