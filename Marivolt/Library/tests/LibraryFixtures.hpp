/*
 * Sets up and tears down the surroundings in which library tests run, in two layers. The base
 * fixture makes a temporary folder, writes a minimal app bundle into it, registers that as the
 * main bundle and swaps the log's sink and threshold for its own, which its destructor puts back.
 * The derived fixture adds a bundled scene runtime, a store and a library over that store, in that
 * order, and collects what the library reports as alerts. Tests then build entities and files
 * through its helpers and read the results from the library, the folders and the captured log.
 */
#pragma once

#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/SceneSupport/ExecutableMachine.hpp"
#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <string>
#include <vector>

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
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the bundle path is registered.
        std::ofstream(app / "Contents" / "Info.plist", std::ios::binary) << bytes.toString();
        pelwarn::Bundle::setMainBundlePathForTesting(app);
        // The earlier threshold and sink are kept because log settings are shared by the whole
        // process; the destructor hands them back so that the next test starts with them.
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

    // Declared first and so destroyed last: the members below that point into this folder are gone
    // before it is.
    platform::foundation::TemporaryDirectory temporary_{"library-tests"};
    platform::foundation::Paths::ScopedOverride paths_{temporary_ / "root"};
    std::shared_ptr<platform::foundation::MemoryLogSink> sink_ =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink_;
    LogType previousThreshold_ = LogType::default_;
};

// A library over a store in a temporary folder, its alert presenter recording what it was given,
// and a scene runtime bundle of the test's making (the shader runtime, on system 26).
class LibraryFolderTest : public LibraryTest {
protected:
    // The body runs after the base fixture has made the app folder. The runtime is written before
    // useRuntimesOf() searches the bundle, or the search would find no shader service.
    LibraryFolderTest() {
        writeShaderRuntime();
        store_ = std::make_shared<DataStore>(DataStore::StorageOption::custom(storeFolder()), "Marivolt");
        // The callback keeps `this` and appends to alerts_, which is declared before library_ and
        // therefore exists before the library is made and outlives it. Failures during the
        // library's construction are recorded too.
        library_ = std::make_unique<Library>(
            store_, [this](const std::exception& e) { alerts_.push_back(e.what()); });
        useRuntimesOf(temporary_ / "Marivolt.app");
    }

    // The scene kinds come from the services in the bundle at `app` (and its agent bundles).
    void useRuntimesOf(const fs::path& app) {
        // The search runs once, here, and the copies of the callback share its result. A test that
        // changes the bundles calls this again.
        auto availability = std::make_shared<SceneSupport::Availability>(
            SceneSupport::Availability::find(SceneSupport::candidateBundles(app)));
        library_->setSceneAvailability(
            [availability](const MarivoltType& type) { return availability->isAvailable(type); });
    }

    void writeShaderRuntime() {
        const fs::path contents =
            temporary_ / "Marivolt.app" / "Contents" / "XPCServices" / "MarivoltMetal.xpc" / "Contents";
        fs::create_directories(contents / "MacOS");
        platform::foundation::PropertyList::Dictionary info{
            {"CFBundleIdentifier", "com.pelwarn.MarivoltMetal"},
            {"CFBundleExecutable", "MarivoltMetal"},
            {std::string(SceneSupport::sceneKindsInfoKey),
             platform::foundation::PropertyList::Array{"shader"}}};
        auto bytes =
            platform::foundation::writePropertyList(platform::foundation::PropertyList(std::move(info)),
                                                    platform::foundation::PropertyListFormat::XML);
        std::ofstream(contents / "Info.plist", std::ios::binary) << bytes.toString();
        // The first 64 bytes of a 64-bit little-endian executable for this machine.
        std::string header(64, '\0');
        // Bytes 0 to 3 are the ELF magic number; the next three say 64-bit, little-endian and
        // format version 1.
        header[0] = 0x7f, header[1] = 'E', header[2] = 'L', header[3] = 'F', header[4] = 2, header[5] = 1,
        header[6] = 1;
        header[16] = 3;
        // The machine number is stored low byte first. For x86-64 it is 62 (0x3e), so byte 18
        // becomes 0x3e and byte 19 becomes 0.
        header[18] = static_cast<char>(hostElfMachine() & 0xff);
        header[19] = static_cast<char>(hostElfMachine() >> 8);
        std::ofstream(contents / "MacOS" / "MarivoltMetal", std::ios::binary) << header;
        // Replaces the mode of the new file, which would otherwise carry no execute bit.
        fs::permissions(contents / "MacOS" / "MarivoltMetal", fs::perms::owner_all);
    }

    std::shared_ptr<Marivolt> add(const std::string& identifier,
                                  std::optional<std::string> type = std::nullopt) {
        // The entity is left unsaved, with version, record and app version unset; a test that
        // needs it in the store saves the context itself.
        auto m = Marivolt::make(*store_->context());
        m->setIdentifier(identifier);
        m->setType(std::move(type));
        m->setTitle("Title " + identifier);
        return m;
    }

    fs::path root() const { return storeFolder() / "Library"; }
    fs::path assets() const { return root() / "Assets"; }
    fs::path thumbnails() const { return root() / "Thumbnails"; }
    fs::path scenes() const { return root() / "Scenes"; }
    fs::path cache() const { return root() / ".cache"; }

    static void write(const fs::path& file, const std::string& bytes = "content") {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names in a folder, sorted.
    static std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> out;
        // With an error code a missing folder gives an empty list instead of an exception.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Counts log entries, not occurrences: a message that holds the text twice counts once.
    std::size_t linesContaining(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& entry : sink_->entries())
            count += entry.message.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    platform::system::OperatingSystemVersion::ScopedOverride system_{{26, 0, 0}};
    std::shared_ptr<DataStore> store_;
    std::vector<std::string> alerts_;
    std::unique_ptr<Library> library_;
};

} // namespace marivolt::testing
