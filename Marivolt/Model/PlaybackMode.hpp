#pragma once

#include "Marivolt/Model/ModelCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// How long each item of a queue plays before the queue advances: a number of plays of the
// item's media, or a number of seconds.
class PlaybackMode {
public:
    enum class Case { loops, duration };

    static PlaybackMode loops(std::int64_t count) { return PlaybackMode(Case::loops, count, 0); }
    static PlaybackMode duration(double seconds) { return PlaybackMode(Case::duration, 0, seconds); }

    Case kind() const { return case_; }
    bool isLoops() const { return case_ == Case::loops; }
    bool isDuration() const { return case_ == Case::duration; }
    // The payload of `loops` (0 for `duration`) and of `duration` (0 for `loops`).
    std::int64_t count() const { return count_; }
    double seconds() const { return seconds_; }

    // The modes offered in menus, in menu order.
    static const std::vector<PlaybackMode>& presets();

    std::string label() const;
    std::optional<std::string> shortLabel() const;
    std::string symbolName() const;

    bool operator==(const PlaybackMode& other) const {
        if (case_ != other.case_)
            return false;
        return case_ == Case::loops ? count_ == other.count_ : seconds_ == other.seconds_;
    }

    // {"type": "loops", "value": n} or {"type": "duration", "value": seconds}. A "type" this
    // build does not know reads as loops(1). Throws coding::DecodingError.
    static PlaybackMode fromJSON(coding::Value json);
    coding::Json toJSON() const;
    // The stored property-list form: the same value as the property list of toJSON(), made
    // without the JSON in between.
    platform::foundation::PropertyList toPropertyList() const;

private:
    PlaybackMode(Case c, std::int64_t count, double seconds) : case_(c), count_(count), seconds_(seconds) {}

    Case case_;
    std::int64_t count_;
    double seconds_;
};

} // namespace marivolt
