// The wallpaper diagnostics document and its report folder: application, system, aerial
// generation, settings, screens, wallpaper processes, the last aerial recovery failure and, per
// wallpaper folder of the user, the inspected files with their copies and summaries.
#include "Marivolt/Diagnostics/WallpaperDiagnosticsCollector.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "MarivoltKit/Aerials/AerialRecoveryFailureDiagnostics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TextCase.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/system/RunningApplication.hpp"
#include "Platform/ui/Screen.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::Json;
using platform::foundation::Paths;
using platform::foundation::PropertyList;
using platform::foundation::URL;

namespace {

// Relative on purpose: diagnosticRoots() appends it with the path "/" operator, and an absolute
// right-hand side would replace the home folder instead of extending it. The extension path below
// is absolute because it goes through Paths::systemPath.
constexpr const char* wallpaperFolder = "Library/Application Support/com.apple.wallpaper";
constexpr const char* aerialsExtension =
    "/System/Library/ExtensionKit/Extensions/WallpaperAerialsExtension.appex/"
    "Contents/MacOS/WallpaperAerialsExtension";

// Looks up the effective user, not the real one. The entry getpwuid returns lives in storage a
// later lookup may overwrite, so the name is copied out at once. A user without an entry gives "",
// and callers then build their path from "/Users/" alone.
std::string loginName() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return entry->pw_name;
    return "";
}

// Relies on system_clock counting from the Unix epoch, which C++20 guarantees. The duration goes
// to a double of seconds, so a fraction of a second survives up to the Date conversion.
std::string isoDate(std::chrono::system_clock::time_point when) {
    const double seconds = std::chrono::duration<double>(when.time_since_epoch()).count();
    return platform::foundation::Date::fromUnixTime(seconds).iso8601String();
}

// Folds four cases into "": no property list, a root that is no dictionary, a missing key and a
// value that is not a string. A caller can't tell these from an entry that is really empty.
std::string stringEntry(const std::optional<PropertyList>& plist, const char* key) {
    const auto* dictionary = plist ? plist->dictionary() : nullptr;
    if (!dictionary)
        return "";
    auto it = dictionary->find(key);
    if (it == dictionary->end() || !it->second.string())
        return "";
    return *it->second.string();
}

// A property list file, or nothing when it cannot be read or parsed.
std::optional<PropertyList> readPropertyListFile(const fs::path& path) {
    // Read failures and parse failures end the same way, so a damaged preference or version file
    // costs the report one value and not the whole document. The bound passed to the read is 64 <<
    // 20, or 67,108,864 bytes.
    try {
        return platform::foundation::readPropertyList(
            platform::foundation::readFile(path, std::uint64_t{64} << 20));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Shortest decimal form of a coordinate ("0", "1440", "0.5").
std::string number(double value) {
    // Negative zero compares equal to zero, so this assignment drops its sign; to_chars would
    // otherwise keep it.
    if (value == 0)
        value = 0; // no "-0"
    // to_chars without a format or precision writes the shortest digits that read back as the same
    // double, well under 64 characters. It adds no terminator, hence the string built from the
    // range up to `end`.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

// The other system's rectangle text, "{{x, y}, {w, h}}", in its coordinates: the origin at the
// bottom left of the primary display, y growing upwards.
std::string rectangleText(const platform::graphics::Rect& frame, double primaryHeight) {
    // Input frames have their origin at the top left with y growing downwards, so the bottom edge
    // is subtracted from the primary height. With a primary display 900 high, a frame at y 100 and
    // 600 high gives 900 - 700 = 200; a display of height 600 directly above it, at y -600, gives
    // 900 - 0 = 900.
    const double y = primaryHeight - (frame.origin.y + frame.size.height);
    return "{{" + number(frame.origin.x) + ", " + number(y) + "}, {" + number(frame.size.width) + ", " +
           number(frame.size.height) + "}}";
}

// The text is lowered before the search, so the literal must stay in lower case or nothing would
// match.
bool containsWallpaper(const std::string& text) {
    return platform::foundation::lowercased(text).find("wallpaper") != std::string::npos;
}

// The bytes of a file, mapped where possible (the extension's executable can be large).
std::optional<std::string> readMapped(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // `bytes` stays without a value when the inspection or the mapping fails or the item is no
    // regular file, so the caller can tell these cases from an empty file.
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // mmap rejects a length of zero, so an empty file is answered before the mapping is tried.
        if (info.st_size == 0) {
            bytes = std::string();
        } else if (void* map =
                       ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
                   map != MAP_FAILED) {
            // The result owns a copy, which lets the mapping go away before the return. A large
            // file is therefore held in memory in full while the caller scans it.
            bytes = std::string(static_cast<const char*>(map), static_cast<std::size_t>(info.st_size));
            ::munmap(map, static_cast<std::size_t>(info.st_size));
        }
    }
    ::close(fd);
    return bytes;
}

// A value missing from the bundle becomes "", so the keys are present in every report.
Json appObject() {
    const auto bundle = pelwarn::Bundle::main();
    Json app = Json::object();
    app["bundleIdentifier"] = bundle.bundleIdentifier().value_or("");
    app["shortVersion"] = bundle.infoString("CFBundleShortVersionString").value_or("");
    app["build"] = bundle.infoString("CFBundleVersion").value_or("");
    return app;
}

Json systemObject() {
    const auto version = platform::system::OperatingSystemVersion::current();
    // An unreadable version file leaves the build number as ""; the version itself comes from the
    // platform call above and does not depend on it.
    const auto systemVersion =
        readPropertyListFile(Paths::systemPath("/System/Library/CoreServices/SystemVersion.plist"));
    const std::string name = loginName();
    const std::string home = Paths::home().string();
    const char* environmentHome = std::getenv("HOME");
    // An unset and an empty HOME both fall back to the home path found above, in which case the
    // comparison with it further down comes out true.
    const std::string processHome = environmentHome && *environmentHome ? environmentHome : home;
    const std::string usersHome = Paths::systemPath("/Users/" + name).string();
    Json system = Json::object();
    system["operatingSystemVersion"] = version.toString();
    system["operatingSystemBuild"] = stringEntry(systemVersion, "ProductBuildVersion");
    system["isTahoeOrNewer"] = version.isAtLeast(platform::system::OperatingSystemVersion{26, 0, 0});
    system["userName"] = name;
    system["homeDirectoryForCurrentUser"] = home;
    system["nsHomeDirectory"] = processHome;
    system["usersUsernameHome"] = usersHome;
    // Both matches compare plain text and resolve nothing: "/Users/u/" and "/Users/u" count as
    // different, as do a link and its target.
    system["homeDirectoryMatchesNSUserNamePath"] = home == usersHome;
    system["homeDirectoryMatchesNSHomeDirectory"] = home == processHome;
    return system;
}

Json aerialGenerationObject() {
    const fs::path preferences =
        Paths::home() / "Library" / "Preferences" / "com.apple.wallpaper.aerial.plist";
    const fs::path executable = Paths::systemPath(aerialsExtension);
    Json generation = Json::object();
    generation["preferencesFile"] = WallpaperDiagnosticsCollector::fileRecord(URL::fileURL(preferences));
    const std::string remote = stringEntry(readPropertyListFile(preferences), "remoteResourceURL");
    // resourcePath() returns just the path part, such as "/a/resources-1.tar", so the host and
    // query of the setting stay out of the document. A missing setting and one that names no
    // resource archive both give "".
    generation["remoteResourcePath"] =
        remote.empty() ? "" : WallpaperDiagnosticsCollector::resourcePath(remote).value_or("");
    Json embedded = Json::array();
    // An executable that can't be read leaves the array empty, just as one without archive URLs
    // does. The file record stored under "extensionExecutable" helps to tell the two apart.
    if (auto bytes = readMapped(executable))
        for (auto& path : WallpaperDiagnosticsCollector::embeddedResourcePaths(*bytes))
            embedded.push_back(path);
    generation["embeddedResourcePaths"] = std::move(embedded);
    generation["extensionExecutable"] = WallpaperDiagnosticsCollector::fileRecord(URL::fileURL(executable));
    return generation;
}

Json settingsObject() {
    auto& settings = SharedSettings::shared();
    const auto configuration = PlaybackStore(SharedSettings::suite()).configuration();
    Json object = Json::object();
    object["enableAerialCreation"] = settings.enableAerialCreation().get();
    object["forceLegacyAerials"] = settings.forceLegacyAerials().get();
    object["daemonConnected"] = settings.daemonConnected().get();
    object["playbackState"] = toString(configuration.playbackState);
    // Any mode other than mirrored is written as "individual", so a new DisplayMode value would
    // need its own case here.
    object["displayMode"] = configuration.mode == DisplayMode::mirrored ? "mirrored" : "individual";
    // Of the queues, the sizes alone go into the report, not the items.
    object["individualQueueCount"] = static_cast<std::int64_t>(configuration.individual.size());
    object["mirroredQueueCount"] = static_cast<std::int64_t>(configuration.mirrored.items.size());
    return object;
}

// A folder that already exists is no error, and missing parents are made too. A real failure is
// thrown with the path in its message and ends collectReport().
void createFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw std::system_error(error, "cannot create " + folder.string());
}

} // namespace

std::string WallpaperDiagnosticsCollector::documentText(const Json& document) {
    platform::foundation::JsonWriteOptions options;
    // Sorted keys give the same content the same order, so two reports can be compared as text.
    options.sortedKeys = true;
    options.escapeSlashes = false;
    options.prettyPrinted = true;
    return platform::foundation::writeJson(document, options);
}

std::vector<WallpaperDiagnosticsCollector::DiagnosticRoot> WallpaperDiagnosticsCollector::diagnosticRoots() {
    // Both roots are normalized so that the comparison below isn't misled by spelling, such as a
    // "." part or a doubled slash. This is done on the text alone; links are not followed. The
    // label also names the root's folder under "raw" and "parsed", so labels must differ.
    DiagnosticRoot home{"home-directory", URL::fileURL((Paths::home() / wallpaperFolder).lexically_normal()),
                        true};
    DiagnosticRoot users{
        "users-username",
        URL::fileURL((Paths::systemPath("/Users/" + loginName()) / wallpaperFolder).lexically_normal()),
        false};
    // When home is the usual folder under "/Users", both roots are the same place and one is
    // enough; otherwise its files would be gathered twice.
    if (home.rootURL.path() == users.rootURL.path())
        return {home};
    return {home, users};
}

Json WallpaperDiagnosticsCollector::screenRecord(const platform::ui::Screen& screen) {
    const auto main = platform::ui::Screen::main();
    const auto screens = platform::ui::Screen::screens();
    // The primary display is the first of the list; its height places the bottom-left origin.
    const double primaryHeight =
        screens.empty() ? screen.frame().size.height : screens.front()->frame().size.height;
    Json record = Json::object();
    record["uuid"] = screen.uuid().uuidString();
    record["localizedName"] = screen.localizedName();
    record["frame"] = rectangleText(screen.frame(), primaryHeight);
    record["visibleFrame"] = rectangleText(screen.visibleFrame(), primaryHeight);
    // Compares object identity, not the uuid: a copy of the main screen would be recorded as not
    // main. Pass the objects that Screen::screens() hands out, as collectReport() does.
    record["isMain"] = main.get() == &screen;
    return record;
}

std::optional<Json> WallpaperDiagnosticsCollector::runningApplicationRecord(
    const platform::system::RunningApplication& application) {
    const std::string name = application.localizedName();
    const std::string identifier = application.bundleIdentifier().value_or("");
    if (!containsWallpaper(name) && !containsWallpaper(identifier))
        return std::nullopt;
    // The versions of the bundle on disk now, not of the running process.
    std::optional<pelwarn::Bundle> bundle;
    // Without a bundle URL `bundle` stays empty and both version fields below become "".
    if (application.bundleURL())
        bundle = pelwarn::Bundle::open(*application.bundleURL());
    Json record = Json::object();
    record["name"] = name;
    record["bundleIdentifier"] = identifier;
    record["processIdentifier"] = static_cast<std::int64_t>(application.processIdentifier());
    record["bundleURL"] = application.bundleURL() ? application.bundleURL()->string() : "";
    record["executableURL"] = application.executableURL() ? application.executableURL()->string() : "";
    record["launchDate"] = application.launchDate() ? isoDate(*application.launchDate()) : "";
    record["shortVersion"] = bundle ? bundle->infoString("CFBundleShortVersionString").value_or("") : "";
    record["build"] = bundle ? bundle->infoString("CFBundleVersion").value_or("") : "";
    record["versionSource"] = "running application bundle on disk; may differ if replaced after launch";
    return record;
}

// The facts about the application and system are gathered first, then the folders and files are
// written root by root. An exception from a later step loses the whole document, since it is
// handed back only at the end and is not written to the folder here.
Json WallpaperDiagnosticsCollector::collectReport(const URL& reportFolder) {
    Json document = Json::object();
    document["schemaVersion"] = schemaVersion;
    document["createdAt"] = platform::foundation::Date::now().iso8601String();
    document["app"] = appObject();
    document["system"] = systemObject();
    document["aerialGeneration"] = aerialGenerationObject();
    document["settings"] = settingsObject();
    Json screens = Json::array();
    for (const auto& screen : platform::ui::Screen::screens())
        screens.push_back(screenRecord(*screen));
    document["screens"] = std::move(screens);
    Json processes = Json::array();
    for (const auto& application : platform::system::Workspace::shared().runningApplications())
        if (auto record = runningApplicationRecord(*application))
            processes.push_back(std::move(*record));
    document["runningWallpaperProcesses"] = std::move(processes);
    // The stored failure is added when it parses and is a JSON object. In any other case the key
    // is left out, so readers must allow for its absence.
    if (auto data = AerialRecoveryFailureDiagnostics::lastFailureJSON())
        if (auto parsed = platform::foundation::tryParseJson(data->view()); parsed && parsed->is_object())
            document["lastNativeRecoveryFailure"] = std::move(*parsed);

    const fs::path report = fs::path(reportFolder.path());
    createFolder(report / "raw");
    createFolder(report / "parsed");
    Json roots = Json::array();
    for (const auto& root : diagnosticRoots()) {
        // Each root gets its own folder because the file names inside repeat; without the label
        // the second root's copies would replace the first's.
        const fs::path raw = report / "raw" / root.label;
        const fs::path parsed = report / "parsed" / root.label;
        createFolder(raw);
        createFolder(parsed);
        const fs::path folder = fs::path(root.rootURL.path());
        const URL entries = URL::fileURL(folder / "aerials" / "manifest" / "entries.json");
        const URL index = URL::fileURL(folder / "Store" / "Index.plist");
        const URL manifestSource = URL::fileURL(folder / "aerials" / "manifest" / "manifest.source");
        const URL refreshMarker =
            URL::fileURL(folder / "aerials" / "manifest" / ".marivolt-service-refresh-required");

        // The two registration files are not copied to "raw": their file records and any resource
        // path found in them stand in for the contents.
        Json registration = Json::object();
        registration["manifestSource"] = registrationFileRecord(manifestSource);
        registration["serviceRefreshRequired"] = registrationFileRecord(refreshMarker);
        // An absent source is skipped without an error, but a failed read or write throws and ends
        // the report, including the roots still to come.
        copyIfPresent(entries, URL::fileURL(raw / "entries.json"));
        copyIfPresent(index, URL::fileURL(raw / "Index.plist"));
        // Must come before `registration` is moved into the root's object below.
        platform::foundation::writeFileAtomically(
            parsed / "registration.json", platform::foundation::Data::fromString(documentText(registration)));
        writeXMLCopy(index, URL::fileURL(parsed / "Index.xml.plist"));

        Json files = Json::object();
        // These records explain a missing raw copy. They are made with stat, which follows links,
        // while copyIfPresent() skips a link, so "exists" can be true for an item that has no
        // copy.
        files["entries"] = fileRecord(entries);
        files["index"] = fileRecord(index);
        files["manifestSource"] = fileRecord(manifestSource);
        files["serviceRefreshRequired"] = fileRecord(refreshMarker);
        Json object = Json::object();
        object["label"] = root.label;
        object["rootPath"] = folder.string();
        object["isRealHomeRoot"] = root.isRealHomeRoot;
        object["files"] = std::move(files);
        object["registration"] = std::move(registration);
        // The summaries get the live files, not the raw copies made above, so a store that changes
        // in between can differ from its copy in the same report.
        object["manifest"] = manifestSummary(entries);
        object["index"] = indexSummary(index);
        object["consistency"] = consistencySummary(entries, index);
        roots.push_back(std::move(object));
    }
    document["wallpaperRoots"] = std::move(roots);
    return document;
}

} // namespace marivolt
