#include "MarivoltKit/Aerials/AerialReconciliation.hpp"

namespace marivolt {

std::string_view toString(AerialSystemMode mode) {
    return mode == AerialSystemMode::legacy ? "legacy" : "modern";
}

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

std::optional<AerialReconcileReason> reconcileReasonFromRawValue(std::string_view raw) {
    for (auto reason : {AerialReconcileReason::playerStateChanged, AerialReconcileReason::fileChanged,
                        AerialReconcileReason::settingsChanged}) {
        if (toString(reason) == raw) {
            return reason;
        }
    }
    return std::nullopt;
}

} // namespace marivolt
