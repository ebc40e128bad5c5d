/*
 * Stores bundle information as JSON text and provides the process-wide settings object over the
 * application group's suite. Encoding and decoding both delegate to JsonTextPreferenceCoding, so
 * the written and the read form have one definition and change together.
 */
#include "Marivolt/AgentControl/SharedSettings.hpp"

#include "Marivolt/Model/JsonTextPreferenceCoding.hpp"

namespace marivolt {

std::optional<platform::foundation::PropertyList>
PreferenceCoding<pelwarn::Bundle::Info>::encode(const pelwarn::Bundle::Info& value) {
    return JsonTextPreferenceCoding<pelwarn::Bundle::Info>::encode(value);
}

std::optional<pelwarn::Bundle::Info>
PreferenceCoding<pelwarn::Bundle::Info>::decode(const platform::foundation::PropertyList& stored) {
    return JsonTextPreferenceCoding<pelwarn::Bundle::Info>::decode(stored);
}

SharedSettings::SharedSettings(UserDefaults suite) : suite_(std::move(suite)) {}

SharedSettings& SharedSettings::shared() {
    // Never destroyed: the keys serve until the process ends, static teardown included.
    static auto* settings = new SharedSettings(suite());
    return *settings;
}

} // namespace marivolt
