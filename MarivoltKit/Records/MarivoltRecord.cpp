/*
 * Wraps a record after checking its type and derives resolution, format and labels from its stored
 * fields. Sizes below 1 count as unknown in resolution and computedAspectRatio.
 */
#include "MarivoltKit/Records/MarivoltRecord.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

namespace marivolt {

// A scene record gives nothing here; makeIncludingScenes accepts both types.
std::optional<MarivoltRecord> MarivoltRecord::make(const RecordPtr& record) {
    if (record && record->recordType() == recordType)
        return MarivoltRecord(record);
    return std::nullopt;
}

std::optional<MarivoltRecord> MarivoltRecord::makeIncludingScenes(const RecordPtr& record) {
    if (!record)
        return std::nullopt;
    if (record->recordType() == recordType || record->recordType() == sceneRecordType)
        return MarivoltRecord(record);
    return std::nullopt;
}

SceneCapabilities MarivoltRecord::sceneCapabilities() const {
    // Other records get default capabilities without their interactions being read.
    if (!isScene())
        return {};
    return SceneCapabilities::fromInteractions(interactions());
}

std::optional<MarivoltResolution> MarivoltRecord::resolution() const {
    auto w = width();
    auto h = height();
    if (w < 1 || h < 1)
        return std::nullopt;
    return MarivoltResolution::fromSize(w, h);
}

std::optional<MarivoltFormat> MarivoltRecord::format() const {
    // A stored aspect ratio takes precedence; width and height decide only when there is none.
    if (auto ratio = aspectRatio())
        return MarivoltFormat::isUltrawide(*ratio) ? MarivoltFormat::ultrawide : MarivoltFormat::standard;
    return MarivoltFormat::fromSize(width(), height());
}

std::optional<double> MarivoltRecord::computedAspectRatio() const {
    auto w = width();
    auto h = height();
    if (w < 1 || h < 1)
        return std::nullopt;
    // Converted before dividing, because 1920 / 1080 in integers would give 1 rather than about
    // 1.78.
    return static_cast<double>(w) / static_cast<double>(h);
}

std::string MarivoltRecord::resolutionLabel() const {
    if (auto tier = resolution())
        return tier->rawValue();
    auto w = width();
    auto h = height();
    // Reached when no tier was found. A positive size is then shown as numbers, such as 1234×567;
    // otherwise the label is the translated "Unknown".
    if (w > 0 && h > 0)
        return std::to_string(w) + "\u00d7" + std::to_string(h);
    return KitResources::localized("Unknown");
}

} // namespace marivolt
