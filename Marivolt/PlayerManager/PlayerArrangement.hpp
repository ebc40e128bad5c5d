#pragma once

// Which players exist over the connected screens and what each shows: one mirrored player over
// every screen, or one player per display.

#include "Marivolt/Model/PlaylistItem.hpp"
#include "Platform/foundation/UUID.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace marivolt {

// One connected screen as the player manager sees it. The application and the agent make these
// from their window system's screens; tests make them by hand. Two screens are the same screen
// when they are the same object.
struct DisplayScreen {
    std::optional<platform::foundation::UUID> uuid; // the display's stable identifier, if any
    std::string localizedName;
    // The frame in global coordinates, origin at the bottom left, y growing upwards.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxY() const { return y + height; }
};
using ScreenRef = std::shared_ptr<const DisplayScreen>;

struct PlayerItemState {
    std::optional<PlaylistItem> currentItem;
    bool operator==(const PlayerItemState&) const = default;
};

struct PlayerItem {
    platform::foundation::UUID id;
    ScreenRef screen;
    PlayerItemState state;

    // id is the screen's display UUID, or a new random one for a screen without.
    PlayerItem(ScreenRef screen, PlayerItemState state);
    bool operator==(const PlayerItem& other) const {
        return id == other.id && screen == other.screen && state == other.state;
    }
};

struct MirroredPlayerItem {
    platform::foundation::UUID id; // new for every value made; not compared
    PlayerItemState state;
    std::vector<ScreenRef> screens;

    MirroredPlayerItem(PlayerItemState state, const std::vector<ScreenRef>& screens);
    bool operator==(const MirroredPlayerItem& other) const {
        return state == other.state && screens == other.screens;
    }
};

class PlayerArrangement {
public:
    static PlayerArrangement mirrored(MirroredPlayerItem item) { return PlayerArrangement(std::move(item)); }
    static PlayerArrangement individual(std::vector<PlayerItem> items) {
        return PlayerArrangement(std::move(items));
    }

    bool isMirrored() const { return std::holds_alternative<MirroredPlayerItem>(value_); }
    const MirroredPlayerItem* mirroredItem() const { return std::get_if<MirroredPlayerItem>(&value_); }
    const std::vector<PlayerItem>* individualItems() const {
        return std::get_if<std::vector<PlayerItem>>(&value_);
    }

    // One item per screen; for the mirrored player each carries its screen's UUID and the shared
    // state.
    std::vector<PlayerItem> playerItems() const;

    // "mirrored(<id>: <item or nil> on N screens)" or "individual([<display>: <item or nil>, ...])".
    std::string description() const;

    bool operator==(const PlayerArrangement&) const = default;

private:
    explicit PlayerArrangement(std::variant<MirroredPlayerItem, std::vector<PlayerItem>> value)
        : value_(std::move(value)) {}
    std::variant<MirroredPlayerItem, std::vector<PlayerItem>> value_;
};

// Each screen with a display UUID not seen earlier in the list, in the given order.
std::vector<ScreenRef> uniqueScreens(const std::vector<ScreenRef>& screens);

// Left edge first; equal left edges run from the top down.
bool screenOrderBefore(const DisplayScreen& a, const DisplayScreen& b);

// The names under which displays are shown: the localized name, told apart by " (left)" and
// " (right)" for two side-by-side displays of one name, or by numbers 1, 2, ... otherwise.
std::map<platform::foundation::UUID, std::string> displayNames(const std::vector<ScreenRef>& screens);

} // namespace marivolt
