/*
 * Keeps one process-wide text lookup behind a mutex; until one is installed, each key is returned
 * as its own text.
 */
#include "Marivolt/Model/ModelStrings.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <mutex>

namespace marivolt {

namespace {
std::mutex& localizerMutex() {
    static std::mutex mutex;
    return mutex;
}
ModelLocalizer& currentLocalizer() {
    static ModelLocalizer localizer; // guarded by localizerMutex()
    return localizer;
}
} // namespace

std::string localizedModelString(const std::string& key) {
    ModelLocalizer localizer;
    {
        // The lookup is copied under the lock and called after its release, so a lookup that
        // itself asks for a model text does not deadlock.
        std::lock_guard lock(localizerMutex());
        localizer = currentLocalizer();
    }
    return localizer ? localizer(key) : key;
}

void setModelLocalizer(ModelLocalizer localizer) {
    std::lock_guard lock(localizerMutex());
    currentLocalizer() = std::move(localizer);
}

void installBundleLocalizer(const pelwarn::Bundle& bundle) {
    setModelLocalizer([bundle](const std::string& key) { return bundle.localizedString(key); });
}

} // namespace marivolt
