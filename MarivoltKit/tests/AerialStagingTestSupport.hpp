/*
 * Builds the disk state that staging tests start from and reads back what a staging run left
 * behind. SetUp writes the system catalog, then puts the URL of the same `builtIn` numbers both in
 * the extension program and in the preferences, so a test begins with the two in agreement.
 * Calling writeExtension or advertise again with other numbers makes them differ. The user's
 * catalog is not part of SetUp; a test adds it with installUserCatalog. Errors come back as plain
 * text through reason and reasonOf, so that a test can compare them with a string.
 */
#pragma once

// Shared by the staging tests: the system's installed aerial catalog and extension program, its
// advertised generation, the user's catalog and marker, and source media under the test's root.

#include "AerialManagerTestSupport.hpp"

#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/ModernAerialCatalogDownload.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace marivolt::aerial_testing {

inline std::string generationPath(const std::string& numbers) {
    return "/itunes-assets/Aerials12/v4/ab/cd/ef/5ae10700-0000-4000-8000-000000000001/resources-" + numbers +
           ".tar";
}
// The host comes from the downloader itself, so the URL keeps matching the host it uses; only the
// numbers at the end differ between generations.
inline std::string generationURL(const std::string& numbers) {
    return "https://" + ModernAerialCatalogDownload::resourceHost() + generationPath(numbers);
}

// A full manifest of the typed model: system assets in category "C1" (with the keys only later
// systems keep) and custom ones in the custom category.
inline std::string typedCatalog(const std::vector<std::string>& systemAssets,
                                const std::vector<std::string>& customAssets = {},
                                bool customCategory = false,
                                const std::vector<std::string>& systemCategories = {"C1"}) {
    using platform::foundation::Json;
    // Every text is derived from the id, so an asset can be recognised in the output. The .invalid
    // domain is reserved and cannot resolve, so these URLs lead to no real server.
    const auto asset = [](const std::string& id, const std::string& category) {
        return Json{{"localizedNameKey", id},
                    {"shotID", "SHOT_" + id},
                    {"showInTopLevel", true},
                    {"preferredOrder", 0},
                    {"pointsOfInterest", Json::object()},
                    {"previewImage", "https://example.invalid/" + id + ".png"},
                    {"accessibilityLabel", id},
                    {"id", id},
                    {"includeInShuffle", true},
                    {"subcategories", Json::array()},
                    {"categories", Json::array({category})},
                    {"url-4K-SDR-240FPS", "https://example.invalid/" + id + ".mov"},
                    {"variant", Json{{"hdr", true}}},
                    {"videoGravity", "fill"}};
    };
    Json assets = Json::array();
    // System assets name "C1" whatever `systemCategories` holds. A caller that leaves "C1" out of
    // that list gets assets whose category is absent from the manifest.
    for (const auto& id : systemAssets) {
        assets.push_back(asset(id, "C1"));
    }
    for (const auto& id : customAssets) {
        assets.push_back(asset(id, AerialConstants::customCategoryID));
    }
    const auto category = [](const std::string& id, const std::string& representative) {
        return Json{{"id", id},
                    {"preferredOrder", 5},
                    {"previewImage", "p"},
                    {"localizedNameKey", id},
                    {"representativeAssetID", representative},
                    {"localizedDescriptionKey", "d"},
                    {"subcategories", Json::array()}};
    };
    Json categories = Json::array();
    for (const auto& id : systemCategories) {
        // All system categories share the first system asset as their representative, or an empty
        // id when there are no system assets.
        categories.push_back(category(id, systemAssets.empty() ? "" : systemAssets.front()));
    }
    // Independent of `customAssets`: custom assets can be written without their category, and the
    // category without any assets.
    if (customCategory) {
        // The representative "old" matches an asset only if the caller passes that id, so a test
        // can tell whether the value was replaced.
        auto mine = category(AerialConstants::customCategoryID, "old");
        mine["subcategories"].push_back(Json{{"previewImage", "p"},
                                             {"preferredOrder", 0},
                                             {"representativeAssetID", "old"},
                                             {"id", AerialConstants::customSubcategoryID},
                                             {"localizedNameKey", "Marivolt"},
                                             {"localizedDescriptionKey", "d"}});
        categories.push_back(mine);
    }
    // The initial count is fixed at 2 and does not follow the number of assets passed in.
    return Json{{"localizationVersion", "1"},
                {"initialAssetCount", 2},
                {"assets", assets},
                {"categories", categories},
                {"version", 1}}
        .dump();
}

class AerialStagingFixture : public AerialManagerFixture {
protected:
    // Read once by SetUp. Changing it in a test body does not alter the files already written;
    // that takes new calls of writeExtension and advertise.
    std::string builtIn = "26-1-0";

    void SetUp() override {
        setOS(27);
        writeText(AerialManager::systemCatalogEntriesPath(), typedCatalog({"S1", "S2"}));
        writeExtension(builtIn);
        advertise(builtIn);
    }

    static void writeExtension(const std::string& numbers) {
        // The literal is split after \x7f because the E of "ELF" is a hex digit and would be read
        // as part of the escape. The length is given because the text holds NUL bytes, at which a
        // plain conversion would stop: 1 + 3 + 2 + 6 + 1 = 13.
        std::string program("\x7f"
                            "ELF\0\0binary\0",
                            13);
        // The NUL that ends the program's head and the one before "tail" enclose the URL, so it
        // stands as a separate string among binary bytes.
        program += generationURL(numbers) + std::string("\0tail", 5);
        writeText(AerialManager::systemAerialsExtensionBinaryPath(), program);
    }

    static void advertise(const std::string& numbers) {
        std::filesystem::create_directories(AerialManager::aerialPreferencesPath().parent_path());
        platform::foundation::PropertyList::Dictionary dictionary{
            {"remoteResourceURL", platform::foundation::PropertyList(generationURL(numbers))}};
        // Writes the whole property list anew, with the remote URL as its only key.
        platform::foundation::writeFileAtomically(
            AerialManager::aerialPreferencesPath(),
            platform::foundation::writePropertyList(platform::foundation::PropertyList(dictionary),
                                                    platform::foundation::PropertyListFormat::XML));
    }

    // The user's catalog as the system's own (same content as the built-in one) with its marker.
    void installUserCatalog(const std::string& text, const std::optional<std::string>& source) {
        writeText(AerialManager::modernEntriesPath(), text);
        // Without a source the marker is not touched, so one written earlier stays in place;
        // nothing is removed here.
        if (source) {
            writeText(AerialManager::manifestSourcePath(), *source);
        }
    }

    // A source video and thumbnail of `id` under the test's root, `tag` making their bytes.
    CustomAerialDefinition source(const std::string& id, const std::string& tag = "v1",
                                  const std::string& screen = "") {
        const auto folder = temporary.path() / "sources";
        // Paths depend on the id alone and bytes on id and tag: "A" with "v2" gives "video A v2"
        // in A.mov. Tags of equal length, such as "v1" and "v2", give files of equal size and
        // different content.
        writeText(folder / (id + ".mov"), "video " + id + " " + tag);
        writeText(folder / (id + ".png"), "thumbnail " + id + " " + tag);
        return CustomAerialDefinition{"Title " + id,
                                      platform::foundation::URL::fileURL(folder / (id + ".mov")),
                                      platform::foundation::URL::fileURL(folder / (id + ".png")), id, screen};
    }

    static std::string read(const std::filesystem::path& path) {
        return platform::foundation::readFile(path).toString();
    }

    // Hidden temporary copies left in the staged media folders.
    static std::vector<std::string> temporaryCopies() {
        std::vector<std::string> names;
        for (const auto& folder :
             {AerialManager::modernVideosDirectory(), AerialManager::modernThumbnailsDirectory(),
              AerialManager::modernManifestDirectory(), AerialManager::legacyVideosDirectory(),
              AerialManager::legacySnapshotsDirectory(), AerialManager::legacyCustomerDirectory()}) {
            std::error_code code;
            // With the error code, a folder that does not exist gives an empty range instead of an
            // exception, so folders not yet created count as having no copies.
            for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
                const auto name = entry.path().filename().string();
                if (name.find(".marivolt-") != std::string::npos && name.ends_with(".tmp")) {
                    names.push_back(name);
                }
            }
        }
        return names;
    }

    // The reason of the AerialError a task threw, the text of another error, or "".
    template <class T> static std::string reason(const platform::core::TaskHandle<T>& handle) {
        // AerialError is caught first so that its bare reason is returned, not its what() text. An
        // exception with an empty text cannot be told from success.
        try {
            (void)handle.result();
        } catch (const AerialError& error) {
            return error.reason();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
    // The same mapping as reason, for a callable that throws directly instead of through a task
    // handle.
    template <class F> static std::string reasonOf(F&& body) {
        try {
            body();
        } catch (const AerialError& error) {
            return error.reason();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
};

} // namespace marivolt::aerial_testing
