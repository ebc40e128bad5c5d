/*
 * Turns a reconcile reason into its enumerator's name as text.
 */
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
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "playerStateChanged";
}

} // namespace marivolt::wallpaper
