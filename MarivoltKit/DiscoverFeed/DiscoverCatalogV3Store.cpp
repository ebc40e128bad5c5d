/*
 * Keeps one feed as files named by digest, with current.json pointing at the manifest in use. A
 * reader follows the pointer to the manifest and from there to the sections, so a writer must go
 * the other way: sections first, then writeManifest(), which moves the pointer last, then prune().
 * readNamed() and writeNamed() hold the shared path and name rules for both folders. The object
 * holds no state but its directory, so each call works from what is on disk at that moment.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Store.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"

#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::Data;
using platform::foundation::Json;
using platform::foundation::JsonError;

namespace {

// Stored documents are at most a section's ceiling; a little room for anything else in the folder.
constexpr std::uint64_t kMaxStoredFileBytes = 1u << 20;
// A pointer is two short strings; anything much larger is not one.
constexpr std::uint64_t kMaxPointerBytes = 64u * 1024;

} // namespace

Json DiscoverCatalogV3Store::Pointer::toJSON() const {
    Json json = Json::object();
    json["revision"] = revision;
    if (etag)
        json["etag"] = *etag;
    return json;
}

DiscoverCatalogV3Store::Pointer DiscoverCatalogV3Store::Pointer::fromJSON(const Json& json) {
    if (!json.is_object())
        throw JsonError("a pointer is an object");
    auto revision = json.find("revision");
    if (revision == json.end() || !revision->is_string())
        throw JsonError("a pointer's \"revision\" is a string");
    Pointer pointer{revision->get<std::string>(), std::nullopt};
    auto etag = json.find("etag");
    // A null tag reads the same as a missing one. A tag of another type rejects the whole pointer,
    // not just the tag.
    if (etag != json.end() && !etag->is_null()) {
        if (!etag->is_string())
            throw JsonError("a pointer's \"etag\" is a string");
        pointer.etag = etag->get<std::string>();
    }
    return pointer;
}

std::optional<DiscoverCatalogV3Store::Pointer>
DiscoverCatalogV3Store::Pointer::decode(const Data& bytes) noexcept {
    // Both a parse failure and the JsonError from fromJSON() end as nothing, which the noexcept
    // promise depends on.
    try {
        auto json = platform::foundation::tryParseJson(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!json)
            return std::nullopt;
        return fromJSON(*json);
    } catch (...) {
        return std::nullopt;
    }
}

Data DiscoverCatalogV3Store::Pointer::encoded() const {
    return platform::foundation::writeJsonData(toJSON());
}

DiscoverCatalogV3Store::InvalidName::InvalidName(const std::string& name)
    : std::invalid_argument("not a SHA-256 digest name: \"" + name + "\"") {}

DiscoverCatalogV3Store::DiscoverCatalogV3Store(fs::path directory) : directory_(std::move(directory)) {}

bool DiscoverCatalogV3Store::isValidName(std::string_view name) noexcept {
    if (name.size() != 64)
        return false;
    // Upper-case digits are refused, so a digest has one spelling and therefore one file, also
    // where the file system ignores case.
    for (char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::optional<DiscoverCatalogV3Store::Pointer> DiscoverCatalogV3Store::readPointer() const {
    try {
        // A missing file, one over the size limit and a malformed one all look alike to the
        // caller: there is no current feed.
        return Pointer::decode(platform::foundation::readFile(directory_ / "current.json", kMaxPointerBytes));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Data> DiscoverCatalogV3Store::readNamed(std::string_view folder, std::string_view name) const {
    // Checked before the path is built, so a name such as "../x" never becomes part of one.
    if (!isValidName(name))
        return std::nullopt;
    try {
        return platform::foundation::readFile(directory_ / folder / (std::string(name) + ".json"),
                                              kMaxStoredFileBytes);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Data> DiscoverCatalogV3Store::readManifest(std::string_view revision) const {
    return readNamed("manifests", revision);
}

std::optional<Data> DiscoverCatalogV3Store::readSection(std::string_view sha256) const {
    return readNamed("sections", sha256);
}

void DiscoverCatalogV3Store::writeNamed(std::string_view folder, std::string_view name,
                                        const Data& bytes) const {
    // The name becomes part of a path: only a digest may, so nothing outside the folder is reached.
    if (!isValidName(name))
        throw InvalidName(std::string(name));
    // Succeeds without change when the folder exists, so a first write needs no setup step.
    fs::create_directories(directory_ / folder);
    platform::foundation::writeFileAtomically(directory_ / folder / (std::string(name) + ".json"), bytes);
}

void DiscoverCatalogV3Store::writeSection(const Data& bytes, std::string_view sha256) const {
    writeNamed("sections", sha256, bytes);
}

void DiscoverCatalogV3Store::writeManifest(const Data& bytes, std::string_view revision,
                                           const std::optional<std::string>& etag) const {
    // The manifest must be in place before the pointer names it. If this write throws, the pointer
    // is not touched and still names the earlier feed.
    writeNamed("manifests", revision, bytes);
    writePointer(revision, etag);
}

void DiscoverCatalogV3Store::writePointer(std::string_view revision,
                                          const std::optional<std::string>& etag) const {
    // Comes before the folder is created, so a refused name leaves the disk as it was.
    if (!isValidName(revision))
        throw InvalidName(std::string(revision));
    fs::create_directories(directory_);
    platform::foundation::writeFileAtomically(directory_ / "current.json",
                                              Pointer{std::string(revision), etag}.encoded());
}

void DiscoverCatalogV3Store::prune(std::string_view keepingRevision,
                                   const std::set<std::string>& sectionHashes) const {
    auto pruneFolder = [](const fs::path& folder, auto&& keep) {
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        // A folder that does not exist yet has nothing to prune.
        if (error)
            return;
        // Paths are gathered first and removed afterwards, because deleting entries during a
        // directory walk leaves it unspecified what the walk still sees.
        std::vector<fs::path> doomed;
        for (const auto& entry : entries) {
            if (!keep(entry.path().filename().string()))
                doomed.push_back(entry.path());
        }
        for (const auto& path : doomed) {
            // Each removal has its own error code, so an entry that cannot be deleted does not
            // stop the others.
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    const std::string keptManifest = std::string(keepingRevision) + ".json";
    pruneFolder(directory_ / "manifests", [&](const std::string& name) { return name == keptManifest; });
    pruneFolder(directory_ / "sections", [&](const std::string& name) {
        // The five characters of ".json" are cut off before the lookup: a 69-character file name
        // yields its 64-character digest. The size test rejects a bare ".json", which would leave
        // an empty name.
        return name.size() > 5 && name.ends_with(".json") &&
               sectionHashes.contains(name.substr(0, name.size() - 5));
    });
}

} // namespace marivolt
