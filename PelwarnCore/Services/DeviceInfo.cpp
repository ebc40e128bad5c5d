/*
 * Builds a record of the machine from the platform's host queries and converts it to and from
 * JSON, debug text and a hash. The identifier decides whether there is a record at all; the other
 * two fields are filled in afterwards.
 */
#include "PelwarnCore/Services/DeviceInfo.hpp"

#include "Platform/system/HostInformation.hpp"

namespace pelwarn {

using platform::foundation::Json;
using platform::foundation::JsonError;

const platform::foundation::UUID& DeviceInfo::applicationID() {
    // Changing this literal changes the identifier derived on every machine. It is dereferenced
    // unchecked, so it has to stay a well-formed UUID.
    static const auto id = *platform::foundation::UUID::fromString("5F0C9A3E-7B21-4D8E-A6F4-2C91B8D0E37A");
    return id;
}

std::string DeviceInfo::osVersionText(const std::optional<std::string>& prettyName,
                                      std::string_view release) {
    std::string text = "Linux ";
    // An empty name counts as absent, which avoids a double space: "Debian" with release "6.1"
    // gives "Linux Debian (6.1)", an empty name "Linux (6.1)".
    if (prettyName && !prettyName->empty()) {
        text += *prettyName;
        text += " ";
    }
    text += "(";
    text += release;
    text += ")";
    return text;
}

std::optional<DeviceInfo> DeviceInfo::init() {
    auto id = platform::system::appSpecificMachineID(applicationID());
    if (!id) {
        return std::nullopt;
    }
    DeviceInfo info;
    info.uuid = id->uuidString();
    info.osVersion =
        osVersionText(platform::system::osReleaseValue("PRETTY_NAME"), platform::system::kernelRelease());
    info.model = platform::system::productName();
    return info;
}

std::string DeviceInfo::debugDescription() const {
    return "DeviceInfo:\nUUID: " + uuid + "\nOS Version: " + osVersion + "\nModel: " + model;
}

Json DeviceInfo::toJSON() const {
    Json json = Json::object();
    json["uuid"] = uuid;
    json["osVersion"] = osVersion;
    json["model"] = model;
    return json;
}

DeviceInfo DeviceInfo::fromJSON(const Json& json) {
    if (!json.is_object()) {
        throw JsonError("expected an object, found " + platform::foundation::jsonTypeName(json));
    }
    // Tells a missing key from one of the wrong type, and a JSON null is the latter. Empty strings
    // pass, as `model` may be empty. Fields are read in order, so the first bad one is the one
    // reported.
    auto field = [&](const char* key) {
        auto found = json.find(key);
        if (found == json.end()) {
            throw JsonError(std::string("missing value for key \"") + key + "\"");
        }
        if (!found->is_string()) {
            throw JsonError(std::string(key) + ": expected a string, found " +
                            platform::foundation::jsonTypeName(*found));
        }
        return found->get<std::string>();
    };
    DeviceInfo info;
    info.uuid = field("uuid");
    info.osVersion = field("osVersion");
    info.model = field("model");
    return info;
}

} // namespace pelwarn

std::size_t std::hash<pelwarn::DeviceInfo>::operator()(const pelwarn::DeviceInfo& info) const noexcept {
    std::size_t seed = 0;
    for (const auto* field : {&info.uuid, &info.osVersion, &info.model}) {
        // Mixing in the shifted seed makes the order of the fields count; with a plain xor, two
        // equal fields would cancel out. The fields hashed must stay among those `operator==`
        // compares, or equal records could hash differently.
        seed ^= std::hash<std::string>{}(*field) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    }
    return seed;
}
