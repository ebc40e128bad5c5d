/*
 * Describes how long an item plays, as a number of loops or a duration in seconds, in labels,
 * symbol names and stored form. Each method branches on the case and then reads only the field
 * that belongs to it. The stored form is a "type" text with a "value", written alike to JSON and
 * property lists and read back by fromJSON.
 */
#include "Marivolt/Model/PlaybackMode.hpp"

#include "Marivolt/Model/ModelStrings.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/MeasurementFormatter.hpp"

#include <cmath>
#include <memory>
#include <sstream>

namespace marivolt {

using namespace coding;

const std::vector<PlaybackMode>& PlaybackMode::presets() {
    static const std::vector<PlaybackMode> list = {
        loops(1),      loops(2),      duration(30),   duration(60),
        duration(300), duration(900), duration(1800), duration(3600),
    };
    return list;
}

namespace {

std::string timesText(std::int64_t count) {
    std::string format = localizedModelString("%lld×");
    auto at = format.find("%lld");
    // A translation without the placeholder is shown as it is, without the count. Otherwise the
    // first placeholder is replaced, so 3 gives "3×" in English.
    if (at == std::string::npos)
        return format;
    return format.replace(at, 4, std::to_string(count));
}

std::string plainNumber(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// The duration in one unit, in the words of the current locale: hours for whole hours, else
// minutes from a minute up, else seconds, rounded to a whole number of that unit; units spelt
// out ("30 seconds") or abbreviated ("30s").
std::string durationText(double seconds, bool abbreviated) {
    // Infinity and NaN have no sensible unit or rounding, so they are printed as bare numbers.
    if (!std::isfinite(seconds))
        return plainNumber(seconds);
    using platform::foundation::MeasureUnit;
    double amount;
    MeasureUnit unit;
    // Whole hours are tested first because they also satisfy the minute test. 7200 gives 2 hours,
    // but 5400 is not a whole number of hours and gives 90 minutes.
    if (seconds >= 3600 && std::fmod(seconds, 3600) == 0) {
        amount = seconds / 3600;
        unit = MeasureUnit::hour;
    } else if (seconds >= 60) {
        amount = seconds / 60;
        unit = MeasureUnit::minute;
    } else {
        amount = seconds;
        unit = MeasureUnit::second;
    }
    using platform::foundation::UnitWidth;
    // Adding a half before floor rounds halves up: 90 seconds is 1.5 minutes and shows as 2. If no
    // text can be formed, the number of seconds appears without a unit.
    return platform::foundation::measureText(std::floor(amount + 0.5), unit,
                                             abbreviated ? UnitWidth::narrow : UnitWidth::wide)
        .value_or(plainNumber(seconds));
}

} // namespace

std::string PlaybackMode::label() const {
    if (case_ == Case::duration)
        return durationText(seconds_, false);
    if (count_ == 1)
        return localizedModelString("Once");
    if (count_ == 2)
        return localizedModelString("Twice");
    return timesText(count_);
}

std::optional<std::string> PlaybackMode::shortLabel() const {
    if (case_ == Case::duration)
        return durationText(seconds_, true);
    // A single loop has no short label, so callers must handle the empty result.
    if (count_ == 1)
        return std::nullopt;
    return timesText(count_);
}

std::string PlaybackMode::symbolName() const {
    if (case_ == Case::loops) {
        if (count_ == 1)
            return "arrow.trianglehead.clockwise";
        if (count_ == 2)
            return "repeat.1.circle";
        return "repeat";
    }
    // Only exactly 30 and 60 seconds have numbered symbols; any other duration, such as 45, gets
    // the plain timer.
    if (seconds_ == 30)
        return "30.arrow.trianglehead.clockwise";
    if (seconds_ == 60)
        return "60.arrow.trianglehead.clockwise";
    return "timer";
}

PlaybackMode PlaybackMode::fromJSON(Value json) {
    requireObject(json, "PlaybackMode");
    std::string type = decodeString(require(json, "type"), "type");
    // The value is read according to the type: loops need an integer, so 2.0 fails, while a
    // duration takes any number.
    if (type == "loops")
        return loops(decodeInteger(require(json, "value"), "value"));
    if (type == "duration")
        return duration(decodeNumber(require(json, "value"), "value"));
    // An unknown type reads as one loop, and its value is not looked at. A missing type, by
    // contrast, has already thrown.
    return loops(1);
}

platform::foundation::PropertyList PlaybackMode::toPropertyList() const {
    platform::foundation::PropertyList::Dictionary d;
    if (case_ == Case::loops) {
        d.emplace("type", "loops");
        d.emplace("value", count_);
    } else {
        d.emplace("type", "duration");
        // A duration that is not finite throws here, as it does in toJSON, so neither form stores
        // one.
        d.emplace("value", numberPropertyList(seconds_, "value"));
    }
    return d;
}

Json PlaybackMode::toJSON() const {
    Json json = Json::object();
    if (case_ == Case::loops) {
        json["type"] = "loops";
        json["value"] = count_;
    } else {
        json["type"] = "duration";
        json["value"] = encodeNumber(seconds_, "value");
    }
    return json;
}

} // namespace marivolt
