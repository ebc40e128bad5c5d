#pragma once

#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace marivolt::testing {

namespace fs = std::filesystem;
using platform::foundation::LogEntry;
using platform::foundation::LogType;
using platform::foundation::SystemLog;

// Every folder under a temporary root, a main bundle named "Marivolt", and the log in memory.
class LibraryTest : public ::testing::Test {
protected:
    LibraryTest() {
        fs::path app = temporary_ / "Marivolt.app";
        fs::create_directories(app / "Contents" / "MacOS");
        platform::foundation::PropertyList::Dictionary info{{"CFBundleName", "Marivolt"},
                                                            {"CFBundleIdentifier", "com.pelwarn.Marivolt"}};
        auto bytes =
            platform::foundation::writePropertyList(platform::foundation::PropertyList(std::move(info)),
                                                    platform::foundation::PropertyListFormat::Binary);
        std::ofstream(app / "Contents" / "Info.plist", std::ios::binary) << bytes.toString();
        pelwarn::Bundle::setMainBundlePathForTesting(app);
        previousThreshold_ = SystemLog::threshold();
        SystemLog::setThreshold(LogType::debug);
        previousSink_ = SystemLog::setSink(sink_);
    }
    ~LibraryTest() override {
        SystemLog::setSink(previousSink_);
        SystemLog::setThreshold(previousThreshold_);
        pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
    }

    std::vector<LogEntry> logged(LogType type) const {
        std::vector<LogEntry> out;
        for (const auto& entry : sink_->entries())
            if (entry.type == type)
                out.push_back(entry);
        return out;
    }

    fs::path storeFolder() const { return temporary_ / "Store"; }

    platform::foundation::TemporaryDirectory temporary_{"library-tests"};
    platform::foundation::Paths::ScopedOverride paths_{temporary_ / "root"};
    std::shared_ptr<platform::foundation::MemoryLogSink> sink_ =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink_;
    LogType previousThreshold_ = LogType::default_;
};

} // namespace marivolt::testing
