#pragma once

// The values that travel between the aerial manager and its callers: which of the system's two
// aerial homes an instance serves, why a reconciliation runs and what it did.

#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

/// `legacy`: the system-wide folder of the aerial-asset service; `modern`: the per-user catalog.
enum class AerialSystemMode { legacy, modern };
/// "legacy" or "modern".
std::string_view toString(AerialSystemMode mode);

/// Why a reconciliation runs; the raw values are the case names.
enum class AerialReconcileReason { playerStateChanged, fileChanged, settingsChanged };
std::string_view toString(AerialReconcileReason reason);
std::optional<AerialReconcileReason> reconcileReasonFromRawValue(std::string_view raw);

/// What a selection or reconciliation did; all false unless the operation says otherwise.
struct AerialReconciliationResult {
    bool assetsChanged = false;
    bool selectionChanged = false;
    bool repaired = false;
    bool pausedForUserIntent = false;
    std::string message;
    bool operator==(const AerialReconciliationResult&) const = default;
};

} // namespace marivolt
