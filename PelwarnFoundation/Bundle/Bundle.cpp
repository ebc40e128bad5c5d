/*
 * Locates bundle folders, reads their information dictionaries and looks up localised texts in
 * them. Opening a bundle reads its Info.plist at once, while strings tables are parsed on first
 * lookup and kept in a cache that copies of the bundle share. The running executable's bundle is
 * worked out from its own path unless a test override is set, and the library's resource bundle is
 * then searched for in folders derived from it. Lookups go through the requested language, then
 * English, then fall back to the key, so a missing or malformed table never fails a caller. The
 * override and the caches are each guarded by a mutex.
 */
#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Logging/MainBundleIdentifier.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Locale.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace pelwarn {

namespace fs = std::filesystem;
using platform::foundation::Json;
using platform::foundation::JsonError;
using platform::foundation::PropertyList;

namespace {

constexpr std::string_view kResourceBundleName = "PelwarnKit_PelwarnFoundation.bundle";

// Binary mode hands the bytes on unchanged, which the property list reader needs. A file that
// cannot be opened gives nothing; an empty one gives an empty string.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The first candidate that can be opened decides the result. When Contents/Info.plist is there but
// does not parse, or its root is not a dictionary, the flat Info.plist is not tried and the bundle
// has no information dictionary.
std::optional<PropertyList> readInfo(const fs::path& bundlePath) {
    for (const auto& candidate : {bundlePath / "Contents" / "Info.plist", bundlePath / "Info.plist"}) {
        auto bytes = readFile(candidate);
        if (!bytes) {
            continue;
        }
        try {
            auto plist =
                platform::foundation::readPropertyList(platform::foundation::Data::fromString(*bytes));
            if (plist.dictionary()) {
                return plist;
            }
        } catch (const platform::foundation::PropertyListError&) {
        }
        return std::nullopt;
    }
    return std::nullopt;
}

struct MainOverride {
    std::mutex mutex; // guards path
    std::optional<fs::path> path;
};

// A function-local static is built on first use, thread-safely, so the override also works when it
// is reached during the initialisation of other statics.
MainOverride& mainOverride() {
    static MainOverride value;
    return value;
}

// Resolves the link to the running executable and recognises the application layout by its two
// enclosing folder names. For /opt/Marivolt.app/Contents/MacOS/tool the folder is MacOS inside
// Contents, so going up twice gives /opt/Marivolt.app; for /usr/bin/tool the result is /usr/bin.
// When the link cannot be read, the current folder stands in.
fs::path executableBundlePath() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return fs::current_path(error);
    }
    fs::path folder = executable.parent_path();
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
        return folder.parent_path().parent_path();
    }
    return folder;
}

} // namespace

// Parsed tables by "language/name". Bundles hold this through a shared pointer, so a copy made
// from one bundle benefits from tables another copy has loaded. Entries are added and not removed,
// which table() relies on when it returns references into the map.
struct Bundle::TableCache {
    std::mutex mutex; // guards tables
    std::map<std::string, StringsTable, std::less<>> tables;
};

// The initialisers run in the order the members are declared: path_ comes before info_ in the
// class, so readInfo() sees the path already moved into place. Moving path_ below info_ would
// break this.
Bundle::Bundle(fs::path path)
    : path_(std::move(path)), info_(std::make_shared<std::optional<PropertyList>>(readInfo(path_))),
      tables_(std::make_shared<TableCache>()) {}

// A folder is enough: one without an Info.plist still opens, with an empty information dictionary.
// File-system errors count as no folder instead of throwing.
std::optional<Bundle> Bundle::open(const fs::path& path) {
    std::error_code error;
    if (!fs::is_directory(path, error)) {
        return std::nullopt;
    }
    return Bundle(path);
}

// The override is copied under the lock and the bundle is built after its release, so no file is
// read while the mutex is held. With an override, each call builds a new bundle that reads
// Info.plist again and starts with an empty table cache. Without one, the calls return copies of a
// single bundle, sharing its dictionary and tables.
Bundle Bundle::main() {
    std::optional<fs::path> overridden;
    {
        auto& o = mainOverride();
        std::lock_guard lock(o.mutex);
        overridden = o.path;
    }
    if (overridden) {
        return Bundle(*overridden);
    }
    static const Bundle executableBundle(executableBundlePath());
    return executableBundle;
}

// Takes effect at the next call of main(). Bundles handed out earlier keep their path, and so does
// the result of foundationResources() once it has been found.
void Bundle::setMainBundlePathForTesting(std::optional<fs::path> path) {
    auto& o = mainOverride();
    std::lock_guard lock(o.mutex);
    o.path = std::move(path);
}

Bundle Bundle::ofLibrary() {
    return main();
}

// The order is the search priority. As ofLibrary() returns the main bundle, the second folder
// normally repeats the first, which costs the search one extra check and changes nothing. The
// build tree's folder takes part when the macro is defined at compile time.
std::vector<fs::path> Bundle::foundationResourceFolders() {
    Bundle mainBundle = main();
    std::vector<fs::path> folders{mainBundle.resourcePath(), ofLibrary().resourcePath(),
                                  mainBundle.bundlePath()};
#ifdef PELWARN_RESOURCES_DIR
    folders.emplace_back(PELWARN_RESOURCES_DIR);
#endif
    return folders;
}

std::optional<Bundle> Bundle::findFoundationResources(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        if (auto bundle = open(folder / kResourceBundleName)) {
            return bundle;
        }
    }
    return std::nullopt;
}

// The search runs once, in the static's initialiser, and later calls return the same object. The
// message goes to the log and to standard error before the process stops.
const Bundle& Bundle::foundationResources() {
    static const Bundle resources = [] {
        if (auto found = findFoundationResources(foundationResourceFolders())) {
            return *found;
        }
        AppLogger::critical("unable to find bundle named PelwarnKit_PelwarnFoundation");
        std::cerr << "unable to find bundle named PelwarnKit_PelwarnFoundation" << std::endl;
        std::abort();
    }();
    return resources;
}

// The layout is decided by whether a Contents folder is there. Resources itself is not checked, so
// the returned path may not exist in an application bundle without resources.
fs::path Bundle::resourcePath() const {
    std::error_code error;
    if (fs::is_directory(path_ / "Contents", error)) {
        return path_ / "Contents" / "Resources";
    }
    return path_;
}

std::optional<std::string> Bundle::infoString(std::string_view key) const {
    if (!*info_) {
        return std::nullopt;
    }
    const PropertyList* value = (*info_)->find(key);
    if (!value || !value->string()) {
        return std::nullopt;
    }
    return *value->string();
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view extension) const {
    // The name "icon" with the extension "png" looks for "icon.png"; with an empty extension the
    // name is used as it stands, which also suits folders and names that already carry one.
    std::string file(name);
    if (!extension.empty()) {
        file += '.';
        file += extension;
    }
    fs::path path = resourcePath() / file;
    std::error_code error;
    if (fs::exists(path, error)) {
        return path;
    }
    return std::nullopt;
}

// Returns a reference that outlives the lock. This holds because std::map does not move its
// elements on insertion and nothing erases them; the reference stays valid as long as some copy of
// the bundle keeps the cache alive.
const Bundle::StringsTable& Bundle::table(std::string_view language, std::string_view name) const {
    std::string cacheKey = std::string(language) + "/" + std::string(name);
    // Held through reading and parsing, so two threads asking for the same table do not load it
    // twice.
    std::lock_guard lock(tables_->mutex);
    if (auto found = tables_->tables.find(cacheKey); found != tables_->tables.end()) {
        return found->second;
    }
    StringsTable table;
    fs::path file = resourcePath() / (std::string(language) + ".lproj") / (std::string(name) + ".strings");
    if (auto text = readFile(file)) {
        try {
            table = parseStringsTable(*text);
        } catch (const std::invalid_argument& error) {
            AppLogger::error("Ignoring the strings table " + file.string() + ": " + error.what());
        }
    }
    // A missing or malformed file is cached as an empty table too, so it is read, and its error
    // logged, once per cache. A file added later is not noticed.
    return tables_->tables.emplace(cacheKey, std::move(table)).first->second;
}

std::string Bundle::localizedString(std::string_view key, std::string_view tableName) const {
    // The language as the current locale gives it, without making the locale value twice over:
    // a grid's cards look up their menu titles for every card coming in.
    return localizedString(key, tableName, platform::foundation::Locale::currentLanguageCode());
}

std::string Bundle::localizedString(std::string_view key, std::string_view tableName,
                                    std::string_view language) const {
    // With the language "de", a key absent from de.lproj is looked up in en.lproj. An empty
    // language goes straight to English, and "en" itself merely searches the same cached table
    // twice.
    for (std::string_view candidate : {language, std::string_view("en")}) {
        if (candidate.empty()) {
            continue;
        }
        const auto& strings = table(candidate, tableName);
        if (auto found = strings.find(key); found != strings.end()) {
            return found->second;
        }
    }
    return std::string(key);
}

// A single pass over the text: the lambdas share the position i and the line counter, and each
// leaves i just after what it has read. For "Open" = "Auf"; the main loop reads the key, the
// equals sign, the value and the semicolon, with skip() between them to allow spaces and comments.
std::map<std::string, std::string, std::less<>> parseStringsTable(std::string_view text) {
    std::map<std::string, std::string, std::less<>> table;
    size_t i = 0;
    int line = 1;
    auto fail = [&](const std::string& why) {
        throw std::invalid_argument("line " + std::to_string(line) + ": " + why);
    };
    auto skip = [&] {
        while (i < text.size()) {
            char c = text[i];
            if (c == '\n') {
                ++line;
                ++i;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (text.substr(i, 2) == "//") {
                // Stops at the line break without consuming it, so the branch above counts the
                // line.
                while (i < text.size() && text[i] != '\n') {
                    ++i;
                }
            } else if (text.substr(i, 2) == "/*") {
                size_t end = text.find("*/", i + 2);
                if (end == std::string_view::npos) {
                    fail("unterminated comment");
                }
                for (size_t k = i; k < end; ++k) {
                    line += text[k] == '\n';
                }
                i = end + 2;
            } else {
                return;
            }
        }
    };
    auto quoted = [&] {
        if (i >= text.size() || text[i] != '"') {
            fail("expected a quoted string");
        }
        ++i;
        std::string value;
        while (i < text.size() && text[i] != '"') {
            char c = text[i++];
            if (c == '\n') {
                ++line;
            }
            if (c == '\\' && i < text.size()) {
                char escaped = text[i++];
                switch (escaped) {
                case 'n':
                    value += '\n';
                    break;
                case 't':
                    value += '\t';
                    break;
                // Any other escaped character stands for itself, which covers the escaped quote
                // and backslash.
                default:
                    value += escaped;
                }
                continue;
            }
            value += c;
        }
        if (i >= text.size()) {
            fail("unterminated string");
        }
        ++i;
        return value;
    };
    // Skipping before each test lets the loop end cleanly on trailing spaces or comments; an empty
    // text gives an empty table.
    for (skip(); i < text.size(); skip()) {
        std::string key = quoted();
        skip();
        if (i >= text.size() || text[i] != '=') {
            fail("expected \"=\"");
        }
        ++i;
        skip();
        std::string value = quoted();
        skip();
        if (i >= text.size() || text[i] != ';') {
            fail("expected \";\"");
        }
        ++i;
        // A key that appears twice keeps its last value.
        table[std::move(key)] = std::move(value);
    }
    return table;
}

// MARK: Info

Bundle::Info::Info(const Bundle& bundle)
    : id(bundle.bundleIdentifier()), version(bundle.infoString("CFBundleShortVersionString")),
      build(bundle.infoString("CFBundleVersion")) {}

std::string Bundle::Info::versionDescription() const {
    return version.value_or("-") + " (" + build.value_or("-") + ")";
}

std::string Bundle::Info::debugDescription() const {
    return "Bundle ID " + id.value_or("-") + ", Version " + version.value_or("-") + ", Build " +
           build.value_or("-");
}

Json Bundle::Info::toJSON() const {
    Json json = Json::object();
    if (id) {
        json["id"] = *id;
    }
    if (version) {
        json["version"] = *version;
    }
    if (build) {
        json["build"] = *build;
    }
    return json;
}

Bundle::Info Bundle::Info::fromJSON(const Json& json) {
    if (!json.is_object()) {
        throw JsonError("expected an object, found " + platform::foundation::jsonTypeName(json));
    }
    // Missing and null both read as absent. An empty string is kept as a present value, so it
    // compares unequal to an absent field.
    auto field = [&](const char* key) -> std::optional<std::string> {
        auto found = json.find(key);
        if (found == json.end() || found->is_null()) {
            return std::nullopt;
        }
        if (!found->is_string()) {
            throw JsonError(std::string(key) + ": expected a string, found " +
                            platform::foundation::jsonTypeName(*found));
        }
        return found->get<std::string>();
    };
    return Info(field("id"), field("version"), field("build"));
}

std::optional<std::string> mainBundleIdentifier() {
    return Bundle::main().bundleIdentifier();
}

} // namespace pelwarn

std::size_t std::hash<pelwarn::Bundle::Info>::operator()(const pelwarn::Bundle::Info& info) const noexcept {
    std::size_t seed = 0;
    for (const auto* field : {&info.id, &info.version, &info.build}) {
        // An absent field hashes apart from every text, the empty one included.
        std::size_t h = *field ? std::hash<std::string>{}(**field) : 0x9e3779b97f4a7c15ull;
        // Shifting the running seed makes the position count, so the same text as id or as version
        // generally leads to different hashes.
        seed ^= h + 0x9e3779b9 + (seed << 6) + (seed >> 2);
    }
    return seed;
}
