#pragma once

// Holds a host's one coordinator for as long as the host keeps its place. The store publishes
// nothing itself, so the host is not evaluated again when the coordinator publishes: only the
// promoted layer observes the coordinator.

#include "MarivoltUI/Promotion/CardPromotionCoordinator.hpp"

#include <memory>

namespace marivolt {

template <class Payload> class CardPromotionCoordinatorStore : public platform::reactive::ObservableObject {
public:
    explicit CardPromotionCoordinatorStore(
        platform::core::Clock& clock = platform::core::defaultClock(),
        CardPromotionDiagnostics& diagnostics = CardPromotionDiagnostics::shared())
        : coordinator(std::make_shared<CardPromotionCoordinator<Payload>>(clock, diagnostics)) {}

    const std::shared_ptr<CardPromotionCoordinator<Payload>> coordinator;
};

} // namespace marivolt
