#include "Platform/ui/SharedShadows.hpp"

namespace platform::ui::detail {

const SharedShadow* SharedShadows::find(const QImage& alpha, double sigma, QRgb color) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->sigma == sigma && it->color == color && it->alpha.size() == alpha.size() &&
            it->alpha == alpha) {
            entries_.splice(entries_.begin(), entries_, it);
            return &entries_.front();
        }
    }
    return nullptr;
}

void SharedShadows::add(SharedShadow shadow) {
    entries_.push_front(std::move(shadow));
    if (entries_.size() > capacity) {
        entries_.pop_back();
    }
}

SharedShadows& sharedShadows() {
    thread_local SharedShadows shadows; // each drawing thread its own, as the shared clip outlines
    return shadows;
}

} // namespace platform::ui::detail
