#include "MarivoltKit/Aerials/ModernAerialManifestEditor.hpp"

#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/foundation/RegularExpression.hpp"
#include "Platform/foundation/URL.hpp"

#include <algorithm>
#include <charconv>
#include <memory>

namespace marivolt {

using platform::foundation::Json;
using platform::foundation::JsonError;

namespace {

[[noreturn]] void fail(std::string_view english) {
    throw AerialError::invalidManifest(KitResources::localized(english));
}

// Parses manifest bytes: the top level must be an object holding "assets" and "categories" arrays.
Json parseManifest(std::string_view bytes) {
    Json root = platform::foundation::parseJson(bytes);
    if (!root.is_object() && !root.is_array()) {
        // The standard parser without options accepts only a container at the top level.
        throw JsonError("The JSON text does not start with an array or object");
    }
    if (!root.is_object()) {
        fail("Root JSON value is not an object");
    }
    ModernAerialManifestEditor::jsonArray("assets", root);
    ModernAerialManifestEditor::jsonArray("categories", root);
    return root;
}

// The member as an array of strings, or nothing when it is absent or anything else.
std::optional<std::vector<std::string>> stringArray(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(it->size());
    for (const auto& element : *it) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        out.push_back(element.get<std::string>());
    }
    return out;
}

const std::string* stringMember(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return nullptr;
    }
    return it->get_ptr<const std::string*>();
}

bool containsString(const std::vector<std::string>& values, const std::string& wanted) {
    return std::find(values.begin(), values.end(), wanted) != values.end();
}

bool isCustomAsset(const Json& element, const std::string& customCategoryID) {
    if (!element.is_object()) {
        return false;
    }
    const auto categories = stringArray(element, "categories");
    return categories && containsString(*categories, customCategoryID);
}

bool isCustomCategory(const Json& element, const std::string& customCategoryID) {
    const auto* id = stringMember(element, "id");
    return id && *id == customCategoryID;
}

std::string trimmedText(std::string_view text) {
    const auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isSpace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    while (end > start && isSpace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return std::string(text.substr(start, end - start));
}

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return trimmedText(*text);
}

bool isSystemOnly(const ModernAerialManifestEditor::CatalogSummary& summary) {
    return !summary.systemAssetIDs.empty() && !summary.systemCategoryIDs.empty() &&
           static_cast<std::int64_t>(summary.systemAssetIDs.size()) == summary.assetCount &&
           static_cast<std::int64_t>(summary.systemCategoryIDs.size()) == summary.categoryCount &&
           summary.marivoltAssetCount == 0 && !summary.hasMarivoltCategory;
}

} // namespace

const Json& ModernAerialManifestEditor::jsonArray(std::string_view key, const Json& object) {
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_array()) {
            return *it;
        }
    }
    std::string message = KitResources::localized("Missing or invalid %@ array");
    if (const auto at = message.find("%@"); at != std::string::npos) {
        message.replace(at, 2, key);
    }
    throw AerialError::invalidManifest(message);
}

ModernAerialManifestEditor::CatalogSummary
ModernAerialManifestEditor::summary(std::string_view manifest, const std::string& customCategoryID) {
    const Json root = parseManifest(manifest);
    const Json& assets = root["assets"];
    const Json& categories = root["categories"];
    CatalogSummary out;
    for (const auto& asset : assets) {
        const auto* id = stringMember(asset, "id");
        const auto assetCategories = asset.is_object() ? stringArray(asset, "categories") : std::nullopt;
        if (!id || !assetCategories) {
            fail("Asset entry is missing its structural id or categories fields");
        }
        if (containsString(*assetCategories, customCategoryID)) {
            ++out.marivoltAssetCount;
            out.marivoltAssetIDs.insert(*id);
        } else {
            out.systemAssetIDs.insert(*id);
        }
    }
    for (const auto& category : categories) {
        const auto* id = stringMember(category, "id");
        if (!id) {
            fail("Category entry is missing its structural id field");
        }
        if (*id == customCategoryID) {
            out.hasMarivoltCategory = true;
        } else {
            out.systemCategoryIDs.insert(*id);
        }
    }
    out.assetCount = static_cast<std::int64_t>(assets.size());
    out.categoryCount = static_cast<std::int64_t>(categories.size());
    return out;
}

ModernAerialManifestEditor::Data
ModernAerialManifestEditor::updatedManifest(std::string_view base, const std::vector<AerialAsset>& assets,
                                            const std::optional<AerialCategory>& category,
                                            const std::string& customCategoryID) {
    Json root = parseManifest(base);
    Json newAssets = Json::array();
    for (auto& element : root["assets"]) {
        if (!isCustomAsset(element, customCategoryID)) {
            newAssets.push_back(std::move(element));
        }
    }
    for (const auto& asset : assets) {
        newAssets.push_back(asset.toJSON());
    }
    Json newCategories = Json::array();
    for (auto& element : root["categories"]) {
        if (!isCustomCategory(element, customCategoryID)) {
            newCategories.push_back(std::move(element));
        }
    }
    if (category) {
        newCategories.push_back(category->toJSON());
    }
    // Assigning keeps each member at its parsed position.
    root["assets"] = std::move(newAssets);
    root["categories"] = std::move(newCategories);
    return platform::foundation::writeJsonData(
        root, {.sortedKeys = false, .escapeSlashes = false, .prettyPrinted = true});
}

std::set<std::string> ModernAerialManifestEditor::resourcePaths(std::string_view bytes) {
    std::set<std::string> paths;
    static const auto expression = platform::foundation::RegularExpression::make(
        R"re(https://[^\x00\s"']+/resources-[A-Za-z0-9._-]+\.tar)re");
    if (!expression) {
        return paths;
    }
    for (const std::string& utf8 : expression->matches(bytes)) {
        const auto url = platform::foundation::URL::parse(utf8);
        if (!url || url->percentEncodedPath().empty()) {
            continue;
        }
        const std::string path = url->path();
        if (!path.empty()) {
            paths.insert(path);
        }
    }
    return paths;
}

std::optional<std::array<std::int64_t, 3>>
ModernAerialManifestEditor::resourceGeneration(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    constexpr std::string_view prefix = "resources-";
    constexpr std::string_view suffix = ".tar";
    if (last.size() < prefix.size() + suffix.size() || !last.starts_with(prefix) || !last.ends_with(suffix)) {
        return std::nullopt;
    }
    std::string_view middle = last.substr(prefix.size(), last.size() - prefix.size() - suffix.size());
    std::vector<std::int64_t> numbers;
    while (!middle.empty()) {
        const auto dash = middle.find('-');
        const std::string_view piece = middle.substr(0, dash);
        middle = dash == std::string_view::npos ? std::string_view{} : middle.substr(dash + 1);
        if (piece.empty()) {
            continue;
        }
        std::string_view digits = piece;
        bool negative = false;
        if (digits.front() == '+' || digits.front() == '-') {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::int64_t value = 0;
        // Parsed with its sign so that the most negative value still fits.
        const std::string signedText = (negative ? "-" : "") + std::string(digits);
        const auto [end, error] =
            std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
        if (error != std::errc() || end != signedText.data() + signedText.size()) {
            continue;
        }
        numbers.push_back(value);
    }
    if (numbers.size() != 3) {
        return std::nullopt;
    }
    return std::array<std::int64_t, 3>{numbers[0], numbers[1], numbers[2]};
}

std::optional<int>
ModernAerialManifestEditor::compareResourceGenerations(std::string_view a,
                                                       const std::optional<std::string>& b) {
    if (!b) {
        return std::nullopt;
    }
    const auto first = resourceGeneration(a);
    const auto second = resourceGeneration(*b);
    if (!first || !second) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if ((*first)[i] < (*second)[i]) {
            return -1;
        }
        if ((*first)[i] > (*second)[i]) {
            return 1;
        }
    }
    return 0;
}

bool ModernAerialManifestEditor::jsonEqual(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) {
        if (a.is_number_float() || b.is_number_float()) {
            return a.get<double>() == b.get<double>();
        }
        if (a.is_number_unsigned() != b.is_number_unsigned()) {
            // One is above the signed range only when it is unsigned and the other negative.
            const auto& u = a.is_number_unsigned() ? a : b;
            const auto& s = a.is_number_unsigned() ? b : a;
            const auto sv = s.get<std::int64_t>();
            return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
        }
        return a == b;
    }
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !jsonEqual(it.value(), *other)) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!jsonEqual(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

std::map<std::string, Json>
ModernAerialManifestEditor::systemAssetsByID(const Json& assets, const std::string& customCategoryID) {
    std::map<std::string, Json> out;
    for (const auto& asset : assets) {
        const auto* id = stringMember(asset, "id");
        if (!id) {
            fail("Asset entry is missing a string id");
        }
        const auto categories = stringArray(asset, "categories").value_or(std::vector<std::string>{});
        if (containsString(categories, customCategoryID)) {
            continue;
        }
        out.insert_or_assign(*id, asset);
    }
    return out;
}

std::map<std::string, Json>
ModernAerialManifestEditor::systemCategoriesByID(const Json& categories,
                                                 const std::string& customCategoryID) {
    std::map<std::string, Json> out;
    for (const auto& category : categories) {
        const auto* id = stringMember(category, "id");
        if (!id) {
            fail("Category entry is missing a string id");
        }
        if (*id == customCategoryID) {
            continue;
        }
        out.insert_or_assign(*id, category);
    }
    return out;
}

bool ModernAerialManifestEditor::systemCatalogDiffers(std::string_view local, std::string_view bundled,
                                                      const std::string& customCategoryID,
                                                      bool comparingContent) {
    const Json localRoot = parseManifest(local);
    const Json bundledRoot = parseManifest(bundled);
    if (comparingContent) {
        Json localRest = localRoot;
        Json bundledRest = bundledRoot;
        for (const char* key : {"assets", "categories"}) {
            localRest.erase(key);
            bundledRest.erase(key);
        }
        if (!jsonEqual(localRest, bundledRest)) {
            return true;
        }
    }
    const auto localAssets = systemAssetsByID(jsonArray("assets", localRoot), customCategoryID);
    const auto bundledAssets = systemAssetsByID(jsonArray("assets", bundledRoot), customCategoryID);
    const auto localCategories = systemCategoriesByID(jsonArray("categories", localRoot), customCategoryID);
    const auto bundledCategories =
        systemCategoriesByID(jsonArray("categories", bundledRoot), customCategoryID);
    const auto lacksOrAlters = [&](const std::map<std::string, Json>& mine,
                                   const std::map<std::string, Json>& shipped) {
        for (const auto& [id, entry] : shipped) {
            const auto it = mine.find(id);
            if (it == mine.end() || (comparingContent && !jsonEqual(it->second, entry))) {
                return true;
            }
        }
        return false;
    };
    return lacksOrAlters(localAssets, bundledAssets) || lacksOrAlters(localCategories, bundledCategories);
}

ModernAerialManifestEditor::CatalogDecision ModernAerialManifestEditor::decideCatalogBase(
    const std::optional<Data>& local, const Data& bundled, const std::optional<std::string>& installedSource,
    const std::optional<std::string>& advertisedSource, const std::optional<std::string>& embeddedSource,
    const std::string& customCategoryID, const std::optional<Data>& downloaded,
    const std::optional<std::string>& downloadedSource) {
    const auto advertised = trimmed(advertisedSource);
    if (!advertised) {
        fail("Apple's current aerial resource URL is unavailable; waiting for the system catalog to settle");
    }
    const std::string& a = *advertised;
    const auto installed = trimmed(installedSource);
    const auto embedded = trimmed(embeddedSource);
    const bool embeddedMatches = embedded && *embedded == a;
    const bool installedMatches = installed && *installed == a;
    bool localUsable = false;
    if (local) {
        try {
            summary(local->view(), customCategoryID);
            localUsable = true;
        } catch (...) {
            localUsable = false;
        }
    }

    if (embeddedMatches) {
        if (!installedMatches) {
            return {CatalogBase::bundled, a, true};
        }
        if (localUsable) {
            const bool differs = systemCatalogDiffers(local->view(), bundled.view(), customCategoryID, true);
            return {differs ? CatalogBase::bundled : CatalogBase::local, a, false};
        }
        return {CatalogBase::bundled, a, false};
    }
    const bool advertisedNewer = compareResourceGenerations(a, embedded) == 1;
    if (installedMatches && localUsable) {
        if (advertisedNewer) {
            return {CatalogBase::local, a, false};
        }
        fail("Apple's installed aerial extension and resource preference disagree; waiting for the OS update "
             "to "
             "settle");
    }
    const auto fromSource = trimmed(downloadedSource);
    if (!advertisedNewer || !fromSource || *fromSource != a || !downloaded) {
        std::string message = KitResources::localized("Apple's aerial catalog update is still in progress; "
                                                      "refusing to label the bundled fallback as %@");
        if (const auto at = message.find("%@"); at != std::string::npos) {
            message.replace(at, 2, a);
        }
        throw AerialError::invalidManifest(message);
    }
    if (!isSystemOnly(summary(downloaded->view(), customCategoryID))) {
        fail("Downloaded catalog must contain only Apple's system entries");
    }
    return {CatalogBase::downloaded, a, !installedMatches};
}

} // namespace marivolt
