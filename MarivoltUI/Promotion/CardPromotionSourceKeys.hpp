#pragma once

// How promotion sources and their host talk: each source publishes its identifier and the anchor
// of its bounds (and, in the payload form, its payload) upwards through a preference; the host
// writes back down, through the environment, which sources are hidden (their promoted copy is on
// screen) and which keep publishing while their container scrolls; a frame source tells its own
// visuals whether it is promoted.
//
// The preference lists only ever append, in tree order, so one identifier may occur more than
// once; readers take the last entry. With diagnostics on, every reduction is recorded.

#include "MarivoltUI/Promotion/CardPromotionSignatures.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <concepts>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

class CardPromotionDiagnostics;

struct CardPromotionFrameSource {
    CardPromotionID id;
    platform::declarative::Anchor<platform::graphics::Rect> anchor;
    bool operator==(const CardPromotionFrameSource&) const = default;
};

// Equal with the same identifier and anchor, and the same payload where payloads compare.
template <class Payload> struct CardPromotionPayloadSource {
    CardPromotionID id;
    platform::declarative::Anchor<platform::graphics::Rect> anchor;
    Payload payload;
    bool operator==(const CardPromotionPayloadSource& other) const {
        if (!(id == other.id) || !(anchor == other.anchor))
            return false;
        if constexpr (std::equality_comparable<Payload>)
            return payload == other.payload;
        return true;
    }
};

// Records one reduction of kind "frame" or "payload" in `diagnostics` (the process's recorder by
// default) when it is on: `entries` appended to reach `total`, while any card container scrolls.
// The scroll state's lock is taken and released before the recorder's.
void recordCardPromotionPreferenceReduction(const char* kind, std::size_t entries, std::size_t total);
void recordCardPromotionPreferenceReduction(CardPromotionDiagnostics& diagnostics, const char* kind,
                                            std::size_t entries, std::size_t total);

struct CardPromotionFramePreferenceKey {
    using Value = std::vector<CardPromotionFrameSource>;
    static Value defaultValue() { return {}; }
    template <class Next> static void reduce(Value& value, Next next) {
        const auto& more = next();
        if (more.empty())
            return; // a silent source (its container scrolls): nothing combined, nothing recorded
        value.insert(value.end(), more.begin(), more.end());
        recordCardPromotionPreferenceReduction("frame", more.size(), value.size());
    }
};

template <class Payload> struct CardPromotionPayloadPreferenceKey {
    using Value = std::vector<CardPromotionPayloadSource<Payload>>;
    static Value defaultValue() { return {}; }
    template <class Next> static void reduce(Value& value, Next next) {
        const auto& more = next();
        if (more.empty())
            return; // a silent source (its container scrolls): nothing combined, nothing recorded
        value.insert(value.end(), more.begin(), more.end());
        recordCardPromotionPreferenceReduction("payload", more.size(), value.size());
    }
};

// Identifiers of the sources whose promoted copy the host draws; they show at opacity 0.
struct CardPromotionHiddenSourceIDsKey {
    using Value = std::set<CardPromotionID>;
    static Value defaultValue() { return {}; }
};
// Identifiers of the sources that keep publishing while their container scrolls.
struct CardPromotionScrollPreferenceSourceIDsKey {
    using Value = std::set<CardPromotionID>;
    static Value defaultValue() { return {}; }
};
// Whether the frame source around this view is promoted.
struct CardPromotionSourceIsPromotedKey {
    using Value = bool;
    static bool defaultValue() { return false; }
};

std::set<CardPromotionID>
cardPromotionHiddenSourceIDs(const platform::declarative::EnvironmentValues& environment);
void setCardPromotionHiddenSourceIDs(platform::declarative::EnvironmentValues& environment,
                                     std::set<CardPromotionID> ids);
std::set<CardPromotionID>
cardPromotionScrollPreferenceSourceIDs(const platform::declarative::EnvironmentValues& environment);
void setCardPromotionScrollPreferenceSourceIDs(platform::declarative::EnvironmentValues& environment,
                                               std::set<CardPromotionID> ids);
bool cardPromotionSourceIsPromoted(const platform::declarative::EnvironmentValues& environment);
void setCardPromotionSourceIsPromoted(platform::declarative::EnvironmentValues& environment, bool promoted);

} // namespace marivolt
