/*
 * Builds the simulated system's aerial files under the system root and switches which resource
 * archive is advertised. Both install and advertise check the system root and their input first,
 * then go through writeIfDifferent, which skips files that already match and records the rest in a
 * list of changed paths. Clips and previews take another way, through makeMedia, which runs ffmpeg
 * only when the target is missing or empty. The two entry points meet in the aerial preferences,
 * where each sets "remoteResourceURL" and keeps the other keys it could read.
 */
#include "Platform/host/AerialInstallation.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/host/HostInstallation.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform::host {

namespace fs = std::filesystem;
using foundation::Data;

namespace {

// This is mode 0644, and the constant below adds the three execute bits to make 0755.
// writeIfDifferent compares modes exactly, so a file with the right bytes but another mode is
// written again.
constexpr fs::perms readable =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms executable =
    readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// A file that cannot be opened gives nullopt while an empty file gives an empty string, so callers
// can tell the two apart.
std::optional<std::string> contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void makeFolder(const fs::path& folder, std::vector<fs::path>& changed) {
    std::error_code error;
    // create_directories returns true only when it made something, so an existing folder is not
    // reported as changed. Parents made on the way are not listed, only the folder asked for.
    if (fs::create_directories(folder, error)) {
        changed.push_back(folder);
    }
    if (error) {
        throw HostInstallationError("cannot create " + folder.string() + ": " + error.message());
    }
}

// Writes `bytes` to `path` atomically unless it already holds them.
void writeIfDifferent(const fs::path& path, const std::string& bytes, fs::perms permissions,
                      std::vector<fs::path>& changed) {
    const auto current = contents(path);
    std::error_code error;
    // A missing file gives nullopt, which differs from any string, so it is written even when the
    // wanted bytes are empty. The mask leaves just the permission bits for the comparison.
    if (current == bytes && (fs::status(path, error).permissions() & fs::perms::mask) == permissions) {
        return;
    }
    makeFolder(path.parent_path(), changed);
    try {
        foundation::writeFileAtomically(path, Data::fromString(bytes), permissions);
    } catch (const std::exception& failure) {
        throw HostInstallationError("cannot write " + path.string() + ": " + failure.what());
    }
    // Reached only after the write succeeded, so the list never names a file that was not
    // replaced.
    changed.push_back(path);
}

// Only an absolute path is taken from the environment; an unset, empty or relative value falls
// back to the default.
fs::path ffmpegPath() {
    if (const char* value = std::getenv("MARIVOLT_FFMPEG"); value && value[0] == '/') {
        return value;
    }
    return "/usr/bin/ffmpeg";
}

// Makes `destination` with ffmpeg (an argument vector, no shell) unless it exists already.
void makeMedia(const fs::path& destination, std::vector<std::string> arguments,
               std::vector<fs::path>& changed) {
    std::error_code error;
    // For a missing file file_size returns the largest value and sets the error, so the size alone
    // would pass for an existing clip; the error has to be tested after it. An existing non-empty
    // file is kept whatever the arguments are, so changing an aerial's source does not remake
    // media that is already there.
    if (fs::file_size(destination, error) > 0 && !error) {
        return;
    }
    makeFolder(destination.parent_path(), changed);
    // The temporary sits in the destination's folder so that the rename stays within one file
    // system. For "a.mov" it is ".a.mov.making.mov".
    const fs::path temporary = destination.parent_path() / ("." + destination.filename().string() +
                                                            ".making" + destination.extension().string());
    // Clears what an interrupted run may have left; there is usually nothing to remove, so the
    // error is ignored.
    fs::remove(temporary, error);
    foundation::Process::Configuration configuration;
    configuration.executable = ffmpegPath();
    // "-nostdin" stops ffmpeg from reading the console and "-y" from asking before it overwrites,
    // so the run cannot wait for an answer.
    configuration.arguments = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    configuration.arguments.insert(configuration.arguments.end(), arguments.begin(), arguments.end());
    // ffmpeg applies options to the output file that follows them, so the output path has to come
    // last.
    configuration.arguments.push_back(temporary.string());
    foundation::Process::Result result;
    try {
        result = foundation::Process::run(configuration);
    } catch (const std::exception& failure) {
        throw HostInstallationError("cannot run " + configuration.executable.string() + ": " +
                                    failure.what());
    }
    // An empty output counts as a failure even if ffmpeg reported success, because the size test
    // above would otherwise make it again at each install.
    if (!result.termination.succeeded() || fs::file_size(temporary, error) == 0) {
        fs::remove(temporary, error);
        throw HostInstallationError("ffmpeg could not make " + destination.string() + ": " + result.error);
    }
    // The mode is set before the rename, so the file appears under its final name with its final
    // permissions.
    fs::permissions(temporary, readable, error);
    fs::rename(temporary, destination, error);
    if (error) {
        throw HostInstallationError("cannot replace " + destination.string() + ": " + error.message());
    }
    changed.push_back(destination);
}

// The path is joined as it is, without percent-encoding. AerialLayout::fileForURL can still
// resolve such a URL, since it tries the literal path before decoding.
std::string fileURL(const fs::path& path) {
    return "file://" + path.string();
}

std::string plistText(const foundation::PropertyList& list) {
    return foundation::writePropertyList(list, foundation::PropertyListFormat::XML).toString();
}

} // namespace

// The order matters: it becomes each asset's "preferredOrder" (0, 1, 2), and the first entry
// represents the category. The identifier also names the clip and preview files, so changing one
// makes install produce new media under the new name. Each source describes a 192x108 test picture
// lasting one second at 12 frames per second.
const std::vector<AerialInstallation::SystemAerial>& AerialInstallation::systemAerials() {
    static const std::vector<SystemAerial> aerials{
        {"B2A1C3D4-0001-4000-8000-00000000A001", "Coastline", "testsrc2=size=192x108:rate=12:duration=1"},
        {"B2A1C3D4-0002-4000-8000-00000000A002", "Dunes", "smptebars=size=192x108:rate=12:duration=1"},
        {"B2A1C3D4-0003-4000-8000-00000000A003", "Glacier", "rgbtestsrc=size=192x108:rate=12:duration=1"},
    };
    return aerials;
}

// Builds the text from the folder and the aerial list alone and does not check that the clips
// exist. Equal input gives equal text, which lets writeIfDifferent leave an installed catalog
// untouched.
std::string AerialInstallation::catalogText(const fs::path& videosFolder) {
    using foundation::Json;
    Json assets = Json::array();
    int order = 0;
    for (const auto& aerial : systemAerials()) {
        assets.push_back(Json{
            {"localizedNameKey", aerial.name},
            {"shotID", "SYS_" + aerial.name},
            {"showInTopLevel", true},
            {"preferredOrder", order++},
            {"pointsOfInterest", Json::object()},
            {"previewImage", fileURL(videosFolder / (aerial.id + ".png"))},
            {"accessibilityLabel", aerial.name},
            {"id", aerial.id},
            {"includeInShuffle", true},
            {"subcategories", Json::array({systemSubcategoryID})},
            {"categories", Json::array({systemCategoryID})},
            {"url-4K-SDR-240FPS", fileURL(videosFolder / (aerial.id + ".mov"))},
        });
    }
    // front() needs at least one aerial in the list. The category and its subcategory both borrow
    // this first asset's identifier and preview image, so the assets have to be built before them.
    const std::string representative = systemAerials().front().id;
    Json category{
        {"id", systemCategoryID},
        {"preferredOrder", 0},
        {"previewImage", assets.front()["previewImage"]},
        {"localizedNameKey", "Landscape"},
        {"representativeAssetID", representative},
        {"localizedDescriptionKey", "Landscape"},
        {"subcategories", Json::array({Json{{"previewImage", assets.front()["previewImage"]},
                                            {"preferredOrder", 0},
                                            {"representativeAssetID", representative},
                                            {"id", systemSubcategoryID},
                                            {"localizedNameKey", "Landscape"},
                                            {"localizedDescriptionKey", "Landscape"}}})},
    };
    Json catalog{{"localizationVersion", "26.1"},
                 {"initialAssetCount", assets.size()},
                 {"assets", assets},
                 {"categories", Json::array({category})},
                 {"version", 1}};
    return catalog.dump(2) + "\n";
}

// Works in an order that matters: the root, the generation and all three programs are checked
// before the first write, so a bad option or a missing tool changes nothing. Files follow, and the
// preferences come last, so they advertise a URL only after the rest is in place. A failure during
// the later steps throws and leaves the earlier pieces installed.
std::vector<fs::path> AerialInstallation::install(const Options& options) {
    HostInstallation::checkSystemRoot(foundation::Paths::systemRoot());
    if (!AerialLayout::isGeneration(options.generation)) {
        throw HostInstallationError("the generation " + options.generation +
                                    " is not three numbers joined by \"-\" (\"26-1-0\")");
    }
    const auto readProgram = [&](const char* name) {
        auto bytes = contents(options.toolsDirectory / name);
        // Reading the bytes shows only that the file is readable; access() also asks whether this
        // process may execute it. Either failure gives the same message.
        if (!bytes || ::access((options.toolsDirectory / name).c_str(), X_OK) != 0) {
            throw HostInstallationError(std::string("no ") + name + " in " + options.toolsDirectory.string() +
                                        " (build the host tools, or set MARIVOLT_HOST_TOOLS_DIR)");
        }
        return *bytes;
    };
    const std::string extensionProgram = readProgram("WallpaperAerialsExtension");
    const std::string legacyProgram = readProgram("idleassetsd");
    const std::string settingsProgram = readProgram("SystemSettings");
    const std::string url = AerialLayout::resourceURL(options.generation);
    std::vector<fs::path> changed;

    // The aerial extension: its executable carries the built-in generation's URL in its bytes.
    std::string extension = extensionProgram;
    // The result is program, NUL, marker, NUL, URL, NUL. The first NUL separates the marker from
    // the program's own last bytes, and the other two are what AerialLayout::embeddedResourceURL
    // looks for: marker plus NUL as the start, the next NUL as the end.
    extension.push_back('\0');
    extension.append(AerialLayout::embeddedURLMarker).push_back('\0');
    extension.append(url).push_back('\0');
    // The installed executable has to be read before it is replaced below; afterwards it would
    // hold the new URL and no change could be seen. A missing executable, or one without an
    // embedded URL, counts as a changed generation, since nullopt differs from the URL.
    const auto installedExtension = contents(AerialLayout::extensionExecutable());
    const bool generationChanged =
        !installedExtension || AerialLayout::embeddedResourceURL(*installedExtension) != url;
    writeIfDifferent(AerialLayout::extensionExecutable(), extension, executable, changed);
    using Dictionary = foundation::PropertyList::Dictionary;
    writeIfDifferent(AerialLayout::extensionBundle() / "Contents" / "Info.plist",
                     plistText(Dictionary{{"CFBundleIdentifier", "com.apple.wallpaper.extension.aerials"},
                                          {"CFBundleExecutable", std::string(AerialLayout::extensionName)},
                                          {"CFBundleShortVersionString", options.generation}}),
                     readable, changed);
    const fs::path videos = AerialLayout::builtInVideosFolder();
    for (const auto& aerial : systemAerials()) {
        // The clip and its preview come from the same source. The preview takes a single frame of
        // it, and the two files differ only in extension, which is how catalogText refers to them.
        makeMedia(videos / (aerial.id + ".mov"),
                  {"-f", "lavfi", "-i", aerial.source, "-an", "-c:v", "mpeg4", "-q:v", "10", "-pix_fmt",
                   "yuv420p", "-f", "mov"},
                  changed);
        makeMedia(videos / (aerial.id + ".png"),
                  {"-f", "lavfi", "-i", aerial.source, "-frames:v", "1", "-f", "image2", "-c:v", "png"},
                  changed);
    }
    // Written after the media, so a new catalog does not name clips that ffmpeg failed to make.
    const std::string catalog = catalogText(videos);
    writeIfDifferent(AerialLayout::builtInCatalog(), catalog, readable, changed);

    // The legacy asset service: its folders, its manifest (kept once it exists: it is the
    // service's data, which the system's code stages into) and its program.
    for (const fs::path& folder : {AerialLayout::legacyCustomerFolder(), AerialLayout::legacyVideosFolder(),
                                   AerialLayout::legacySnapshotsFolder()}) {
        makeFolder(folder, changed);
    }
    if (!fs::exists(AerialLayout::legacyEntries())) {
        // The manifest starts as the same text as the built-in catalog, so its URLs point to the
        // clips inside the extension's bundle and not into the legacy videos folder.
        writeIfDifferent(AerialLayout::legacyEntries(), catalog, readable, changed);
    }
    writeIfDifferent(AerialLayout::legacyServiceExecutable(), legacyProgram, executable, changed);

    // The settings application.
    writeIfDifferent(AerialLayout::settingsExecutable(), settingsProgram, executable, changed);
    writeIfDifferent(
        AerialLayout::settingsBundle() / "Contents" / "Info.plist",
        plistText(Dictionary{{"CFBundleIdentifier", std::string(AerialLayout::settingsIdentifier)},
                             {"CFBundleName", std::string(AerialLayout::settingsName)},
                             {"CFBundleExecutable", std::string(AerialLayout::settingsName)},
                             {"CFBundlePackageType", "APPL"}}),
        readable, changed);

    // The user's aerial preferences advertise the built-in generation when they advertise none, or
    // when this install changed the extension's generation (a system update changes both); a
    // rebuilt program of the same generation keeps what was advertised.
    if (generationChanged || !AerialLayout::advertisedResourceURL()) {
        foundation::PropertyList preferences;
        try {
            preferences = foundation::readPropertyList(
                foundation::readFile(AerialLayout::aerialPreferences(), 1 << 20));
        } catch (const std::exception&) {
        }
        // Preferences that are missing, unreadable or not a dictionary are replaced with an empty
        // dictionary. Otherwise the dictionary that was read is kept and one key is set in it, so
        // the user's other preferences survive.
        if (!preferences.dictionary()) {
            preferences = Dictionary{};
        }
        (*preferences.dictionary())["remoteResourceURL"] = url;
        writeIfDifferent(AerialLayout::aerialPreferences(), plistText(preferences), readable, changed);
    }
    return changed;
}

// Shared by advertise, which stores the archive here, and by AerialArchiveServer, which looks it
// up by the last part of the requested path. This works because resourceURL ends in the same
// "resources-<generation>.tar" name that advertise requires.
fs::path AerialInstallation::advertisedArchiveFolder() {
    return foundation::Paths::systemPath("/Library/Updates/marivolt-aerials");
}

// Checks the name and reads the archive before touching anything, then clears other archives,
// stores this one and finally changes the preferences. The URL is therefore published only once
// its file is there to be served.
std::string AerialInstallation::advertise(const fs::path& archive) {
    HostInstallation::checkSystemRoot(foundation::Paths::systemRoot());
    const std::string name = archive.filename().string();
    const std::string prefix = "resources-";
    const std::string suffix = ".tar";
    // The length must exceed 14, the prefix and suffix together, so "resources-.tar" is refused
    // and the subtraction below cannot wrap around.
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        throw HostInstallationError("the archive's name must be resources-<generation>.tar: " + name);
    }
    // For "resources-26-1-0.tar", 20 characters long, this is substr(10, 6), which gives "26-1-0".
    const std::string generation = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!AerialLayout::isGeneration(generation)) {
        throw HostInstallationError("the archive's name must be resources-<generation>.tar: " + name);
    }
    const std::string url = AerialLayout::resourceURL(generation);
    Data bytes;
    try {
        // Read before the folder is cleared, so an archive that cannot be read leaves the one
        // advertised earlier in place.
        bytes = foundation::readFile(archive, 64ull << 20);
    } catch (const std::exception& failure) {
        throw HostInstallationError("cannot read " + archive.string() + ": " + failure.what());
    }
    std::vector<fs::path> changed;
    // One advertised archive at a time.
    std::error_code error;
    // If the folder does not exist yet, the iterator is the end iterator and the loop does
    // nothing. An entry with the same name is kept, so that writeIfDifferent can skip it when the
    // bytes and mode match.
    for (const auto& entry : fs::directory_iterator(advertisedArchiveFolder(), error)) {
        if (entry.path().filename() != name) {
            fs::remove(entry.path(), error);
        }
    }
    writeIfDifferent(advertisedArchiveFolder() / name, bytes.toString(), readable, changed);
    // Starts from the existing preferences so that the other keys are carried over; if they cannot
    // be read, a new dictionary is used.
    foundation::PropertyList preferences;
    try {
        preferences =
            foundation::readPropertyList(foundation::readFile(AerialLayout::aerialPreferences(), 1 << 20));
    } catch (const std::exception&) {
    }
    if (!preferences.dictionary()) {
        preferences = foundation::PropertyList::Dictionary{};
    }
    (*preferences.dictionary())["remoteResourceURL"] = url;
    writeIfDifferent(AerialLayout::aerialPreferences(), plistText(preferences), readable, changed);
    return url;
}

} // namespace platform::host
