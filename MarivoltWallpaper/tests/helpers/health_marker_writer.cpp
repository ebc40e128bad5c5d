// Appends health markers to a suite as the extension's marker writer does, one atomic update of
// "extensionHealthMarkers" each:
//
//     health_marker_writer <suite file> <kind> <count>
//
// appends {"kind": <kind>, "reason": "r<i>", "at", "build": "7", "os": "test"} for i in
// 0..count-1. Unlike the extension's writer it keeps every record (no cap at 50), so a test can
// count that none was lost. Exits 0 when all were written.
#include "Platform/foundation/UserDefaults.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;
using platform::foundation::UserDefaultsValue;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: health_marker_writer <suite file> <kind> <count>\n");
        return 64;
    }
    try {
        UserDefaults suite("health.markers", argv[1]);
        const std::string kind = argv[2];
        const int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            PropertyList::Dictionary record{{"kind", PropertyList(kind)},
                                            {"reason", PropertyList("r" + std::to_string(i))},
                                            {"at", PropertyList(1767225600.0 + i)},
                                            {"build", PropertyList("7")},
                                            {"os", PropertyList("test")}};
            suite.update("extensionHealthMarkers", [&](const UserDefaultsValue& stored) {
                PropertyList::Array list;
                if (const auto* existing = stored ? stored->array() : nullptr)
                    list = *existing;
                list.emplace_back(record);
                return UserDefaultsValue(PropertyList(std::move(list)));
            });
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "health_marker_writer: %s\n", error.what());
        return 1;
    }
    return 0;
}
