/*
 * Turns playback state and player configuration into plain values without touching any user
 * interface. One path builds the menu's rows in display order; the other resolves each player of
 * an arrangement to the queue it draws from and takes that queue's current item. Nothing is kept
 * between calls, so the results depend on the arguments alone.
 */
#include "MarivoltWallpaper/Agent/StatusMenuModel.hpp"

#include <set>

namespace marivolt::wallpaper {

namespace {

// Fields not passed keep the struct's defaults: unchecked, no key equivalent and the plain role.
// Callers set those afterwards where needed.
StatusMenuRow row(StatusMenuRow::Kind kind, std::string title, StatusMenuAction action, bool enabled) {
    StatusMenuRow made;
    made.kind = kind;
    made.title = std::move(title);
    made.action = action;
    made.enabled = enabled;
    return made;
}

StatusMenuRow header(std::string title) {
    return row(StatusMenuRow::Kind::sectionHeader, std::move(title), StatusMenuAction::none, false);
}

StatusMenuRow separator() {
    return row(StatusMenuRow::Kind::separator, {}, StatusMenuAction::none, false);
}

StatusMenuRow command(std::string title, StatusMenuAction action) {
    return row(StatusMenuRow::Kind::command, std::move(title), action, true);
}

// An informing row is a disabled command without an action, which is how the status item knows to
// give it no handler.
StatusMenuRow info(std::string title, StatusMenuRow::Role role = StatusMenuRow::Role::plain) {
    auto made = row(StatusMenuRow::Kind::command, std::move(title), StatusMenuAction::none, false);
    made.role = role;
    return made;
}

std::optional<PlaylistItem> current(const PlayerQueue* queue) {
    // The size is cast to a signed type so that the comparison with the index stays signed. With
    // three items, indexes 0 to 2 give an item, while -1 and 3 give none, as does any index into
    // an empty queue.
    if (!queue || queue->index < 0 || queue->index >= static_cast<std::int64_t>(queue->items.size()))
        return std::nullopt;
    return queue->items[static_cast<std::size_t>(queue->index)];
}

} // namespace

// A stopped player gives 12 rows. Playing with a pause reason gives 14, adding the stop command
// and the reason, which moves the performance rows down by two.
std::vector<StatusMenuRow> statusMenuRows(const StatusMenuState& state) {
    std::vector<StatusMenuRow> rows;
    rows.push_back(header("Wallpaper"));
    switch (state.playbackState) {
    case PlaybackState::playing:
        rows.push_back(command("Pause Wallpaper", StatusMenuAction::togglePlayback));
        break;
    case PlaybackState::paused:
        rows.push_back(command("Resume Wallpaper", StatusMenuAction::togglePlayback));
        break;
    case PlaybackState::stopped:
        rows.push_back(command("Start Wallpaper", StatusMenuAction::togglePlayback));
        break;
    }
    if (state.playbackState != PlaybackState::stopped)
        rows.push_back(command("Stop Wallpaper", StatusMenuAction::stopPlayback));
    if (state.playbackState == PlaybackState::playing && state.pauseReason) {
        // Appended rather than concatenated: g++ 12 warns falsely about operator+ here.
        std::string title("Desktop paused: ");
        title.append(*state.pauseReason);
        rows.push_back(info(std::move(title)));
    }
    rows.push_back(separator());
    rows.push_back(header("Performance"));
    // The dashes are placeholders; the role marks the row for later retitling.
    rows.push_back(info("CPU: --", StatusMenuRow::Role::cpu));
    rows.push_back(info("Memory: --", StatusMenuRow::Role::memory));
    rows.push_back(separator());
    rows.push_back(command("Open Marivolt...", StatusMenuAction::openMarivolt));
    rows.push_back(separator());
    auto login = command("Run at Login", StatusMenuAction::toggleRunAtLogin);
    login.checked = state.runAtLogin;
    rows.push_back(login);
    rows.push_back(separator());
    auto quit = command("Quit Marivolt Wallpaper", StatusMenuAction::quit);
    quit.keyEquivalent.push_back('q'); // not "= \"q\"": g++ 12 warns falsely there
    rows.push_back(quit);
    return rows;
}

std::vector<PlaylistItem> wallpapersShown(const PlayerArrangement& arrangement,
                                          const PlayerConfiguration& configuration) {
    std::vector<PlaylistItem> shown;
    // Adds at most one wallpaper for a display. Exclusion comes first and so applies in mirrored
    // mode too, but it can only be tested when a display is given.
    auto forDisplay = [&](const std::optional<platform::foundation::UUID>& display) {
        if (display && configuration.isExcluded(*display))
            return;
        // Without a display there is no individual queue to look up, so only mirrored mode can add
        // something here.
        if (configuration.mode == DisplayMode::mirrored || !display) {
            if (configuration.mode == DisplayMode::mirrored) {
                if (auto item = current(&configuration.mirrored))
                    shown.push_back(*item);
            }
            return;
        }
        auto source = *display;
        // Remembers the displays already followed, so links that form a ring end the walk. If A
        // links to B and B back to A, the walk from A stops at B and uses B's queue; a chain from
        // A over B to C uses C's.
        std::set<platform::foundation::UUID> visited{source};
        for (;;) {
            auto next = configuration.surfaces.desktopSameAs.find(source);
            if (next == configuration.surfaces.desktopSameAs.end() || !visited.insert(next->second).second)
                break;
            source = next->second;
        }
        auto queue = configuration.individual.find(source);
        // A source without a queue passes null, which adds nothing.
        if (auto item = current(queue == configuration.individual.end() ? nullptr : &queue->second))
            shown.push_back(*item);
    };
    if (const auto* mirrored = arrangement.mirroredItem()) {
        (void)mirrored;
        // A mirrored arrangement has one player for all displays, so it is resolved once and
        // without a display.
        forDisplay(std::nullopt);
    } else if (const auto* items = arrangement.individualItems()) {
        for (const auto& item : *items)
            forDisplay(item.screen && item.screen->uuid ? item.screen->uuid : std::optional(item.id));
    }
    return shown;
}

std::string statusSymbolName(PlaybackState state) {
    return state == PlaybackState::playing ? "drop.fill" : "drop";
}

} // namespace marivolt::wallpaper
