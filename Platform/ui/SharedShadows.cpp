#include "Platform/ui/SharedShadows.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"

namespace platform::ui::detail {

namespace {

bool same(const SharedShadow& entry, const QImage& alpha, double sigma, QRgb color) {
    return entry.sigma == sigma && entry.color == color && entry.alpha.size() == alpha.size() && entry.alpha == alpha;
}

/// MARIVOLT_SHADOWS_ONE_LIST=1: the last eight shapes cast, found or not, as before (to measure
/// what keeping the shapes found again saves).
bool oneList() {
    static const bool on = foundation::environmentSwitch("MARIVOLT_SHADOWS_ONE_LIST");
    return on;
}

} // namespace

const SharedShadow* SharedShadows::find(const QImage& alpha, double sigma, QRgb color) {
    for (auto it = shared_.begin(); it != shared_.end(); ++it) {
        if (same(*it, alpha, sigma, color)) {
            shared_.splice(shared_.begin(), shared_, it);
            return &shared_.front();
        }
    }
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
        if (same(*it, alpha, sigma, color)) {
            if (oneList()) {
                recent_.splice(recent_.begin(), recent_, it);
                return &recent_.front();
            }
            // Found again: among the shared ones (a splice keeps the entry where it is in memory).
            shared_.splice(shared_.begin(), recent_, it);
            if (shared_.size() > sharedCapacity) {
                recent_.splice(recent_.begin(), shared_, std::prev(shared_.end()));
                if (recent_.size() > recentCapacity) {
                    recent_.pop_back();
                }
            }
            return &shared_.front();
        }
    }
    return nullptr;
}

void SharedShadows::add(SharedShadow shadow) {
    recent_.push_front(std::move(shadow));
    if (recent_.size() > recentCapacity) {
        recent_.pop_back();
    }
}

SharedShadows& sharedShadows() {
    thread_local SharedShadows shadows; // each drawing thread its own, as the shared clip outlines
    return shadows;
}

} // namespace platform::ui::detail
