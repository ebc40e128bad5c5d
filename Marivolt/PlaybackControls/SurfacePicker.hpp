#pragma once

// The HUD bar's strip of playing surfaces: one tab when a single surface plays live wallpaper,
// one chip per surface when several do, nothing when none does. A chip shows a small thumbnail
// with badges ("pause.fill" when none of its slots is animated, "lock.fill" for a Lock Screen) and,
// when there is room or it is in use, the surface's name and the wallpaper's title; resting the
// pointer on it (180 ms) or clicking it opens its controls card in the shared surface panel,
// which closes 250 ms after the pointer left both the chip and the panel.
//
// The views only read: the picker keeps copies of the manager's configuration, selection and
// connected displays as view state, replaced only when a published value differs, and the stored
// wallpaper path; what plays changes only through the controls card.

#include "Marivolt/PlaybackControls/PlaybackMirror.hpp"
#include "Marivolt/PlaybackControls/PlaybackModel.hpp"
#include "Marivolt/PlaybackControls/SurfacePanel.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

struct SurfaceTab : platform::declarative::View<SurfaceTab> {
    static constexpr double maxWidth = 260;

    SurfaceID surface;
    PlayerConfiguration configuration;
    bool isSelected = false;
    platform::declarative::ObservedObject<PlaybackSpeedPreferences> speedPreferences;

    SurfaceTab(SurfaceID s, PlayerConfiguration c, bool selected,
               std::shared_ptr<PlaybackSpeedPreferences> speeds)
        : surface(std::move(s)), configuration(std::move(c)), isSelected(selected),
          speedPreferences(std::move(speeds)) {}

    // The source playlist's name while it exists, else the current item's title, else "Not Playing".
    std::string subtitle(const std::optional<PlayerQueue>& queue) const;
    // The speed of a desktop's current item when it is not the normal speed, with its help text.
    std::optional<platform::declarative::AnyView> speedLabel(const std::optional<PlaylistItem>& item) const;

    platform::declarative::AnyView body() const;
};

struct SurfaceChip : platform::declarative::View<SurfaceChip> {
    static constexpr std::chrono::milliseconds showDelay{180};
    static constexpr std::chrono::milliseconds hideDelay{250};

    // The pending change of `showsControls` (at most one a chip).
    class HoverTask final : public platform::reactive::ObservableObject {
    public:
        platform::core::WorkHandle pending;
        // Counts cancellations: a change whose timer had fired before it was cancelled sees a
        // newer generation when it runs, and does nothing.
        std::uint64_t generation = 0;
        void cancel() {
            pending.cancel();
            ++generation;
        }
        ~HoverTask() { pending.cancel(); }
    };

    SurfaceID surface;
    PlayerConfiguration configuration;
    bool showsName = true;
    platform::declarative::State<bool> isHovered{false, "isHovered"};
    platform::declarative::State<bool> showsControls{false, "showsControls"};
    platform::declarative::State<bool> isOverControls{false, "isOverControls"};
    platform::declarative::StateObject<HoverTask> hoverTask{[] { return std::make_shared<HoverTask>(); }};
    platform::declarative::StateObject<SurfaceAnchor::Box> anchor{
        [] { return std::make_shared<SurfaceAnchor::Box>(); }};

    SurfaceChip(SurfaceID s, PlayerConfiguration c, bool names)
        : surface(std::move(s)), configuration(std::move(c)), showsName(names) {}

    bool isExpanded() const { return showsName || isHovered.get() || showsControls.get(); }
    // None of the slots the surface drives shows live wallpaper (or it drives none).
    static bool isStill(const PlayerConfiguration& configuration, const SurfaceID& surface,
                        const std::vector<platform::foundation::UUID>& displays);

    platform::declarative::AnyView body() const;
};

struct SurfacePicker : platform::declarative::View<SurfacePicker> {
    using UUID = platform::foundation::UUID;

    platform::declarative::State<PlayerConfiguration> configuration;
    platform::declarative::State<std::optional<SurfaceID>> selected{std::nullopt, "selected"};
    platform::declarative::State<std::vector<UUID>> displays;
    platform::declarative::State<ActiveWallpaperPath> activeWallpaperPath;
    platform::declarative::StateObject<PlaybackSubscriptions> subscriptions{
        [] { return std::make_shared<PlaybackSubscriptions>(); }};

    SurfacePicker();

    // The surfaces shown, in order: the playing ones on the picker's displays, the Lock Screen
    // kinds only while lock screens are allowed.
    std::vector<SurfaceID> surfaces() const;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
