#pragma once

// Small builders shared by the configuration model tests: three displays whose upper-case UUID
// strings sort A < B < C, items of each kind and queues over them.

#include "Marivolt/Model/PlayerConfiguration.hpp"
#include "Platform/foundation/Json.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace marivolt {
// Readable failure messages.
inline void PrintTo(const SurfaceID& surface, std::ostream* out) {
    *out << surface.stringValue();
}
inline void PrintTo(const SlotKey& key, std::ostream* out) {
    *out << key.stringValue();
}
} // namespace marivolt

namespace platform::foundation {
inline void PrintTo(const UUID& id, std::ostream* out) {
    *out << id.uuidString();
}
} // namespace platform::foundation

namespace marivolt::testing {

using platform::foundation::Json;
using platform::foundation::UUID;
using DisplayList = PlayerConfiguration::DisplayList;

inline UUID display(const char* text) {
    return *UUID::fromString(text);
}

inline const UUID A = display("AAAAAAAA-0000-4000-8000-000000000001");
inline const UUID B = display("BBBBBBBB-0000-4000-8000-000000000002");
inline const UUID C = display("CCCCCCCC-0000-4000-8000-000000000003");
inline const UUID D = display("DDDDDDDD-0000-4000-8000-000000000004");
inline const UUID P1 = display("11111111-2222-4333-8444-555555555555");

inline PlaylistItem item(const std::string& id, MarivoltType type = MarivoltType::video()) {
    PlaylistItem item;
    item.marivoltId = id;
    item.title = "Title " + id;
    item.url = "file:///library/" + id + ".mov";
    item.thumbnailUrl = "https://cdn.example.com/" + id + ".jpg";
    item.type = std::move(type);
    item.appVersion = "3.1";
    return item;
}

inline PlaylistItem shaderItem(const std::string& id) {
    return item(id, MarivoltType::shader());
}

inline PlayerQueue queueOf(std::vector<std::string> ids, std::int64_t index = 0) {
    PlayerQueue queue;
    for (const auto& id : ids)
        queue.items.push_back(item(id));
    queue.index = index;
    return queue;
}

inline PlayerQueue disabled(PlayerQueue queue, bool isDisabled = true) {
    queue.isDisabled = isDisabled;
    return queue;
}

// The JSON text with keys sorted and "/" left alone, for comparing with golden texts.
inline std::string text(const Json& json) {
    return platform::foundation::writeJson(json, {.sortedKeys = true, .escapeSlashes = false});
}

inline Json parse(const std::string& source) {
    return platform::foundation::parseJson(source);
}

inline PlayerConfiguration individualConfiguration() {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    return configuration;
}

} // namespace marivolt::testing
