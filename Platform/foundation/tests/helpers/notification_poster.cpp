// Posts notifications on the bus in a given folder, for the cross-process notification tests.
//   notification_poster <bus folder> distributed <name> [object]
//   notification_poster <bus folder> darwin <name>
#include "Platform/foundation/DarwinNotificationCenter.hpp"
#include "Platform/foundation/DistributedNotificationCenter.hpp"

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    using namespace platform::foundation;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <folder> distributed|darwin <name> [object]\n", argv[0]);
        return 2;
    }
    auto bus = std::make_shared<NotificationBus>(argv[1]);
    const std::string kind = argv[2];
    if (kind == "distributed") {
        DistributedNotificationCenter center(bus);
        center.postNotificationName(argv[3], argc > 4 ? std::optional<std::string>(argv[4]) : std::nullopt);
    } else if (kind == "darwin") {
        DarwinNotificationCenter(bus).post(argv[3]);
    } else {
        return 2;
    }
    return 0;
}
