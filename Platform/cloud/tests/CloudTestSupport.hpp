#pragma once

#include "Platform/cloud/Container.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace cloudtest {

using namespace platform::cloud;

// A container on a fresh engine in a temporary folder, with a clock that ticks one second per
// reading and a sleep that only records what it was asked to wait.
class CloudFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ContainerSettings settings;
        settings.folder = folder.path();
        settings.now = [this] { return Date(1000.0 + ticks++); };
        settings.sleep = [this](double seconds) { sleeps.push_back(seconds); };
        container = Container::make("iCloud.com.pelwarn.Marivolt", settings);
    }

    Database& database() { return container->publicCloudDatabase(); }

    RecordPtr saved(const std::string& type, const std::string& name,
                    std::vector<std::pair<std::string, FieldValue>> fields) {
        auto record = Record::make(type, RecordID(name));
        for (auto& [key, value] : fields)
            record->setValue(key, value);
        return database().save(*record);
    }

    platform::foundation::TemporaryDirectory folder{"cloud-test"};
    std::shared_ptr<Container> container;
    int ticks = 0;
    std::vector<double> sleeps;
};

inline std::vector<std::string> names(const QueryResponse& response) {
    std::vector<std::string> out;
    for (const auto& [id, result] : response.matchResults)
        out.push_back(id.recordName);
    return out;
}

} // namespace cloudtest
