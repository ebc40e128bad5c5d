#pragma once

// "manifest.json", the document at the root of every wallpaper package: the kind of scene, the
// runtime interface it was made for, its entry file, its other files, its settings and the options
// of Rive, shader and scene-document packages. Decoding here is the plain one; the package rules
// live with the validator.

#include "MarivoltKit/Packages/ManifestSetting.hpp"
#include "Platform/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marivolt {

// Why decoding failed, with the coding path of the failure (object keys, and "[i]" for an array
// position). `keyNotFound` carries the missing key as the last element of the path.
class ManifestDecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, typeMismatch, valueNotFound, dataCorrupted };
    ManifestDecodingError(Kind kind, std::vector<std::string> path, const std::string& message)
        : std::runtime_error(message), kind(kind), codingPath(std::move(path)) {}
    Kind kind;
    std::vector<std::string> codingPath;
    // The path as text: keys joined with ".", positions appended as "[i]".
    std::string joinedPath() const;
};

struct MarivoltPackageManifest {
    enum class SceneType { threejs, rive, shader, wescene, fescene };
    using Setting = ManifestSetting;

    struct RiveOptions {
        std::optional<std::string> artboard;
        std::string stateMachine;
        std::optional<std::string> viewModel;
        bool operator==(const RiveOptions&) const = default;
    };
    struct ShaderOptions {
        enum class Language { msl };
        struct Pass {
            std::optional<double> scale;
            std::optional<std::int64_t> width;
            std::optional<std::int64_t> height;
            bool operator==(const Pass&) const = default;
        };
        Language language = Language::msl;
        std::optional<double> renderScale;
        std::optional<std::vector<Pass>> passes;
        bool operator==(const ShaderOptions&) const = default;
    };
    struct FESceneOptions {
        std::string format;
        std::optional<std::vector<std::string>> requires_; // JSON key "requires"
        std::optional<std::vector<std::string>> effects;
        bool operator==(const FESceneOptions&) const = default;
    };

    std::int64_t schemaVersion = currentSchemaVersion;
    SceneType type = SceneType::threejs;
    std::int64_t runtimeABI = 1;
    std::string entry;
    std::vector<std::string> assets;
    std::vector<Setting> settings;
    std::optional<RiveOptions> rive;
    std::optional<ShaderOptions> shader;
    std::optional<FESceneOptions> fescene;

    bool operator==(const MarivoltPackageManifest&) const = default;

    static constexpr std::string_view fileName = "manifest.json";
    static constexpr std::int64_t currentSchemaVersion = 1;
    // The top-level keys, in coding order.
    static const std::vector<std::string>& codingKeys();
    static const std::vector<SceneType>& allSceneTypes();
    static std::string_view toString(SceneType type);
    static std::optional<SceneType> sceneTypeFromString(std::string_view text);

    // ("entry", entry), then ("asset", a) for each asset in order, duplicates kept.
    std::vector<std::pair<std::string, std::string>> referencedPaths() const;

    // Throws ManifestDecodingError.
    static MarivoltPackageManifest fromJSON(const platform::foundation::Json& json);
    // Absent optionals are left out; `assets` and `settings` are always written.
    platform::foundation::Json toJSON() const;
};

} // namespace marivolt
