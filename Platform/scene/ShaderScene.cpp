/*
 * Turns a shader package into a checked ShaderScene, and later state texts into typed uniform
 * values. Loading is strict about the manifest's type, entry, language, scales and passes and
 * throws instead of returning a partial scene, while entries of its settings list that do not fit
 * are skipped. Applying a state is lenient: it changes the members it can read and leaves the
 * rest. The two results meet in settingUniform, which pairs a declared setting with a value from
 * the state and yields a uniform only when the type agrees.
 */
#include "Platform/scene/ShaderScene.hpp"

#include "Platform/foundation/Json.hpp"

#include <algorithm>
#include <cmath>

namespace platform::scene {

using foundation::Json;

namespace {

constexpr std::uint64_t maxManifestBytes = 1048576;
constexpr std::uint64_t maxSourceBytes = 1048576;

// The size test comes first because text.size() - suffix.size() is unsigned and would wrap round
// for a text shorter than the suffix.
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string lower(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return text;
}

// Gives null both for a missing key and for a value that is no object, so look-ups can be chained
// without testing each level. The pointer refers into the given object and is valid only while
// that object lives unchanged.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<ShaderSetting::Type> settingType(const std::string& name) {
    if (name == "integer")
        return ShaderSetting::Type::integer;
    if (name == "number")
        return ShaderSetting::Type::number;
    if (name == "boolean")
        return ShaderSetting::Type::boolean;
    if (name == "choice")
        return ShaderSetting::Type::choice;
    if (name == "color")
        return ShaderSetting::Type::color;
    return std::nullopt;
}

bool isIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 64 || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string ShaderScene::renditionName(const std::string& entry, std::optional<int> pass) {
    std::string stem = entry;
    // A dot counts as the start of an extension only after the last slash: fx/scene.metal with
    // pass 0 gives fx/scene.0.frag, while a.b/scene has its dot in the directory and becomes
    // a.b/scene.frag.
    if (const auto slash = entry.rfind('/'), dot = entry.rfind('.');
        dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = entry.substr(0, dot);
    }
    return pass ? stem + "." + std::to_string(*pass) + ".frag" : stem + ".frag";
}

ShaderScene ShaderScene::load(const SceneArchiveReader& archive) {
    const auto* manifestEntry = archive.find("manifest.json");
    if (!manifestEntry) {
        throw SceneError("the scene archive has no manifest.json");
    }
    Json manifest;
    try {
        manifest = foundation::parseJson(archive.read(*manifestEntry, maxManifestBytes));
    } catch (const foundation::JsonError& error) {
        throw SceneError(std::string("manifest.json: ") + error.what());
    }
    const Json* type = member(manifest, "type");
    if (!type || !type->is_string() || type->get<std::string>() != "shader") {
        throw SceneError("not a shader package (type " +
                         (type && type->is_string() ? type->get<std::string>() : std::string("missing")) +
                         ")");
    }
    const Json* entry = member(manifest, "entry");
    // The path is checked before it is used to build archive names. The suffix test ignores case,
    // but entryName keeps the original spelling, so Scene.METAL is accepted and leads to
    // Scene.frag.
    if (!entry || !entry->is_string() || !SceneArchiveReader::isPlainPath(entry->get<std::string>()) ||
        lower(entry->get<std::string>()).size() < 6 ||
        !endsWith(lower(entry->get<std::string>()), ".metal")) {
        throw SceneError("a shader's entry must be a .metal file");
    }
    const Json* options = member(manifest, "shader");
    const Json* language = options ? member(*options, "language") : nullptr;
    // Past this test options is known to be an object, since member finds no language in anything
    // else; the look-ups below dereference it without another check.
    if (!language || !language->is_string() || language->get<std::string>() != "msl") {
        throw SceneError("shader.language must be msl");
    }
    ShaderScene scene;
    if (const Json* scale = member(*options, "renderScale")) {
        if (!scale->is_number() || !(scale->get<double>() >= 0.25 && scale->get<double>() <= 1)) {
            throw SceneError("shader.renderScale must be 0.25–1");
        }
        scene.renderScale = scale->get<double>();
    }
    const std::string entryName = entry->get<std::string>();
    const Json* passes = member(*options, "passes");
    if (passes && !passes->is_array()) {
        throw SceneError("shader.passes must be a list");
    }
    if (passes && passes->size() > 8) {
        throw SceneError("at most 8 shader passes");
    }
    // An empty list counts as no list: one pass without scale or size, whose rendition carries no
    // number.
    const std::size_t count = passes && !passes->empty() ? passes->size() : 1;
    for (std::size_t i = 0; i < count; ++i) {
        ShaderPass pass;
        if (passes && !passes->empty()) {
            const Json& item = (*passes)[i];
            const Json* scale = member(item, "scale");
            const Json* width = member(item, "width");
            const Json* height = member(item, "height");
            // Built before the checks because every refusal of this item throws the same text. The
            // member calls above may precede the is_object test, as they give null for anything
            // else.
            const auto badPass = SceneError("shader.passes[" + std::to_string(i) +
                                            "]: a scale of 0.0625–1, or a width and height of 1–4096");
            if (!item.is_object()) {
                throw badPass;
            }
            if (scale) {
                // A scale excludes width and height; without a scale, width and height must come
                // together. An item with none of the three leaves all unset.
                if (width || height || !scale->is_number() ||
                    !(scale->get<double>() >= 0.0625 && scale->get<double>() <= 1)) {
                    throw badPass;
                }
                pass.scale = scale->get<double>();
            } else if (width || height) {
                // Both must be JSON integers, so 512.0 is refused. The range is checked on 64 bits
                // before the narrowing to int below.
                if (!width || !height || !width->is_number_integer() || !height->is_number_integer() ||
                    width->get<std::int64_t>() < 1 || width->get<std::int64_t>() > 4096 ||
                    height->get<std::int64_t>() < 1 || height->get<std::int64_t>() > 4096) {
                    throw badPass;
                }
                pass.width = int(width->get<std::int64_t>());
                pass.height = int(height->get<std::int64_t>());
            }
            pass.renditionName = renditionName(entryName, int(i));
        } else {
            pass.renditionName = renditionName(entryName, std::nullopt);
        }
        const auto* rendition = archive.find(pass.renditionName);
        // One missing rendition stops the whole load, so a returned scene has the source of every
        // pass.
        if (!rendition) {
            throw SceneError("no GLSL rendition (" + pass.renditionName + ") in this shader package");
        }
        pass.source = archive.read(*rendition, maxSourceBytes);
        scene.passes.push_back(std::move(pass));
    }
    if (const Json* settings = member(manifest, "settings"); settings && settings->is_array()) {
        for (const Json& item : *settings) {
            const Json* name = member(item, "name");
            const Json* kind = member(item, "type");
            if (!name || !name->is_string() || !kind || !kind->is_string()) {
                continue;
            }
            const auto parsed = settingType(kind->get<std::string>());
            // Only names that can be GLSL identifiers become uniforms.
            if (!parsed || !isIdentifier(name->get<std::string>())) {
                continue;
            }
            ShaderSetting setting{name->get<std::string>(), *parsed, {}};
            if (const Json* list = member(item, "options"); list && list->is_array()) {
                // The order is kept because settingUniform turns a choice into its position in
                // this list.
                for (const Json& option : *list) {
                    if (option.is_string()) {
                        setting.options.push_back(option.get<std::string>());
                    }
                }
            }
            scene.settings.push_back(std::move(setting));
        }
    }
    return scene;
}

// Updates the object in place: a member that is absent or of the wrong type keeps the value from
// the previous apply, not its initial one.
void ShaderState::apply(const std::string& json) {
    const auto parsed = foundation::tryParseJson(json);
    if (!parsed || !parsed->is_object()) {
        return;
    }
    if (const Json* limits = member(*parsed, "limits")) {
        if (const Json* scale = member(*limits, "renderScale"); scale && scale->is_number()) {
            const double value = scale->get<double>();
            // The finite test is needed because std::clamp hands a NaN back unchanged. 0.01
            // becomes 0.05 and 3 becomes 1.
            renderScale = std::isfinite(value) ? std::clamp(value, 0.05, 1.0) : 1.0;
        }
    }
    if (const Json* value = member(*parsed, "clicks"); value && value->is_boolean()) {
        clicks = value->get<bool>();
    }
    if (const Json* value = member(*parsed, "timeZone"); value && value->is_string()) {
        timeZone = value->get<std::string>();
    }
    if (const Json* values = member(*parsed, "settings"); values && values->is_object()) {
        // A settings object replaces the whole map, so names it no longer holds disappear. Names
        // and types are not compared with the scene here, and null, list and object values are
        // left out.
        settings.clear();
        for (const auto& [name, value] : values->items()) {
            if (value.is_number()) {
                settings[name] = value.get<double>();
            } else if (value.is_boolean()) {
                settings[name] = value.get<bool>();
            } else if (value.is_string()) {
                settings[name] = value.get<std::string>();
            }
        }
    }
}

std::optional<SettingUniform> settingUniform(const ShaderSetting& setting,
                                             const std::variant<double, bool, std::string>& value) {
    // The declared type decides which alternative is accepted, with no conversion between them: a
    // bool for a number gives nothing. Integers are passed as float as well, 3 as 3.0.
    switch (setting.type) {
    case ShaderSetting::Type::integer:
    case ShaderSetting::Type::number:
        if (const auto* number = std::get_if<double>(&value)) {
            return float(*number);
        }
        return std::nullopt;
    case ShaderSetting::Type::boolean:
        if (const auto* flag = std::get_if<bool>(&value)) {
            return *flag;
        }
        return std::nullopt;
    case ShaderSetting::Type::choice:
        if (const auto* text = std::get_if<std::string>(&value)) {
            for (std::size_t i = 0; i < setting.options.size(); ++i) {
                if (setting.options[i] == *text) {
                    return int(i);
                }
            }
        }
        return std::nullopt;
    case ShaderSetting::Type::color: {
        const auto* text = std::get_if<std::string>(&value);
        if (!text || text->size() != 7 || (*text)[0] != '#') {
            return std::nullopt;
        }
        std::array<float, 3> rgb{};
        for (int i = 0; i < 3; ++i) {
            int component = 0;
            for (int j = 0; j < 2; ++j) {
                // Component i occupies characters 1 + 2i and 2 + 2i. In #ff8000 the green digits 8
                // and 0 give 8 * 16 + 0 = 128, and 128 / 255 is about 0.502.
                const char c = (*text)[std::size_t(1 + i * 2 + j)];
                const int digit = c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
                if (digit < 0) {
                    return std::nullopt;
                }
                component = component * 16 + digit;
            }
            rgb[std::size_t(i)] = float(component) / 255.0f;
        }
        return rgb;
    }
    }
    return std::nullopt;
}

bool isTimeZoneIdentifier(const std::string& zone) {
    if (zone.empty() || zone.size() > 64 || zone.front() == '/') {
        return false;
    }
    // The dot is not among the allowed characters, so no . or .. component gets through:
    // America/New_York passes, ../UTC does not.
    for (const char c : zone) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '+' || c == '-' || c == '/')) {
            return false;
        }
    }
    return SceneArchiveReader::isPlainPath(zone);
}

} // namespace platform::scene
