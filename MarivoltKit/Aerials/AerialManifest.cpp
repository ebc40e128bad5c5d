#include "MarivoltKit/Aerials/AerialManifest.hpp"

#include "Platform/foundation/Json.hpp"

namespace marivolt {

using platform::foundation::Json;
using platform::foundation::JsonError;

namespace {

const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

void requireObject(const Json& json, const char* what) {
    if (!json.is_object())
        throw JsonError(std::string(what) + ": expected an object, found " +
                        platform::foundation::jsonTypeName(json));
}

const Json& required(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value == nullptr)
        throw JsonError(std::string("missing key \"") + key + "\"");
    return *value;
}

std::string text(const Json& json, const char* key) {
    try {
        return platform::foundation::JsonCoder<std::string>::decode(json);
    } catch (const JsonError& error) {
        throw JsonError(std::string("\"") + key + "\": " + error.what());
    }
}

std::int64_t integer(const Json& json, const char* key) {
    try {
        return platform::foundation::JsonCoder<std::int64_t>::decode(json);
    } catch (const JsonError& error) {
        throw JsonError(std::string("\"") + key + "\": " + error.what());
    }
}

bool boolean(const Json& json, const char* key) {
    try {
        return platform::foundation::JsonCoder<bool>::decode(json);
    } catch (const JsonError& error) {
        throw JsonError(std::string("\"") + key + "\": " + error.what());
    }
}

std::string requiredText(const Json& object, const char* key) {
    return text(required(object, key), key);
}

// A key that is absent or null takes the default.
const Json* present(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

std::string defaultedText(const Json& object, const char* key) {
    const Json* value = present(object, key);
    return value ? text(*value, key) : std::string();
}

std::int64_t defaultedInteger(const Json& object, const char* key) {
    const Json* value = present(object, key);
    return value ? integer(*value, key) : 0;
}

std::vector<std::string> textArray(const Json& json, const char* key) {
    if (!json.is_array())
        throw JsonError(std::string("\"") + key + "\": expected an array");
    std::vector<std::string> list;
    for (const auto& element : json)
        list.push_back(text(element, key));
    return list;
}

template <class T> std::vector<T> recordArray(const Json& json, const char* key) {
    if (!json.is_array())
        throw JsonError(std::string("\"") + key + "\": expected an array");
    std::vector<T> list;
    list.reserve(json.size());
    for (const auto& element : json)
        list.push_back(T::fromJSON(element));
    return list;
}

template <class T> Json recordsJSON(const std::vector<T>& records) {
    Json array = Json::array();
    for (const auto& record : records)
        array.push_back(record.toJSON());
    return array;
}

} // namespace

AerialJSONValue::Kind AerialJSONValue::kind() const {
    switch (value_.index()) {
    case 1:
        return Kind::string;
    case 2:
        return Kind::integer;
    case 3:
        return Kind::double_;
    case 4:
        return Kind::boolean;
    case 5:
        return Kind::object;
    case 6:
        return Kind::array;
    default:
        return Kind::null;
    }
}

std::optional<std::int64_t> AerialJSONValue::integerValue() const {
    if (const auto* value = std::get_if<std::int64_t>(&value_))
        return *value;
    return std::nullopt;
}

std::optional<double> AerialJSONValue::doubleValue() const {
    if (const auto* value = std::get_if<double>(&value_))
        return *value;
    return std::nullopt;
}

std::optional<bool> AerialJSONValue::boolValue() const {
    if (const auto* value = std::get_if<bool>(&value_))
        return *value;
    return std::nullopt;
}

AerialJSONValue AerialJSONValue::fromJSON(const Json& json) {
    // The readings in their fixed order: null, boolean, 64-bit integer, any other number, text,
    // object, array.
    if (json.is_null())
        return null();
    if (json.is_boolean())
        return boolean(json.get<bool>());
    if (json.is_number_integer() && !json.is_number_unsigned())
        return integer(json.get<std::int64_t>());
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return integer(static_cast<std::int64_t>(value));
        return real(static_cast<double>(value));
    }
    if (json.is_number())
        return real(json.get<double>());
    if (json.is_string())
        return string(json.get<std::string>());
    if (json.is_object()) {
        Object members;
        for (auto it = json.begin(); it != json.end(); ++it)
            members.emplace(it.key(), fromJSON(it.value()));
        return object(std::move(members));
    }
    if (json.is_array()) {
        Array elements;
        for (const auto& element : json)
            elements.push_back(fromJSON(element));
        return array(std::move(elements));
    }
    throw JsonError("Unsupported JSON value");
}

Json AerialJSONValue::toJSON() const {
    switch (kind()) {
    case Kind::string:
        return *stringValue();
    case Kind::integer:
        return *integerValue();
    case Kind::double_:
        return platform::foundation::JsonCoder<double>::encode(*doubleValue());
    case Kind::boolean:
        return *boolValue();
    case Kind::object: {
        Json members = Json::object();
        for (const auto& [key, value] : *objectValue())
            members[key] = value.toJSON();
        return members;
    }
    case Kind::array: {
        Json elements = Json::array();
        for (const auto& value : *arrayValue())
            elements.push_back(value.toJSON());
        return elements;
    }
    case Kind::null:
        break;
    }
    return nullptr;
}

Json AerialSubcategory::toJSON() const {
    Json json = Json::object();
    json["previewImage"] = previewImage;
    json["preferredOrder"] = preferredOrder;
    json["representativeAssetID"] = representativeAssetID;
    json["id"] = id;
    json["localizedNameKey"] = localizedNameKey;
    json["localizedDescriptionKey"] = localizedDescriptionKey;
    if (combineVariants)
        json["combineVariants"] = *combineVariants;
    return json;
}

AerialSubcategory AerialSubcategory::fromJSON(const Json& json) {
    requireObject(json, "subcategory");
    AerialSubcategory subcategory;
    subcategory.previewImage = defaultedText(json, "previewImage");
    subcategory.preferredOrder = defaultedInteger(json, "preferredOrder");
    subcategory.representativeAssetID = defaultedText(json, "representativeAssetID");
    subcategory.id = requiredText(json, "id");
    subcategory.localizedNameKey = defaultedText(json, "localizedNameKey");
    subcategory.localizedDescriptionKey = defaultedText(json, "localizedDescriptionKey");
    if (const Json* value = present(json, "combineVariants"))
        subcategory.combineVariants = boolean(*value, "combineVariants");
    return subcategory;
}

Json AerialCategory::toJSON() const {
    Json json = Json::object();
    json["id"] = id;
    json["preferredOrder"] = preferredOrder;
    json["previewImage"] = previewImage;
    json["localizedNameKey"] = localizedNameKey;
    json["representativeAssetID"] = representativeAssetID;
    json["localizedDescriptionKey"] = localizedDescriptionKey;
    json["subcategories"] = recordsJSON(subcategories);
    return json;
}

AerialCategory AerialCategory::fromJSON(const Json& json) {
    requireObject(json, "category");
    AerialCategory category;
    category.id = requiredText(json, "id");
    category.preferredOrder = defaultedInteger(json, "preferredOrder");
    category.previewImage = defaultedText(json, "previewImage");
    category.localizedNameKey = defaultedText(json, "localizedNameKey");
    category.representativeAssetID = defaultedText(json, "representativeAssetID");
    category.localizedDescriptionKey = defaultedText(json, "localizedDescriptionKey");
    if (const Json* value = present(json, "subcategories"))
        category.subcategories = recordArray<AerialSubcategory>(*value, "subcategories");
    return category;
}

Json AerialAsset::toJSON() const {
    Json json = Json::object();
    json["localizedNameKey"] = localizedNameKey;
    json["shotID"] = shotID;
    json["showInTopLevel"] = showInTopLevel;
    json["preferredOrder"] = preferredOrder;
    Json points = Json::object();
    for (const auto& [key, value] : pointsOfInterest)
        points[key] = value;
    json["pointsOfInterest"] = std::move(points);
    json["previewImage"] = previewImage;
    json["accessibilityLabel"] = accessibilityLabel;
    json["id"] = id;
    json["includeInShuffle"] = includeInShuffle;
    json["subcategories"] = Json(subcategories);
    json["categories"] = Json(categories);
    json["url-4K-SDR-240FPS"] = url4KSDR240FPS;
    if (previewImage900x580)
        json["previewImage-900x580"] = *previewImage900x580;
    if (group)
        json["group"] = *group;
    if (variant) {
        Json members = Json::object();
        for (const auto& [key, value] : *variant)
            members[key] = value.toJSON();
        json["variant"] = std::move(members);
    }
    if (videoGravity)
        json["videoGravity"] = *videoGravity;
    return json;
}

AerialAsset AerialAsset::fromJSON(const Json& json) {
    requireObject(json, "asset");
    AerialAsset asset;
    asset.localizedNameKey = requiredText(json, "localizedNameKey");
    asset.shotID = requiredText(json, "shotID");
    asset.showInTopLevel = boolean(required(json, "showInTopLevel"), "showInTopLevel");
    asset.preferredOrder = integer(required(json, "preferredOrder"), "preferredOrder");
    const Json& points = required(json, "pointsOfInterest");
    requireObject(points, "pointsOfInterest");
    for (auto it = points.begin(); it != points.end(); ++it)
        asset.pointsOfInterest.emplace(it.key(), text(it.value(), "pointsOfInterest"));
    asset.previewImage = requiredText(json, "previewImage");
    asset.accessibilityLabel = requiredText(json, "accessibilityLabel");
    asset.id = requiredText(json, "id");
    asset.includeInShuffle = boolean(required(json, "includeInShuffle"), "includeInShuffle");
    asset.subcategories = textArray(required(json, "subcategories"), "subcategories");
    asset.categories = textArray(required(json, "categories"), "categories");
    asset.url4KSDR240FPS = requiredText(json, "url-4K-SDR-240FPS");
    if (const Json* value = present(json, "previewImage-900x580"))
        asset.previewImage900x580 = text(*value, "previewImage-900x580");
    if (const Json* value = present(json, "group"))
        asset.group = text(*value, "group");
    if (const Json* value = present(json, "variant")) {
        requireObject(*value, "variant");
        std::map<std::string, AerialJSONValue> members;
        for (auto it = value->begin(); it != value->end(); ++it)
            members.emplace(it.key(), AerialJSONValue::fromJSON(it.value()));
        asset.variant = std::move(members);
    }
    if (const Json* value = present(json, "videoGravity"))
        asset.videoGravity = text(*value, "videoGravity");
    return asset;
}

Json AerialManifest::toJSON() const {
    Json json = Json::object();
    json["localizationVersion"] = localizationVersion;
    json["initialAssetCount"] = initialAssetCount;
    json["assets"] = recordsJSON(assets);
    json["categories"] = recordsJSON(categories);
    json["version"] = version;
    return json;
}

AerialManifest AerialManifest::fromJSON(const Json& json) {
    requireObject(json, "manifest");
    AerialManifest manifest;
    manifest.localizationVersion = requiredText(json, "localizationVersion");
    manifest.initialAssetCount = integer(required(json, "initialAssetCount"), "initialAssetCount");
    manifest.assets = recordArray<AerialAsset>(required(json, "assets"), "assets");
    manifest.categories = recordArray<AerialCategory>(required(json, "categories"), "categories");
    manifest.version = integer(required(json, "version"), "version");
    return manifest;
}

Json CustomAerialDefinition::toJSON() const {
    Json json = Json::object();
    json["title"] = title;
    json["videoURL"] = videoURL.absoluteString();
    json["thumbnailURL"] = thumbnailURL.absoluteString();
    json["marivoltId"] = marivoltId;
    json["screenID"] = screenID;
    return json;
}

CustomAerialDefinition CustomAerialDefinition::fromJSON(const Json& json) {
    requireObject(json, "custom aerial");
    auto url = [&](const char* key) {
        const std::string value = requiredText(json, key);
        auto parsed = platform::foundation::URL::parse(value);
        if (!parsed)
            throw JsonError(std::string("\"") + key + "\": not a URL");
        return *parsed;
    };
    return CustomAerialDefinition{requiredText(json, "title"), url("videoURL"), url("thumbnailURL"),
                                  requiredText(json, "marivoltId"), requiredText(json, "screenID")};
}

} // namespace marivolt
