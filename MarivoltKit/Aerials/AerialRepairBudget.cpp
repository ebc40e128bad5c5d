#include "MarivoltKit/Aerials/AerialRepairBudget.hpp"

namespace marivolt {

bool AerialRepairBudget::consume(const std::string& newSignature,
                                 const std::optional<platform::foundation::UUID>& newRecoveryRequestID) {
    if (!(signature && *signature == newSignature && recoveryRequestID == newRecoveryRequestID))
        attemptCount = 0;
    signature = newSignature;
    recoveryRequestID = newRecoveryRequestID;
    if (attemptCount < maximumAttempts) {
        ++attemptCount;
        return true;
    }
    attemptCount = maximumAttempts;
    return false;
}

void AerialRepairBudget::refund() {
    if (attemptCount > 0)
        --attemptCount;
}

bool AerialRequestTicket::isCurrent() const {
    return generation && generation->current() == value;
}

std::shared_ptr<AerialRequestGeneration> AerialRequestGeneration::make() {
    return std::shared_ptr<AerialRequestGeneration>(new AerialRequestGeneration());
}

AerialRequestTicket AerialRequestGeneration::next() {
    std::uint64_t value = 0;
    {
        std::lock_guard lock(mutex_);
        value = ++current_;
    }
    return AerialRequestTicket{shared_from_this(), value};
}

std::uint64_t AerialRequestGeneration::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

AerialRequestSupersededError::AerialRequestSupersededError(std::uint64_t ticket)
    : std::runtime_error("Wallpaper request " + std::to_string(ticket) +
                         " was superseded by a newer request"),
      ticket(ticket) {}

} // namespace marivolt
