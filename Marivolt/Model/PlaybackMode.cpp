#include "Marivolt/Model/PlaybackMode.hpp"

#include "Marivolt/Model/ModelStrings.hpp"

#include <cmath>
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
    if (at == std::string::npos)
        return format;
    return format.replace(at, 4, std::to_string(count));
}

std::string plainNumber(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// The duration in one unit: hours for whole hours, else minutes from a minute up, else seconds.
std::string durationText(double seconds, bool abbreviated) {
    if (!std::isfinite(seconds))
        return plainNumber(seconds);
    double amount;
    const char* singular;
    const char* plural;
    const char* shortUnit;
    if (seconds >= 3600 && std::fmod(seconds, 3600) == 0) {
        amount = seconds / 3600;
        singular = "hour";
        plural = "hours";
        shortUnit = "h";
    } else if (seconds >= 60) {
        amount = seconds / 60;
        singular = "minute";
        plural = "minutes";
        shortUnit = "m";
    } else {
        amount = seconds;
        singular = "second";
        plural = "seconds";
        shortUnit = "s";
    }
    auto whole = static_cast<long long>(std::floor(amount + 0.5));
    if (abbreviated)
        return std::to_string(whole) + shortUnit;
    return std::to_string(whole) + " " + (whole == 1 ? singular : plural);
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
    if (seconds_ == 30)
        return "30.arrow.trianglehead.clockwise";
    if (seconds_ == 60)
        return "60.arrow.trianglehead.clockwise";
    return "timer";
}

PlaybackMode PlaybackMode::fromJSON(Value json) {
    requireObject(json, "PlaybackMode");
    std::string type = decodeString(require(json, "type"), "type");
    if (type == "loops")
        return loops(decodeInteger(require(json, "value"), "value"));
    if (type == "duration")
        return duration(decodeNumber(require(json, "value"), "value"));
    return loops(1);
}

platform::foundation::PropertyList PlaybackMode::toPropertyList() const {
    platform::foundation::PropertyList::Dictionary d;
    if (case_ == Case::loops) {
        d.emplace("type", "loops");
        d.emplace("value", count_);
    } else {
        d.emplace("type", "duration");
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
