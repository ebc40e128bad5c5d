/*
 * Limits how often one selection may be re-applied. observeRequest wipes all fields when the
 * identifier changes, so no count or pause carries over to another request. recordReassert then
 * counts per signature, and pauseInForce reports a pause to that signature alone. Times come from
 * the caller, so nothing here reads a clock.
 */
#include "MarivoltKit/Aerials/AerialSelectionGuard.hpp"

#include <algorithm>

namespace marivolt {

using platform::foundation::Date;

bool AerialSelectionGuard::observeRequest(const std::optional<platform::foundation::UUID>& identifier) {
    // The flag tells "no call yet" from a request without an identifier: a first call with none
    // still resets and returns true.
    if (hasObservedRequest && recoveryRequestID == identifier)
        return false;
    *this = AerialSelectionGuard{};
    hasObservedRequest = true;
    recoveryRequestID = identifier;
    return true;
}

void AerialSelectionGuard::recordReassert(const std::string& signature, Date at) {
    if (!restartSignature || *restartSignature != signature) {
        // The first re-apply of a new signature only starts its count.
        restartSignature = signature;
        reasserts.clear();
        pausedUntil.reset();
        return;
    }
    if (pausedUntil && at.timeIntervalSince(*pausedUntil) >= 0) {
        pausedUntil.reset();
        reasserts.clear();
    }
    std::erase_if(reasserts, [&](Date d) { return at.timeIntervalSince(d) >= reassertWindowSeconds; });
    // Taken before this call is added: eight younger ones make it the ninth counted, the tenth
    // call in all for the signature.
    const std::size_t younger = reasserts.size();
    reasserts.push_back(at);
    if (younger >= static_cast<std::size_t>(pauseAfterReasserts - 1)) {
        pausedUntil = Date(at.timeIntervalSinceReferenceDate() + pauseSeconds);
        reasserts.clear();
    }
}

std::optional<Date> AerialSelectionGuard::pauseInForce(const std::string& signature, Date at) const {
    if (restartSignature && *restartSignature == signature && pausedUntil &&
        at.timeIntervalSince(*pausedUntil) < 0)
        return pausedUntil;
    return std::nullopt;
}

bool AerialSelectionGuard::shouldYield(bool hasBaseline, bool storeGainedForeignChoice,
                                       bool systemSettingsRunning,
                                       const std::optional<Date>& lastWallpaperWriteDate, Date now) {
    if (!hasBaseline || !storeGainedForeignChoice || !systemSettingsRunning)
        return false;
    // No recorded write counts as old enough.
    return !lastWallpaperWriteDate || now.timeIntervalSince(*lastWallpaperWriteDate) >= recentWriteSeconds;
}

} // namespace marivolt
