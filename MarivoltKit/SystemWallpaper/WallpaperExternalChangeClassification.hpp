#pragma once

#include <string>

namespace marivolt {

// The verdict on a store that no longer shows what the aerial staging wrote: the system rewrote it,
// the user chose something else, or it shows what is wanted. Equal when the case and the reason are.
class WallpaperExternalChangeClassification {
public:
    enum class Kind { likelySystemRewrite, likelyUserIntent, expectedState };

    static WallpaperExternalChangeClassification likelySystemRewrite(std::string reason) {
        return {Kind::likelySystemRewrite, std::move(reason)};
    }
    static WallpaperExternalChangeClassification likelyUserIntent(std::string reason) {
        return {Kind::likelyUserIntent, std::move(reason)};
    }
    static WallpaperExternalChangeClassification expectedState() { return {Kind::expectedState, {}}; }

    Kind kind() const { return kind_; }
    // Empty for expectedState.
    const std::string& reason() const { return reason_; }
    // "likelySystemRewrite(<reason>)", "likelyUserIntent(<reason>)" or "expectedState".
    std::string description() const;

    bool operator==(const WallpaperExternalChangeClassification&) const = default;

private:
    WallpaperExternalChangeClassification(Kind kind, std::string reason)
        : kind_(kind), reason_(std::move(reason)) {}
    Kind kind_;
    std::string reason_;
};

} // namespace marivolt
