/*
 * Converts a profile identity to a JSON object and back; both directions spell out the same three
 * keys, so a key changed in one must change in the other.
 */
#include "MarivoltKit/Profile/UserProfileIdentity.hpp"

#include "Platform/foundation/Json.hpp"

namespace marivolt {

using platform::foundation::Json;
using platform::foundation::JsonError;

Json UserProfileIdentity::toJSON() const {
    Json json = Json::object();
    json["containerIdentifier"] = containerIdentifier;
    json["environmentIdentifier"] = environmentIdentifier;
    json["userRecordName"] = userRecordName;
    return json;
}

UserProfileIdentity UserProfileIdentity::fromJSON(const Json& json) {
    if (!json.is_object())
        throw JsonError("UserProfileIdentity: expected an object");
    // Reads one required string. The error names the key and tells a missing member from one of
    // the wrong type; an empty string is accepted, and members other than the three are ignored.
    auto member = [&](const char* key) {
        auto found = json.find(key);
        if (found == json.end())
            throw JsonError(std::string("UserProfileIdentity: missing \"") + key + "\"");
        if (!found->is_string())
            throw JsonError(std::string("UserProfileIdentity: \"") + key + "\" is not a string");
        return found->get<std::string>();
    };
    UserProfileIdentity identity;
    identity.containerIdentifier = member("containerIdentifier");
    identity.environmentIdentifier = member("environmentIdentifier");
    identity.userRecordName = member("userRecordName");
    return identity;
}

} // namespace marivolt
