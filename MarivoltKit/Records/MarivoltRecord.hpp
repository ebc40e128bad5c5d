#pragma once

#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "MarivoltKit/Records/MarivoltRecordFields.hpp"
#include "MarivoltKit/Records/MarivoltResolution.hpp"
#include "MarivoltKit/Records/SceneCapabilities.hpp"

#include <optional>
#include <string>

namespace marivolt {

// The typed wrapper of a published wallpaper: record type "Marivolt", or "MarivoltScene" for an
// interactive scene with the same fields.
class MarivoltRecord : public MarivoltRecordFields {
public:
    static constexpr const char* recordType = "Marivolt";
    static constexpr const char* sceneRecordType = "MarivoltScene";

    explicit MarivoltRecord(RecordPtr record) : MarivoltRecordFields(std::move(record)) {}

    // A wrapper when the record's type is exactly "Marivolt", else none.
    static std::optional<MarivoltRecord> make(const RecordPtr& record);
    // A wrapper when the type is "Marivolt" or "MarivoltScene", else none.
    static std::optional<MarivoltRecord> makeIncludingScenes(const RecordPtr& record);
    // A new, never saved "Marivolt" record named by the feed item's id (default zone), every field
    // of the item written under its key: the description only when not empty, the author only
    // when its id is not empty, the optional fields and media only when present; references
    // carry no delete action. Never fails.
    static MarivoltRecord fromCatalogV3Item(const DiscoverCatalogV3::Item& item);

    bool isScene() const { return record()->recordType() == sceneRecordType; }
    // Empty for a non-scene; else the set named by `interactions`.
    SceneCapabilities sceneCapabilities() const;

    // Derived from width, height and aspectRatio.
    std::optional<MarivoltResolution> resolution() const;
    std::optional<MarivoltFormat> format() const;
    std::optional<double> computedAspectRatio() const;
    // "HD", "QHD", "4K", "5K+"; else "<width>×<height>" when both are positive; else "Unknown"
    // (localized).
    std::string resolutionLabel() const;
};

// The rule by which a wallpaper identifier names a scene: it begins with "scene-".
struct MarivoltSceneID {
    static constexpr const char* prefix = "scene-";
    static bool isSceneID(std::string_view identifier) { return identifier.substr(0, 6) == prefix; }
};

} // namespace marivolt
