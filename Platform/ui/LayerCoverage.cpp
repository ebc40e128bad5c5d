#include "Platform/ui/LayerCoverage.hpp"

#include "Platform/ui/Layer.hpp"

namespace platform::ui {

bool coversPlainly(const Layer& layer, const graphics::Rect& area, core::Clock::TimePoint now) {
    if (layer.isHidden() || layer.mask() || layer.clipPath() || layer.blendMode() != BlendMode::normal ||
        !layer.filters().isIdentity() || layer.backdrop() || layer.edgeExtension() > 0 ||
        !layer.transform3D().isIdentity() || layer.frame() != area) {
        return false;
    }
    auto state = layer.presentation(now);
    bool shadow = state.shadowOpacity > 0 && layer.shadowColor().alpha > 0;
    return state.opacity >= 1 && state.transform.isIdentity() && state.cornerRadius <= 0 && !shadow &&
           !(state.borderWidth > 0 && state.borderColor.alpha > 0);
}

Layer* topSublayer(const Layer& layer, core::Clock::TimePoint now) {
    const auto& sublayers = layer.sublayers();
    for (auto it = sublayers.rbegin(); it != sublayers.rend(); ++it) {
        if (!(*it)->isHidden() && (*it)->presentation(now).opacity > 0) {
            return it->get();
        }
    }
    return nullptr;
}

} // namespace platform::ui
