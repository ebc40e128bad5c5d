/*
 * Converts manifests between JSON and typed values. fromJSON works down from the top-level object
 * through small decoders, each given a value and the path that led to it. The first mismatch
 * throws a ManifestDecodingError with that path, so a caller gets either a whole manifest or none.
 * Decoding checks presence, types and the few fixed names, but not whether values make sense
 * together. toJSON writes the same key names back and leaves out optional values that are not set.
 */
#include "MarivoltKit/Packages/PackageManifest.hpp"

#include "Platform/foundation/Json.hpp"

#include <cmath>
#include <limits>

namespace marivolt {

using platform::foundation::Json;
using Kind = ManifestDecodingError::Kind;
using Path = std::vector<std::string>;

// Index pieces attach without a dot: "settings", "[2]", "name" becomes "settings[2].name". An
// empty path, meaning the top-level object, gives an empty string.
std::string ManifestDecodingError::joinedPath() const {
    std::string out;
    for (const auto& piece : codingPath) {
        if (!out.empty() && !(piece.size() > 0 && piece.front() == '['))
            out += '.';
        out += piece;
    }
    return out;
}

namespace {

// Takes the path by value, so the caller's copy stays unchanged and can be extended again for the
// next member.
Path appended(Path path, std::string piece) {
    path.push_back(std::move(piece));
    return path;
}

// The path piece of an array element, "[<index>]".
std::string indexPiece(std::size_t index) {
    std::string piece = "[";
    piece.append(std::to_string(index)).append("]");
    return piece;
}

// Being noreturn, it lets decoders such as decodeInt end on a failure without a return statement.
[[noreturn]] void fail(Kind kind, Path path, const std::string& message) {
    throw ManifestDecodingError(kind, std::move(path), message);
}

// Callers here use it as a check and ignore the result. It must run before members are looked up.
const Json& object(const Json& json, const Path& path) {
    if (!json.is_object())
        fail(Kind::typeMismatch, path, "expected an object");
    return json;
}

// The member, or nullptr when the key is absent or null.
const Json* optionalMember(const Json& obj, const std::string& key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Absent and null are told apart by kind, which decodeManifest words as "missing" and "invalid".
// The reference points into obj, so obj must outlive it.
const Json& requiredMember(const Json& obj, const std::string& key, const Path& path) {
    auto it = obj.find(key);
    if (it == obj.end())
        fail(Kind::keyNotFound, appended(path, key), "missing key " + key);
    if (it->is_null())
        fail(Kind::valueNotFound, appended(path, key), "null value for " + key);
    return *it;
}

std::string decodeString(const Json& json, const Path& path) {
    if (!json.is_string())
        fail(Kind::typeMismatch, path, "expected a string");
    return json.get<std::string>();
}

bool decodeBool(const Json& json, const Path& path) {
    if (!json.is_boolean())
        fail(Kind::typeMismatch, path, "expected a boolean");
    return json.get<bool>();
}

double decodeDouble(const Json& json, const Path& path) {
    if (!json.is_number())
        fail(Kind::typeMismatch, path, "expected a number");
    return json.get<double>();
}

// A whole number that fits a signed 64-bit integer (a real such as 2.0 counts; 1.5 does not).
std::int64_t decodeInt(const Json& json, const Path& path) {
    // is_number_integer is also true for unsigned values, so the second test is needed to send
    // those to the range check below.
    if (json.is_number_integer() && !json.is_number_unsigned())
        return json.get<std::int64_t>();
    if (json.is_number_unsigned()) {
        const auto v = json.get<std::uint64_t>();
        // Without this check, 9223372036854775808 would turn negative in the cast.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(Kind::dataCorrupted, path, "number does not fit");
        return static_cast<std::int64_t>(v);
    }
    if (json.is_number_float()) {
        const double d = json.get<double>();
        // The limits are -2^63 and 2^63. The lower one is itself a valid integer, hence >=, while
        // the upper one is one more than the largest, hence a strict <. Casting a double outside
        // this range would be undefined behaviour.
        if (std::isfinite(d) && std::floor(d) == d && d >= -9.2233720368547758e18 &&
            d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
        fail(Kind::dataCorrupted, path, "number does not fit");
    }
    fail(Kind::typeMismatch, path, "expected an integer");
}

std::vector<std::string> decodeStrings(const Json& json, const Path& path) {
    if (!json.is_array())
        fail(Kind::typeMismatch, path, "expected an array");
    std::vector<std::string> out;
    // The index goes into the path, so a number as the third asset is reported at "assets[2]". One
    // bad element fails the whole array.
    for (std::size_t i = 0; i < json.size(); ++i)
        out.push_back(decodeString(json[i], appended(path, indexPiece(i))));
    return out;
}

// Absent and null both give nullopt without calling decode. A value that is present but of the
// wrong type still throws, so optional does not mean ignored.
template <class T, class F>
std::optional<T> decodeOptional(const Json& obj, const std::string& key, const Path& path, F&& decode) {
    if (const Json* member = optionalMember(obj, key))
        return decode(*member, appended(path, key));
    return std::nullopt;
}

// The kind follows from the JSON value alone and is not compared with the setting's declared type
// here. The string "1" stays a string, and null, arrays and objects are refused.
SettingValue decodeSettingValue(const Json& json, const Path& path) {
    if (json.is_boolean())
        return SettingValue::boolean(json.get<bool>());
    if (json.is_number())
        return SettingValue::number(json.get<double>());
    if (json.is_string())
        return SettingValue::string(json.get<std::string>());
    fail(Kind::typeMismatch, path, "expected a number, a boolean or a string");
}

// Members are read in a fixed order, and the first bad one decides the error: with both "type" and
// "title" missing, "type" is reported.
ManifestSetting decodeSetting(const Json& json, const Path& path) {
    object(json, path);
    ManifestSetting s;
    s.name = decodeString(requiredMember(json, "name", path), appended(path, "name"));
    const auto typeText = decodeString(requiredMember(json, "type", path), appended(path, "type"));
    // The type name must match one that valueTypeFromString knows; another text is the right JSON
    // type but a bad value, hence dataCorrupted.
    const auto type = ManifestSetting::valueTypeFromString(typeText);
    if (!type)
        fail(Kind::dataCorrupted, appended(path, "type"), "unknown setting type " + typeText);
    s.type = *type;
    s.title = decodeString(requiredMember(json, "title", path), appended(path, "title"));
    s.minimum = decodeOptional<double>(json, "minimum", path, decodeDouble);
    s.maximum = decodeOptional<double>(json, "maximum", path, decodeDouble);
    s.options = decodeOptional<std::vector<std::string>>(json, "options", path, decodeStrings);
    s.accent = decodeOptional<bool>(json, "accent", path, decodeBool);
    s.defaultValue = decodeSettingValue(requiredMember(json, "default", path), appended(path, "default"));
    return s;
}

MarivoltPackageManifest::RiveOptions decodeRive(const Json& json, const Path& path) {
    object(json, path);
    MarivoltPackageManifest::RiveOptions o;
    o.artboard = decodeOptional<std::string>(json, "artboard", path, decodeString);
    // The one required member of this block; a "rive" object without it fails at
    // "rive.stateMachine".
    o.stateMachine = decodeString(requiredMember(json, "stateMachine", path), appended(path, "stateMachine"));
    o.viewModel = decodeOptional<std::string>(json, "viewModel", path, decodeString);
    return o;
}

MarivoltPackageManifest::ShaderOptions decodeShader(const Json& json, const Path& path) {
    using Shader = MarivoltPackageManifest::ShaderOptions;
    object(json, path);
    Shader o;
    // Checked but not stored: "msl" is the only accepted language, so toJSON can write it back as
    // a constant.
    const auto language = decodeString(requiredMember(json, "language", path), appended(path, "language"));
    if (language != "msl")
        fail(Kind::dataCorrupted, appended(path, "language"), "unknown shading language " + language);
    o.renderScale = decodeOptional<double>(json, "renderScale", path, decodeDouble);
    // nullopt means no "passes" key or null, while an empty array gives an empty list; toJSON
    // keeps the two apart.
    o.passes =
        decodeOptional<std::vector<Shader::Pass>>(json, "passes", path, [](const Json& a, const Path& p) {
            if (!a.is_array())
                fail(Kind::typeMismatch, p, "expected an array");
            std::vector<Shader::Pass> passes;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const auto ip = appended(p, indexPiece(i));
                object(a[i], ip);
                // All three members are optional, so an empty object is a valid pass. Width and
                // height must be whole numbers, while scale may be fractional.
                Shader::Pass pass;
                pass.scale = decodeOptional<double>(a[i], "scale", ip, decodeDouble);
                pass.width = decodeOptional<std::int64_t>(a[i], "width", ip, decodeInt);
                pass.height = decodeOptional<std::int64_t>(a[i], "height", ip, decodeInt);
                passes.push_back(pass);
            }
            return passes;
        });
    return o;
}

MarivoltPackageManifest::FESceneOptions decodeFEScene(const Json& json, const Path& path) {
    object(json, path);
    MarivoltPackageManifest::FESceneOptions o;
    o.format = decodeString(requiredMember(json, "format", path), appended(path, "format"));
    // The trailing underscore is needed because "requires" is a keyword since C++20; the JSON key
    // has none.
    o.requires_ = decodeOptional<std::vector<std::string>>(json, "requires", path, decodeStrings);
    o.effects = decodeOptional<std::vector<std::string>>(json, "effects", path, decodeStrings);
    return o;
}

Json settingToJSON(const ManifestSetting& s) {
    Json out = Json::object();
    out["name"] = s.name;
    out["type"] = std::string(ManifestSetting::toString(s.type));
    out["title"] = s.title;
    // Unset values are left out, not written as null. Testing the optional and not its content
    // matters, because a minimum of 0 or an accent of false must still be written.
    if (s.minimum)
        out["minimum"] = *s.minimum;
    if (s.maximum)
        out["maximum"] = *s.maximum;
    if (s.options)
        out["options"] = *s.options;
    if (s.accent)
        out["accent"] = *s.accent;
    out["default"] = s.defaultValue.toJSON();
    return out;
}

} // namespace

// Also the source of the top-level keys that decodeManifest accepts, so a member added to fromJSON
// and toJSON has to be added here too.
const std::vector<std::string>& MarivoltPackageManifest::codingKeys() {
    static const std::vector<std::string> keys = {"schemaVersion", "type", "runtimeABI", "entry",  "assets",
                                                  "settings",      "rive", "shader",     "fescene"};
    return keys;
}

// sceneTypeFromString searches this list, so a scene type missing from it can be written by
// toString but not read back.
const std::vector<MarivoltPackageManifest::SceneType>& MarivoltPackageManifest::allSceneTypes() {
    static const std::vector<SceneType> all = {SceneType::threejs, SceneType::rive, SceneType::shader,
                                               SceneType::wescene, SceneType::fescene};
    return all;
}

std::string_view MarivoltPackageManifest::toString(SceneType type) {
    switch (type) {
    case SceneType::threejs:
        return "threejs";
    case SceneType::rive:
        return "rive";
    case SceneType::shader:
        return "shader";
    case SceneType::wescene:
        return "wescene";
    case SceneType::fescene:
        return "fescene";
    }
    return "";
}

// Compares with toString, which keeps a single spelling for both directions. The match is exact,
// so "Rive" is not found.
std::optional<MarivoltPackageManifest::SceneType>
MarivoltPackageManifest::sceneTypeFromString(std::string_view text) {
    for (auto type : allSceneTypes())
        if (toString(type) == text)
            return type;
    return std::nullopt;
}

// The entry comes first, then the assets in manifest order. Nothing is merged: an asset equal to
// the entry appears twice, under different labels.
std::vector<std::pair<std::string, std::string>> MarivoltPackageManifest::referencedPaths() const {
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("entry", entry);
    for (const auto& asset : assets)
        out.emplace_back("asset", asset);
    return out;
}

MarivoltPackageManifest MarivoltPackageManifest::fromJSON(const Json& json) {
    const Path root;
    object(json, root);
    MarivoltPackageManifest m;
    // The root path is empty, so top-level members give their one-piece path directly.
    m.schemaVersion = decodeInt(requiredMember(json, "schemaVersion", root), {"schemaVersion"});
    const auto typeText = decodeString(requiredMember(json, "type", root), {"type"});
    const auto type = sceneTypeFromString(typeText);
    if (!type)
        fail(Kind::dataCorrupted, {"type"}, "unknown scene type " + typeText);
    m.type = *type;
    m.runtimeABI = decodeInt(requiredMember(json, "runtimeABI", root), {"runtimeABI"});
    m.entry = decodeString(requiredMember(json, "entry", root), {"entry"});
    // An absent or null "assets" or "settings" is no error; the member keeps its initial value.
    if (const Json* assets = optionalMember(json, "assets"))
        m.assets = decodeStrings(*assets, {"assets"});
    if (const Json* settings = optionalMember(json, "settings")) {
        if (!settings->is_array())
            fail(Kind::typeMismatch, {"settings"}, "expected an array");
        for (std::size_t i = 0; i < settings->size(); ++i)
            m.settings.push_back(decodeSetting((*settings)[i], {"settings", indexPiece(i)}));
    }
    // The three option blocks are decoded whenever present, whatever the type says. A malformed
    // "rive" block therefore fails a shader manifest too.
    m.rive = decodeOptional<RiveOptions>(json, "rive", root, decodeRive);
    m.shader = decodeOptional<ShaderOptions>(json, "shader", root, decodeShader);
    m.fescene = decodeOptional<FESceneOptions>(json, "fescene", root, decodeFEScene);
    return m;
}

// assets and settings are written even when empty, whereas rive, shader and fescene appear only
// when set. Writing an unset block as an empty object would fail on reading, since each has a
// required member.
Json MarivoltPackageManifest::toJSON() const {
    Json out = Json::object();
    out["schemaVersion"] = schemaVersion;
    out["type"] = std::string(toString(type));
    out["runtimeABI"] = runtimeABI;
    out["entry"] = entry;
    out["assets"] = assets;
    Json list = Json::array();
    for (const auto& s : settings)
        list.push_back(settingToJSON(s));
    out["settings"] = list;
    if (rive) {
        Json o = Json::object();
        if (rive->artboard)
            o["artboard"] = *rive->artboard;
        o["stateMachine"] = rive->stateMachine;
        if (rive->viewModel)
            o["viewModel"] = *rive->viewModel;
        out["rive"] = o;
    }
    if (shader) {
        Json o = Json::object();
        o["language"] = "msl";
        if (shader->renderScale)
            o["renderScale"] = *shader->renderScale;
        // An empty list is written as [] and so stays distinct from no list when read again.
        if (shader->passes) {
            Json passes = Json::array();
            for (const auto& p : *shader->passes) {
                // A pass with nothing set still adds {}, which keeps the number and positions of
                // the passes.
                Json j = Json::object();
                if (p.scale)
                    j["scale"] = *p.scale;
                if (p.width)
                    j["width"] = *p.width;
                if (p.height)
                    j["height"] = *p.height;
                passes.push_back(j);
            }
            o["passes"] = passes;
        }
        out["shader"] = o;
    }
    if (fescene) {
        Json o = Json::object();
        o["format"] = fescene->format;
        if (fescene->requires_)
            o["requires"] = *fescene->requires_;
        if (fescene->effects)
            o["effects"] = *fescene->effects;
        out["fescene"] = o;
    }
    return out;
}

} // namespace marivolt
