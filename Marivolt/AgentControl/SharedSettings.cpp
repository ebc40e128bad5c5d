#include "Marivolt/AgentControl/SharedSettings.hpp"

namespace marivolt {

SharedSettings::SharedSettings(UserDefaults suite) : suite_(std::move(suite)) {}

SharedSettings& SharedSettings::shared() {
    // Never destroyed: the keys serve until the process ends, static teardown included.
    static auto* settings = new SharedSettings(suite());
    return *settings;
}

} // namespace marivolt
