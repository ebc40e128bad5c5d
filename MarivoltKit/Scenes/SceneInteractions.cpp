/*
 * Finds the scene description that belongs to a package folder and reduces its "interactions"
 * member to a sorted list without duplicates. The search tries the candidate folders in order and
 * hands the member, or null, to the name reader. An empty list and an empty result differ: the
 * first means a valid but empty declaration.
 */
#include "MarivoltKit/Scenes/SceneInteractions.hpp"

#include "Platform/foundation/FileIO.hpp"

#include <algorithm>
#include <system_error>

namespace marivolt::SceneInteractions {

namespace fd = platform::foundation;

namespace {

/// The top-level object of `folder`/scene.json, or nothing when the file is missing, larger than
/// the limit, not JSON, or not an object.
std::optional<fd::Json> sceneObject(const std::filesystem::path& folder) {
    fd::Data bytes;
    try {
        bytes = fd::readFile(folder / "scene.json", maxSceneFileBytes);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::optional<fd::Json> parsed = fd::tryParseJson(bytes.view());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace

std::optional<std::vector<std::string>> declared(const fd::URL& folder) {
    std::optional<std::filesystem::path> path = folder.filePath();
    if (!path) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> candidates;
    // The parent goes in first because the order of the candidates is their precedence.
    if (folder.lastPathComponent() == "package") {
        if (auto parent = folder.deletingLastPathComponent().filePath()) {
            candidates.push_back(*parent);
        }
    }
    candidates.push_back(*path);
    for (const auto& candidate : candidates) {
        if (std::optional<fd::Json> object = sceneObject(candidate)) {
            // A missing member reaches `names` as null and ends the search with nothing; the next
            // candidate is not consulted.
            return names(fd::json::find(*object, "interactions"));
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> names(const fd::Json* value) {
    if (!value) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    if (value->is_object()) {
        for (auto it = value->begin(); it != value->end(); ++it) {
            out.push_back(it.key());
        }
    } else if (value->is_array()) {
        for (const auto& element : *value) {
            // One element that is not text voids the whole array rather than being skipped.
            if (!element.is_string()) {
                return std::nullopt;
            }
            out.push_back(element.get<std::string>());
        }
    } else {
        return std::nullopt;
    }
    // `std::unique` drops only neighbouring duplicates, so the sort must come first: ["sound",
    // "cursor", "sound"] becomes cursor, sound.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace marivolt::SceneInteractions
