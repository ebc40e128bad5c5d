// The hand-over to the extension path: players that stood down keep their desktop windows (and
// keep playing) until the system's wallpaper service has shown the extension's frames on every one
// of their displays for handOverSteady without a gap, so the desktop never shows nothing in
// between, not even when the service restarts just after it first showed them; after
// handOverLimit they go anyway.

#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"

namespace marivolt::wallpaper {

using platform::core::Task;

void PlayerCoordinator::handOver(Players stoodDown) {
    if (!env_.extensionShowsOn) {
        for (const auto& [id, player] : stoodDown) {
            player->destroy();
        }
        return;
    }
    for (auto& [id, player] : stoodDown) {
        if (auto kept = handingOver_.find(id); kept != handingOver_.end() && kept->second != player) {
            kept->second->destroy();
        }
        handingOver_[id] = std::move(player);
    }
    if (handingOver_.empty()) {
        return;
    }
    if (!handOverSince_) {
        handOverSince_ = clock().now();
    }
    handOverTask_.cancel();
    handOverTask_ = spawnAfter(std::chrono::milliseconds(0),
                               [](PlayerCoordinator& self) { return self.checkHandOver(); });
}

Task<void> PlayerCoordinator::checkHandOver() {
    if (handingOver_.empty()) {
        co_return;
    }
    std::vector<UUID> displays;
    for (const auto& [id, player] : handingOver_) {
        displays.push_back(id);
    }
    const auto now = clock().now();
    if (env_.extensionShowsOn(displays)) {
        if (!handOverShownSince_) {
            handOverShownSince_ = now;
        }
        if (now - *handOverShownSince_ >= handOverSteady) {
            info("The wallpaper extension shows on every display; the helper's windows close");
            finishHandOver();
            co_return;
        }
    } else {
        handOverShownSince_.reset();
    }
    if (handOverSince_ && now - *handOverSince_ >= handOverLimit) {
        log(LogLevel::warning,
            "The wallpaper extension does not show on every display after " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(handOverLimit).count()) +
                " seconds; the helper's windows close anyway");
        finishHandOver();
        co_return;
    }
    handOverTask_ = spawnAfter(handOverPoll, [](PlayerCoordinator& self) { return self.checkHandOver(); });
}

void PlayerCoordinator::finishHandOver() {
    handOverTask_.cancel();
    handOverSince_.reset();
    handOverShownSince_.reset();
    auto players = std::move(handingOver_);
    handingOver_.clear();
    for (const auto& [id, player] : players) {
        player->destroy();
    }
}

} // namespace marivolt::wallpaper
