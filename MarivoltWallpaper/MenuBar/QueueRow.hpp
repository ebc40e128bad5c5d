#pragma once

// One row of the panel's queue list: the wallpaper's artwork (56 x 35 pt, 140 pixels, rounded 7
// pt), its title on one line and its kind ("Video", or "Interactive" for every other kind), the
// whole row one button of the panel's style (rounded 10 pt, hover fill).

#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>

namespace marivolt::wallpaper {

class MenuBarArtwork;

struct QueueRow : platform::declarative::View<QueueRow> {
    QueueRow(MenuBarPanelModel::QueueEntry entry, std::function<void()> action,
             std::shared_ptr<MenuBarArtwork> artwork = nullptr)
        : entry(std::move(entry)), action(std::move(action)), artwork(std::move(artwork)) {}

    MenuBarPanelModel::QueueEntry entry;
    std::function<void()> action;
    std::shared_ptr<MenuBarArtwork> artwork; // the shared store when null

    // "Video" for a video, "Interactive" for every other kind.
    static std::string kindText(const MarivoltType& type);

    platform::declarative::AnyView body() const;
    bool operator==(const QueueRow& other) const { return entry == other.entry && artwork == other.artwork; }
};

} // namespace marivolt::wallpaper
