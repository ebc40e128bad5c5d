#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <vector>

namespace marivolt {

// What a scene wallpaper reacts to, as an option set over a 64-bit raw value: interactive 1,
// sound 2, daylight 4, live information 8. Made from the interaction names a scene declares.
// Bits other than those four stay in the set but name nothing. (The symbols, titles and badge
// that show a set belong to the interface library.)
struct SceneCapabilities {
    static const SceneCapabilities interactive;
    static const SceneCapabilities sound;
    static const SceneCapabilities daylight;
    static const SceneCapabilities liveInfo;

    std::int64_t rawValue = 0;

    constexpr SceneCapabilities() = default;
    constexpr explicit SceneCapabilities(std::int64_t raw) : rawValue(raw) {}
    // The union of the members listed: {SceneCapabilities::interactive, SceneCapabilities::sound}.
    constexpr SceneCapabilities(std::initializer_list<SceneCapabilities> members) {
        for (auto member : members)
            rawValue |= member.rawValue;
    }

    // The union of what the names give, whatever their order or repetition: "cursor" and
    // "click" give interactive, "sound" sound, "time" daylight, "liveInfo" live information
    // (exact, case-sensitive); other names add nothing.
    static SceneCapabilities fromInteractions(const std::vector<std::string>& names);

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Every bit of `other` is in the set (the empty set is in every set).
    constexpr bool contains(SceneCapabilities other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }

    constexpr SceneCapabilities unionWith(SceneCapabilities other) const {
        return SceneCapabilities(rawValue | other.rawValue);
    }
    constexpr SceneCapabilities intersection(SceneCapabilities other) const {
        return SceneCapabilities(rawValue & other.rawValue);
    }
    constexpr SceneCapabilities subtracting(SceneCapabilities other) const {
        return SceneCapabilities(rawValue & ~other.rawValue);
    }
    constexpr SceneCapabilities symmetricDifference(SceneCapabilities other) const {
        return SceneCapabilities(rawValue ^ other.rawValue);
    }
    constexpr bool isDisjoint(SceneCapabilities other) const { return (rawValue & other.rawValue) == 0; }
    // In place; insert answers whether `member` was not wholly there before, remove what of it
    // was there.
    constexpr bool insert(SceneCapabilities member) {
        const bool added = !contains(member);
        rawValue |= member.rawValue;
        return added;
    }
    constexpr SceneCapabilities remove(SceneCapabilities member) {
        const SceneCapabilities removed = intersection(member);
        rawValue &= ~member.rawValue;
        return removed;
    }

    constexpr bool operator==(const SceneCapabilities&) const = default;
};

inline constexpr SceneCapabilities SceneCapabilities::interactive(std::int64_t{1});
inline constexpr SceneCapabilities SceneCapabilities::sound(std::int64_t{2});
inline constexpr SceneCapabilities SceneCapabilities::daylight(std::int64_t{4});
inline constexpr SceneCapabilities SceneCapabilities::liveInfo(std::int64_t{8});

constexpr SceneCapabilities operator|(SceneCapabilities a, SceneCapabilities b) {
    return a.unionWith(b);
}
constexpr SceneCapabilities operator&(SceneCapabilities a, SceneCapabilities b) {
    return a.intersection(b);
}

// "SceneCapabilities(rawValue: 9)", for test failures and logs.
std::ostream& operator<<(std::ostream& out, const SceneCapabilities& set);

} // namespace marivolt

// Hashing by the raw value.
template <> struct std::hash<marivolt::SceneCapabilities> {
    std::size_t operator()(const marivolt::SceneCapabilities& set) const noexcept {
        return std::hash<std::int64_t>{}(set.rawValue);
    }
};
