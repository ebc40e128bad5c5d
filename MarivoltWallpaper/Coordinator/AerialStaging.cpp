#include "MarivoltWallpaper/Coordinator/AerialStaging.hpp"

namespace marivolt::wallpaper {

std::string_view toString(AerialReconcileReason reason) {
    switch (reason) {
    case AerialReconcileReason::playerStateChanged:
        return "playerStateChanged";
    case AerialReconcileReason::fileChanged:
        return "fileChanged";
    case AerialReconcileReason::settingsChanged:
        return "settingsChanged";
    }
    return "playerStateChanged";
}

bool AerialRequestTicket::isCurrent() const {
    return generation && generation->newest() == value;
}

std::shared_ptr<AerialRequestGeneration> AerialRequestGeneration::make() {
    return std::shared_ptr<AerialRequestGeneration>(new AerialRequestGeneration());
}

AerialRequestTicket AerialRequestGeneration::issue() {
    std::lock_guard lock(mutex_);
    ++value_;
    return AerialRequestTicket{shared_from_this(), value_};
}

std::uint64_t AerialRequestGeneration::newest() const {
    std::lock_guard lock(mutex_);
    return value_;
}

AerialRequestSupersededError::AerialRequestSupersededError(std::uint64_t ticket)
    : std::runtime_error("Wallpaper request " + std::to_string(ticket) +
                         " was superseded by a newer request"),
      ticket(ticket) {}

} // namespace marivolt::wallpaper
