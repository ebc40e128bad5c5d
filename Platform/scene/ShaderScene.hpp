#pragma once

// What the shader runtime plays: the package's manifest read from the archive, the GLSL ES 3.00
// rendition of each pass, and the view's state JSON as the uniforms need it.

#include "Platform/scene/SceneArchiveReader.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::scene {

struct ShaderSetting {
    enum class Type { integer, number, boolean, choice, color };
    std::string name;
    Type type = Type::number;
    std::vector<std::string> options; // of a choice
};

struct ShaderPass {
    std::optional<double> scale;
    std::optional<int> width, height;
    std::string renditionName;
    std::string source;
};

struct ShaderScene {
    double renderScale = 1;         // the manifest's shader.renderScale
    std::vector<ShaderPass> passes; // one without shader.passes
    std::vector<ShaderSetting> settings;

    /// Reads and checks the manifest and the renditions. Throws SceneError with the text of the
    /// "start" reply: another kind of manifest, options out of range, a missing rendition ("no
    /// GLSL rendition (<name>) in this shader package").
    static ShaderScene load(const SceneArchiveReader& archive);
    /// "scene.metal" -> "scene.frag", or "scene.<pass>.frag" for a package with passes.
    static std::string renditionName(const std::string& entry, std::optional<int> pass);
};

/// The members of the state JSON the runtime reads. Missing or mistyped members keep their
/// defaults; a text that is no JSON object changes nothing.
struct ShaderState {
    double renderScale = 1; // "limits"."renderScale", within 0.05 ... 1
    bool clicks = false;    // "clicks"
    std::string timeZone;   // "timeZone"; empty: the process's own
    // "settings": numbers, booleans and strings as the agent resolved them.
    std::map<std::string, std::variant<double, bool, std::string>> settings;

    void apply(const std::string& json);
};

/// The uniform value of a setting: a float, a bool, a choice's index (int) or a colour (sRGB
/// components 0 ... 1). Nothing for a value that does not fit the declared type.
using SettingUniform = std::variant<float, bool, int, std::array<float, 3>>;
std::optional<SettingUniform> settingUniform(const ShaderSetting& setting,
                                             const std::variant<double, bool, std::string>& value);

/// A time-zone identifier that is safe to look up (letters, digits, "_", "+", "-", "/", no
/// leading "/", no "." component).
bool isTimeZoneIdentifier(const std::string& zone);

} // namespace platform::scene
