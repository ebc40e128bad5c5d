// The wallpaper diagnostics document, its report folder and the feedback attachment, over a fixture
// home and system root, the offscreen platform's screens and real stand-in processes; the files
// are read back by Python's json, plistlib and zipfile and by unzip -t.
#include "DiagnosticsFixtures.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Diagnostics/WallpaperDiagnosticsCollector.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "MarivoltKit/Aerials/AerialRecoveryFailureDiagnostics.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt::tests {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Json;
using platform::foundation::Paths;
using platform::foundation::PropertyList;
using platform::foundation::TemporaryDirectory;
using Collector = WallpaperDiagnosticsCollector;

// One offscreen application with two screens: 800 x 600 at the origin (the primary one) and
// 640 x 480 to its left.
void ensureApplication() {
    if (platform::ui::Application::exists())
        return;
    static const auto config =
        fs::temp_directory_path() / ("diagnostics-screens-" + std::to_string(::getpid()) + ".json");
    std::ofstream(config) << R"({"windowFrameMargins": false, "screens": [
        {"name": "Display-A", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 1},
        {"name": "Display-B", "x": -640, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "dpr": 1}]})";
    const auto platformName = "offscreen:configfile=" + config.string();
    ::setenv("QT_QPA_PLATFORM", platformName.c_str(), 1);
    static int argc = 1;
    static char name[] = "MarivoltTests";
    static char* argv[] = {name, nullptr};
    platform::ui::Application::make(argc, argv);
    std::error_code ignored;
    fs::remove(config, ignored);
}

std::string loginName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "";
}

std::string readText(const fs::path& path) {
    return std::string(platform::foundation::readFile(path).view());
}

void writePlist(
    const fs::path& path, const PropertyList& value,
    platform::foundation::PropertyListFormat format = platform::foundation::PropertyListFormat::XML) {
    fs::create_directories(path.parent_path());
    platform::foundation::writeFileAtomically(path, platform::foundation::writePropertyList(value, format));
}

// A running application for the workspace: a copy of /bin/sleep as the main executable of a
// bundle.
class StandInApplication {
public:
    StandInApplication(const fs::path& bundle, const std::string& identifier) {
        fs::create_directories(bundle / "Contents" / "MacOS");
        fs::copy_file("/bin/sleep", bundle / "Contents" / "MacOS" / "helper");
        writePlist(bundle / "Contents" / "Info.plist",
                   PropertyList(PropertyList::Dictionary{{"CFBundleIdentifier", identifier},
                                                         {"CFBundleExecutable", "helper"},
                                                         {"CFBundleShortVersionString", "4.2"},
                                                         {"CFBundleVersion", "42"}}));
        platform::foundation::Process::Configuration configuration;
        configuration.executable = bundle / "Contents" / "MacOS" / "helper";
        configuration.arguments = {"30"};
        // A process of this test's simulated system, as its own applications are.
        configuration.environment = platform::foundation::Process::currentEnvironment();
        (*configuration.environment)["MARIVOLT_SYSTEM_ROOT"] =
            platform::foundation::Paths::systemRoot().string();
        process_.emplace(platform::foundation::Process::start(configuration));
    }
    pid_t pid() const { return process_->pid(); }

private:
    std::optional<platform::foundation::Process> process_;
};

class DiagnosticsReportTest : public ::testing::Test {
protected:
    TemporaryDirectory temp{"diagnostics-report"};
    Paths::ScopedOverride paths{temp.path()};
    std::shared_ptr<platform::foundation::MemoryLogSink> sink =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink;

    void SetUp() override {
        ensureApplication();
        previousSink = platform::foundation::SystemLog::setSink(sink);
    }
    void TearDown() override { platform::foundation::SystemLog::setSink(previousSink); }

    fs::path homeRoot() const { return Paths::home() / "Library/Application Support/com.apple.wallpaper"; }
    fs::path usersRoot() const {
        return Paths::systemPath("/Users/" + loginName()) / "Library/Application Support/com.apple.wallpaper";
    }
    fs::path report() const { return temp.path() / "report"; }

    Json collect() {
        fs::create_directories(report());
        return Collector::collectReport(fileURL(report()));
    }

    bool logged(const std::string& text) const {
        const auto entries = sink->entries();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const auto& e) { return e.message.find(text) != std::string::npos; });
    }

    static std::vector<std::string> folderNames(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A store index and an aerial manifest in a root.
    void fillRoot(const fs::path& root) {
        PropertyList::Dictionary index{
            {"AllSpacesAndDisplays",
             PropertyList::Dictionary{{"Desktop", PropertyList::Dictionary{{"Type", "idle"}}}}}};
        writePlist(root / "Store" / "Index.plist", PropertyList(index),
                   platform::foundation::PropertyListFormat::Binary);
        writeText(root / "aerials" / "manifest" / "entries.json", R"({"assets": [], "categories": []})");
        writeText(root / "aerials" / "manifest" / "manifest.source",
                  "https://example.com/aerials/resources-15.tar");
    }

    std::vector<std::string> temporaryLeftovers() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(Paths::temporary()))
            if (entry.path().filename().string().rfind(Collector::temporaryFolderPrefix, 0) == 0)
                left.push_back(entry.path().string());
        return left;
    }

    std::optional<pelwarn::FeedbackUploadAttachment> attach() {
        auto handle = platform::core::spawn(platform::core::MainExecutor::shared(),
                                            Collector::makeFeedbackAttachment());
        platform::core::MainExecutor::shared().runUntil([&] { return handle.isDone(); },
                                                        std::chrono::seconds(60));
        EXPECT_TRUE(handle.isDone());
        return handle.result();
    }
};

TEST_F(DiagnosticsReportTest, TheDocumentAndTheReportFolderOverTwoRoots) {
    // The home root holds a store and a manifest; the "/Users/<name>" root does not exist.
    fillRoot(homeRoot());
    writePlist(Paths::systemPath("/System/Library/CoreServices/SystemVersion.plist"),
               PropertyList(PropertyList::Dictionary{{"ProductBuildVersion", "25A354"}}));
    writePlist(Paths::home() / "Library/Preferences/com.apple.wallpaper.aerial.plist",
               PropertyList(PropertyList::Dictionary{
                   {"remoteResourceURL", "https://sylvan.example.com/itunes-assets/resources-26.tar"}}));
    PlayerConfiguration configuration;
    configuration.playbackState = PlaybackState::playing;
    configuration.mode = DisplayMode::mirrored;
    for (const char* id : {"a", "b", "c"}) {
        PlaylistItem item;
        item.marivoltId = id;
        item.title = std::string("Title ") + id;
        item.url = std::string("file:///library/") + id + ".mov";
        item.thumbnailUrl = std::string("https://cdn.example.com/") + id + ".jpg";
        item.appVersion = "3.1";
        configuration.mirrored.items.push_back(item);
    }
    configuration
        .individual[*platform::foundation::UUID::fromString("00000001-0000-4000-8000-000000000000")] = {};
    configuration
        .individual[*platform::foundation::UUID::fromString("00000002-0000-4000-8000-000000000000")] = {};
    PlaybackStore(SharedSettings::suite()).save(configuration);
    SharedSettings::shared().daemonConnected().set(true);
    AerialRecoveryFailureDiagnostics::record(std::make_exception_ptr(std::runtime_error("refresh failed")),
                                             AerialRecoveryFailureDiagnostics::Step::serviceRefresh,
                                             std::nullopt, std::nullopt, std::nullopt, 2,
                                             platform::foundation::Date::now());
    // Two running applications: one whose identifier holds the word in capitals, one without it.
    StandInApplication listed(temp.path() / "Apps" / "Helper.app", "com.example.WALLPAPER.helper");
    StandInApplication byName(temp.path() / "Apps" / "Live Wallpaper.app", "com.example.tool");
    StandInApplication unlisted(temp.path() / "Apps" / "Other.app", "com.example.other");
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // both have exec'd

    const Json document = collect();
    EXPECT_EQ(document["schemaVersion"], 2);
    EXPECT_EQ(document["system"]["userName"], loginName());
    EXPECT_EQ(document["system"]["homeDirectoryForCurrentUser"], Paths::home().string());
    EXPECT_EQ(document["system"]["operatingSystemBuild"], "25A354");
    EXPECT_EQ(document["system"]["homeDirectoryMatchesNSUserNamePath"], false);
    EXPECT_EQ(document["aerialGeneration"]["remoteResourcePath"], "/itunes-assets/resources-26.tar");
    EXPECT_EQ(document["aerialGeneration"]["embeddedResourcePaths"], Json::array());
    EXPECT_EQ(document["aerialGeneration"]["extensionExecutable"]["exists"], false);
    EXPECT_TRUE(sameJson(document["settings"], R"({"enableAerialCreation": true, "forceLegacyAerials": false,
        "daemonConnected": true, "playbackState": "playing", "displayMode": "mirrored",
        "individualQueueCount": 2, "mirroredQueueCount": 3})"));
    ASSERT_TRUE(document.contains("lastNativeRecoveryFailure"));
    EXPECT_EQ(document["lastNativeRecoveryFailure"]["step"], "serviceRefresh");
    EXPECT_EQ(document["lastNativeRecoveryFailure"]["repairAttempts"], 2);

    // The screens, in the other system's coordinates (origin at the primary display's bottom left).
    const auto& screens = document["screens"];
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0]["localizedName"], "Display-A");
    EXPECT_EQ(screens[0]["frame"], "{{0, 0}, {800, 600}}");
    EXPECT_EQ(screens[0]["isMain"], true);
    EXPECT_EQ(screens[1]["localizedName"], "Display-B");
    EXPECT_EQ(screens[1]["frame"], "{{-640, 120}, {640, 480}}");
    EXPECT_EQ(screens[1]["isMain"], false);
    for (const auto& screen : screens) {
        const std::string uuid = screen["uuid"];
        EXPECT_TRUE(platform::foundation::UUID::fromString(uuid)) << uuid;
        EXPECT_EQ(uuid, platform::foundation::UUID::fromString(uuid)->uuidString()) << "upper case";
    }

    // The wallpaper processes: the stand-in whose identifier holds "WALLPAPER", not the other.
    std::optional<Json> helper;
    bool namedListed = false;
    for (const auto& process : document["runningWallpaperProcesses"]) {
        EXPECT_NE(process["processIdentifier"], unlisted.pid());
        if (process["processIdentifier"] == listed.pid())
            helper = process;
        namedListed = namedListed || process["processIdentifier"] == byName.pid();
    }
    EXPECT_TRUE(namedListed) << "listed by its name";
    ASSERT_TRUE(helper) << document["runningWallpaperProcesses"].dump(2);
    EXPECT_EQ((*helper)["name"], "Helper");
    EXPECT_EQ((*helper)["bundleIdentifier"], "com.example.WALLPAPER.helper");
    EXPECT_EQ((*helper)["shortVersion"], "4.2");
    EXPECT_EQ((*helper)["build"], "42");
    EXPECT_EQ((*helper)["bundleURL"], fs::canonical(temp.path() / "Apps" / "Helper.app").string());

    // The roots in order, and the folders: one per label in "raw" and in "parsed".
    const auto& roots = document["wallpaperRoots"];
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]["label"], "home-directory");
    EXPECT_EQ(roots[0]["isRealHomeRoot"], true);
    EXPECT_EQ(roots[0]["rootPath"], homeRoot().string());
    EXPECT_EQ(roots[1]["label"], "users-username");
    EXPECT_EQ(roots[1]["isRealHomeRoot"], false);
    EXPECT_EQ(roots[1]["rootPath"], usersRoot().string());
    EXPECT_EQ(folderNames(report() / "raw"), (std::vector<std::string>{"home-directory", "users-username"}));
    EXPECT_EQ(folderNames(report() / "parsed"),
              (std::vector<std::string>{"home-directory", "users-username"}));
    EXPECT_EQ(folderNames(report() / "raw" / "home-directory"),
              (std::vector<std::string>{"Index.plist", "entries.json"}));
    EXPECT_EQ(readText(report() / "raw" / "home-directory" / "Index.plist"),
              readText(homeRoot() / "Store" / "Index.plist"));
    EXPECT_EQ(readText(report() / "raw" / "home-directory" / "entries.json"),
              readText(homeRoot() / "aerials" / "manifest" / "entries.json"));
    EXPECT_EQ(folderNames(report() / "parsed" / "home-directory"),
              (std::vector<std::string>{"Index.xml.plist", "registration.json"}));
    // The missing root: files that do not exist, an empty raw folder, only "registration.json".
    EXPECT_TRUE(folderNames(report() / "raw" / "users-username").empty());
    EXPECT_EQ(folderNames(report() / "parsed" / "users-username"),
              std::vector<std::string>{"registration.json"});
    for (const char* file : {"entries", "index", "manifestSource", "serviceRefreshRequired"})
        EXPECT_EQ(roots[1]["files"][file]["exists"], false) << file;
    EXPECT_EQ(roots[1]["index"]["decodeStatus"], "failed");
    EXPECT_EQ(roots[0]["files"]["index"]["exists"], true);
    EXPECT_EQ(roots[0]["registration"]["manifestSource"]["resourcePath"], "/aerials/resources-15.tar");

    if (!havePython())
        GTEST_SKIP() << "python3 is installed by scripts/setup";
    // registration.json as Python's json reads it, the XML copy as plistlib reads it.
    const auto read = runPython(R"(
import json, plistlib, sys
registration = json.load(open(sys.argv[1]))
print(registration["manifestSource"]["resourcePath"], registration["serviceRefreshRequired"]["exists"])
print(plistlib.load(open(sys.argv[2], "rb")) == plistlib.load(open(sys.argv[3], "rb")))
print(json.load(open(sys.argv[4]))["manifestSource"]["exists"])
)",
                                {(report() / "parsed" / "home-directory" / "registration.json").string(),
                                 (report() / "parsed" / "home-directory" / "Index.xml.plist").string(),
                                 (homeRoot() / "Store" / "Index.plist").string(),
                                 (report() / "parsed" / "users-username" / "registration.json").string()});
    EXPECT_EQ(read, "/aerials/resources-15.tar False\nTrue\nFalse\n");
}

TEST_F(DiagnosticsReportTest, AHomeThatIsTheUsersFolderIsOneRoot) {
    Paths::setOverride(Paths::Folder::Home, Paths::systemPath("/Users/" + loginName()));
    fillRoot(homeRoot());
    const auto roots = Collector::diagnosticRoots();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].label, "home-directory");
    EXPECT_TRUE(roots[0].isRealHomeRoot);
    const Json document = collect();
    EXPECT_EQ(document["system"]["homeDirectoryMatchesNSUserNamePath"], true);
    ASSERT_EQ(document["wallpaperRoots"].size(), 1u);
    EXPECT_EQ(folderNames(report() / "raw"), std::vector<std::string>{"home-directory"});
    EXPECT_EQ(folderNames(report() / "parsed"), std::vector<std::string>{"home-directory"});
}

TEST_F(DiagnosticsReportTest, TheSystemVersionDecidesTheAerialGeneration) {
    // A recovery record that is not an object (an array) is left out.
    writeText(AerialRecoveryFailureDiagnostics::defaultFileURL(), "[1, 2]");
    for (auto [version, tahoe] : {std::pair{platform::system::OperatingSystemVersion{26, 0, 0}, true},
                                  std::pair{platform::system::OperatingSystemVersion{15, 4, 0}, false}}) {
        platform::system::OperatingSystemVersion::ScopedOverride override(version);
        fs::remove_all(report());
        const Json document = collect();
        EXPECT_EQ(document["system"]["operatingSystemVersion"], version.toString());
        EXPECT_EQ(document["system"]["isTahoeOrNewer"], tahoe) << version.toString();
        EXPECT_FALSE(document.contains("lastNativeRecoveryFailure")) << "not a record: no key";
    }
}

// ---- the attachment ----

TEST_F(DiagnosticsReportTest, TheAttachmentIsTheZippedReport) {
    ::setenv("MARIVOLT_DITTO", MARIVOLT_BINARY_DIR "/host-tools/ditto", 1);
    fillRoot(homeRoot());
    auto attachment = attach();
    ::unsetenv("MARIVOLT_DITTO");
    ASSERT_TRUE(attachment) << "see the log";
    EXPECT_EQ(attachment->filename, "wallpaper-diagnostics.zip");
    EXPECT_EQ(attachment->contentType, "application/zip");
    EXPECT_TRUE(temporaryLeftovers().empty());

    const auto zip = temp.path() / "attachment.zip";
    platform::foundation::writeFileAtomically(zip, attachment->data);
    platform::foundation::Process::Configuration test;
    test.executable = "/usr/bin/unzip";
    test.arguments = {"-t", zip.string()};
    auto tested = platform::foundation::Process::run(test);
    EXPECT_EQ(tested.termination.status, 0) << tested.output;
    if (!havePython())
        GTEST_SKIP() << "python3 is installed by scripts/setup";
    const auto read = runPython(R"(
import datetime, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
print(names[0])
for name in ["wallpaper-diagnostics/wallpaper-diagnostics.json", "wallpaper-diagnostics/raw/",
             "wallpaper-diagnostics/parsed/", "wallpaper-diagnostics/raw/users-username/",
             "wallpaper-diagnostics/raw/home-directory/Index.plist"]:
    print(name in names)
text = z.read("wallpaper-diagnostics/wallpaper-diagnostics.json").decode("utf-8")
print("\\/" in text)
def sorted_keys(pairs):
    keys = [k for k, _ in pairs]
    assert keys == sorted(keys), keys
    return dict(pairs)
document = json.loads(text, object_pairs_hook=sorted_keys)
created = datetime.datetime.strptime(document["createdAt"], "%Y-%m-%dT%H:%M:%SZ")
print(abs((datetime.datetime.utcnow() - created).total_seconds()) < 600)
print(document["schemaVersion"], document["wallpaperRoots"][0]["rootPath"].startswith("/"))
)",
                                {zip.string()});
    EXPECT_EQ(read, "wallpaper-diagnostics/\nTrue\nTrue\nTrue\nTrue\nTrue\nFalse\nTrue\n2 True\n");

    // Two calls use two folders, and leave none.
    ::setenv("MARIVOLT_DITTO", MARIVOLT_BINARY_DIR "/host-tools/ditto", 1);
    EXPECT_TRUE(attach());
    ::unsetenv("MARIVOLT_DITTO");
    EXPECT_TRUE(temporaryLeftovers().empty());
}

// Test archivers in the stand-in's place: the size limit and a failing archiver.
TEST_F(DiagnosticsReportTest, TheSizeLimitAndAFailingArchiver) {
    struct Case {
        const char* what;
        std::string script;
        bool attached;
        std::string warning;
    } cases[] = {
        {"exactly the limit", "head -c 8000000 /dev/zero > \"$6\"", true, ""},
        {"one byte more", "head -c 8000001 /dev/zero > \"$6\"", false,
         "Wallpaper diagnostics zip too large for feedback upload: 8000001 bytes"},
        {"status 1", "exit 1", false, "Unable to collect wallpaper diagnostics: ditto failed with status 1"},
        {"the archiver gets the one form, in a private folder",
         "[ \"$1 $2 $3 $4\" = \"-c -k --sequesterRsrc --keepParent\" ] && [ -d \"$5\" ] || exit 9\n"
         "[ \"$(stat -c %a \"$(dirname \"$6\")\")\" = 700 ] || exit 8\n"
         "printf zip > \"$6\"",
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink->clear();
        const auto archiver = temp.path() / "archiver.sh";
        writeText(archiver, "#!/bin/sh\n" + c.script + "\n");
        fs::permissions(archiver, fs::perms::owner_all);
        ::setenv("MARIVOLT_DITTO", archiver.c_str(), 1);
        auto attachment = attach();
        ::unsetenv("MARIVOLT_DITTO");
        EXPECT_EQ(attachment.has_value(), c.attached);
        if (attachment && std::string_view(c.what) == "exactly the limit") {
            EXPECT_EQ(attachment->data.size(), 8'000'000u);
        }
        if (!c.warning.empty()) {
            EXPECT_TRUE(logged(c.warning)) << c.warning;
        }
        EXPECT_TRUE(temporaryLeftovers().empty());
        fs::remove(archiver);
    }
}

// A store index that is no property list still gives the report: its raw copy is kept, it gets no
// XML copy, and the index summary carries the parse error.
TEST_F(DiagnosticsReportTest, ACorruptStoreIndexStillGivesTheAttachment) {
    fillRoot(homeRoot());
    writeText(homeRoot() / "Store" / "Index.plist", "this is not a property list");
    ::setenv("MARIVOLT_DITTO", MARIVOLT_BINARY_DIR "/host-tools/ditto", 1);
    auto attachment = attach();
    ::unsetenv("MARIVOLT_DITTO");
    ASSERT_TRUE(attachment);
    if (!havePython())
        GTEST_SKIP() << "python3 is installed by scripts/setup";
    const auto zip = temp.path() / "attachment.zip";
    platform::foundation::writeFileAtomically(zip, attachment->data);
    const auto read = runPython(R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
print(z.read("wallpaper-diagnostics/raw/home-directory/Index.plist").decode())
print("wallpaper-diagnostics/parsed/home-directory/Index.xml.plist" in names)
index = json.loads(z.read("wallpaper-diagnostics/wallpaper-diagnostics.json"))["wallpaperRoots"][0]["index"]
print(index["decodeStatus"], len(index["error"]) > 0)
)",
                                {zip.string()});
    EXPECT_EQ(read, "this is not a property list\nFalse\nfailed True\n");
}

} // namespace
} // namespace marivolt::tests
