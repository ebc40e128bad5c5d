#pragma once

// The typed model of the system's aerial manifest ("entries.json") as this system reads and
// writes it, the description of one custom wallpaper to stage as an aerial, and the identifiers
// of the custom category. Decoding is all-or-nothing: a missing required key or a value of the
// wrong JSON type anywhere fails the whole document with a JsonError.

#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/URL.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace marivolt {

namespace AerialConstants {
inline constexpr const char* customCategoryID = "FE000000-0000-4000-8000-000000000001";
inline constexpr const char* customSubcategoryID = "FE000000-0000-4000-8000-000000000002";
} // namespace AerialConstants

// Any JSON value, kept so that it is written back as it was read. A number that the parser holds
// as an integer within 64 bits is `integer`; every other number (one written with a fraction or
// an exponent, "2.0", "1e3", or too large) is `double`, and a double is written back with its
// fraction ("2.0").
class AerialJSONValue {
public:
    using Object = std::map<std::string, AerialJSONValue>;
    using Array = std::vector<AerialJSONValue>;
    enum class Kind { string, integer, double_, boolean, object, array, null };

    AerialJSONValue() : value_(std::monostate{}) {}
    static AerialJSONValue string(std::string value) { return AerialJSONValue(Storage(std::move(value))); }
    static AerialJSONValue integer(std::int64_t value) { return AerialJSONValue(Storage(value)); }
    static AerialJSONValue real(double value) { return AerialJSONValue(Storage(value)); }
    static AerialJSONValue boolean(bool value) { return AerialJSONValue(Storage(value)); }
    static AerialJSONValue object(Object value) { return AerialJSONValue(Storage(std::move(value))); }
    static AerialJSONValue array(Array value) { return AerialJSONValue(Storage(std::move(value))); }
    static AerialJSONValue null() { return AerialJSONValue(); }

    Kind kind() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&value_); }
    std::optional<std::int64_t> integerValue() const;
    std::optional<double> doubleValue() const;
    std::optional<bool> boolValue() const;
    const Object* objectValue() const { return std::get_if<Object>(&value_); }
    const Array* arrayValue() const { return std::get_if<Array>(&value_); }

    // Throws JsonError("Unsupported JSON value") for what none of the readings accepts.
    static AerialJSONValue fromJSON(const platform::foundation::Json& json);
    platform::foundation::Json toJSON() const;

    bool operator==(const AerialJSONValue&) const = default;

private:
    using Storage = std::variant<std::monostate, std::string, std::int64_t, double, bool, Object, Array>;
    explicit AerialJSONValue(Storage value) : value_(std::move(value)) {}
    Storage value_;
};

struct AerialSubcategory {
    std::string previewImage;
    std::int64_t preferredOrder = 0;
    std::string representativeAssetID;
    std::string id;
    std::string localizedNameKey;
    std::string localizedDescriptionKey;
    std::optional<bool> combineVariants;

    bool operator==(const AerialSubcategory&) const = default;
    platform::foundation::Json toJSON() const;
    static AerialSubcategory fromJSON(const platform::foundation::Json& json);
};

struct AerialCategory {
    std::string id;
    std::int64_t preferredOrder = 0;
    std::string previewImage;
    std::string localizedNameKey;
    std::string representativeAssetID;
    std::string localizedDescriptionKey;
    std::vector<AerialSubcategory> subcategories;

    bool operator==(const AerialCategory&) const = default;
    platform::foundation::Json toJSON() const;
    static AerialCategory fromJSON(const platform::foundation::Json& json);
};

struct AerialAsset {
    std::string localizedNameKey;
    std::string shotID;
    bool showInTopLevel = false;
    std::int64_t preferredOrder = 0;
    std::map<std::string, std::string> pointsOfInterest;
    std::string previewImage;
    std::string accessibilityLabel;
    std::string id;
    bool includeInShuffle = false;
    std::vector<std::string> subcategories;
    std::vector<std::string> categories;
    std::string url4KSDR240FPS;
    std::optional<std::string> previewImage900x580;
    std::optional<std::string> group;
    std::optional<std::map<std::string, AerialJSONValue>> variant;
    std::optional<std::string> videoGravity;

    bool operator==(const AerialAsset&) const = default;
    platform::foundation::Json toJSON() const;
    static AerialAsset fromJSON(const platform::foundation::Json& json);
};

struct AerialManifest {
    std::string localizationVersion;
    std::int64_t initialAssetCount = 0;
    std::vector<AerialAsset> assets;
    std::vector<AerialCategory> categories;
    std::int64_t version = 0;

    bool operator==(const AerialManifest&) const = default;
    platform::foundation::Json toJSON() const;
    static AerialManifest fromJSON(const platform::foundation::Json& json);
};

// One custom wallpaper the staging code is asked to show as an aerial.
struct CustomAerialDefinition {
    std::string title;
    platform::foundation::URL videoURL;
    platform::foundation::URL thumbnailURL;
    std::string marivoltId;
    std::string screenID;

    bool operator==(const CustomAerialDefinition&) const = default;
    // {"title", "videoURL", "thumbnailURL", "marivoltId", "screenID"}, URLs as absolute text; all
    // required.
    platform::foundation::Json toJSON() const;
    static CustomAerialDefinition fromJSON(const platform::foundation::Json& json);
};

} // namespace marivolt
