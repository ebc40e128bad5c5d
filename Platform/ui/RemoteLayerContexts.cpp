#include "Platform/ui/RemoteLayerContexts.hpp"

namespace platform::ui {

RemoteLayerContexts& RemoteLayerContexts::shared() {
    static RemoteLayerContexts contexts;
    return contexts;
}

bool RemoteLayerContexts::add(std::uint32_t context, int surfaceFd) {
    if (context == 0 || surfaces_.count(context)) {
        return false;
    }
    try {
        surfaces_[context] = std::make_shared<graphics::SharedSurfaceReader>(surfaceFd);
    } catch (const graphics::SharedSurfaceError&) {
        return false;
    }
    return true;
}

void RemoteLayerContexts::remove(std::uint32_t context) {
    surfaces_.erase(context);
}

std::shared_ptr<graphics::SharedSurfaceReader> RemoteLayerContexts::surface(std::uint32_t context) const {
    auto found = surfaces_.find(context);
    return found == surfaces_.end() ? nullptr : found->second;
}

} // namespace platform::ui
