#pragma once

// The background-item approval card: what the privileged helper needs, an animated imitation of
// switching its Login Items row on, a button that opens that settings pane, and the confirmation
// once it is on. The card is a function of its phase, which its host passes in; it queries and
// stores nothing. Main thread only.

#include "Marivolt/Settings/LoginItemArtworks.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace marivolt {

struct DaemonOnboardingPhase {
    enum class Kind { needsInstall = 0, awaitingApproval = 1, completed = 2 };
    Kind kind = Kind::awaitingApproval;
    // Why the last installation failed (needsInstall only); presence, not emptiness, shows it.
    std::optional<std::string> errorMessage;

    static DaemonOnboardingPhase needsInstall(std::optional<std::string> message = std::nullopt) {
        return {Kind::needsInstall, std::move(message)};
    }
    static DaemonOnboardingPhase awaitingApproval() { return {Kind::awaitingApproval, std::nullopt}; }
    static DaemonOnboardingPhase completed() { return {Kind::completed, std::nullopt}; }

    bool operator==(const DaemonOnboardingPhase& other) const {
        return kind == other.kind && (kind != Kind::needsInstall || errorMessage == other.errorMessage);
    }
    // The case index, then for needsInstall a presence flag and the message when present.
    std::size_t hash() const;
    // The phase as an identity (so a new phase replaces the views keyed on it).
    std::string identity() const;
};

struct HorizontalDaemonOnboardingView : platform::declarative::View<HorizontalDaemonOnboardingView> {
    static constexpr double contentWidth = 357, contentHeight = 272;
    static constexpr double textBlockHeight = 80;

    // Kept for a host that reports the helper's connection; the card reads neither it nor
    // `onComplete` (no phase, button or timer of the card calls it).
    platform::declarative::State<bool> daemonConnected{false, "daemonConnected"};
    DaemonOnboardingPhase phase;
    std::function<void()> onComplete;
    // What "Open Settings" does: the settings application at Login Items unless a test says.
    std::function<void()> openLoginItems;
    // The clock of the artworks' timers (the process's when none).
    platform::core::Clock* clock = nullptr;

    HorizontalDaemonOnboardingView(DaemonOnboardingPhase phase, std::function<void()> onComplete,
                                   std::function<void()> openLoginItems = {},
                                   platform::core::Clock* clock = nullptr);
    platform::declarative::AnyView body() const;
};

} // namespace marivolt

template <> struct std::hash<marivolt::DaemonOnboardingPhase> {
    std::size_t operator()(const marivolt::DaemonOnboardingPhase& phase) const { return phase.hash(); }
};
