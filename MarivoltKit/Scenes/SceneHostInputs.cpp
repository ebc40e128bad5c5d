/*
 * Turns what the host observes into small JSON values and filtered numbers for a scene. Displays
 * are plain values, serialised one at a time and in order. The lock alone keeps state between
 * calls, while the coverage filter holds none and needs its last result handed back as `previous`.
 */
#include "MarivoltKit/Scenes/SceneHostInputs.hpp"

#include <cmath>

namespace marivolt::SceneHostInputs {

using platform::foundation::Json;

Json Display::dictionary() const {
    platform::graphics::Rect r = frame.standardized();
    Json out = Json::object();
    out["id"] = id;
    out["frame"] = Json::array({r.origin.x, r.origin.y, r.size.width, r.size.height});
    return out;
}

Json payload(const std::optional<Display>& display, const std::vector<Display>& arrangement) {
    Json out = Json::object();
    out["display"] = display ? display->dictionary() : Json(nullptr);
    Json list = Json::array();
    for (const Display& d : arrangement) {
        list.push_back(d.dictionary());
    }
    out["arrangement"] = std::move(list);
    return out;
}

bool Lock::update(bool nowLocked, platform::foundation::Date at) {
    // An empty `locked` means nothing was observed before, so the first call returns true even
    // when it records "not locked".
    if (!locked) {
        locked = nowLocked;
        return true;
    }
    if (*locked == nowLocked) {
        return false;
    }
    if (nowLocked) {
        lockedAt = at;
    } else {
        unlockedAt = at;
    }
    locked = nowLocked;
    return true;
}

namespace {

Json wholeSeconds(const std::optional<platform::foundation::Date>& date) {
    if (!date) {
        return nullptr;
    }
    double seconds = std::trunc(date->timeIntervalSince1970());
    // Lock times come from the clock; a date no whole number of seconds can hold reads as absent.
    if (!(std::fabs(seconds) < 9.2e18)) {
        return nullptr;
    }
    return static_cast<std::int64_t>(seconds);
}

} // namespace

Json Lock::dictionary() const {
    Json out = Json::object();
    out["lockedAt"] = wholeSeconds(lockedAt);
    out["unlockedAt"] = wholeSeconds(unlockedAt);
    return out;
}

double quantizedCoverage(double raw, std::optional<double> previous) {
    double c = (std::isfinite(raw) && raw >= 0) ? std::min(raw, 1.0) : 0.0;
    double r = std::round(c * 100) / 100;
    if (!previous) {
        return r;
    }
    // The step is measured from the unrounded value: with 0.50 reported, 0.516 rounds to 0.52 but
    // differs by only 0.016, so 0.50 stays.
    if (std::fabs(c - *previous) >= coverageStep) {
        return r;
    }
    // Without this, a reported 0.01 would never drop to 0, as the difference is under the step.
    if ((c == 0 || c == 1) && r != *previous) {
        return r;
    }
    return *previous;
}

} // namespace marivolt::SceneHostInputs
