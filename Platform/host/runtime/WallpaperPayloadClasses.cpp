#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"

namespace platform::host::objc {

void registerWallpaperPayloadClasses(ClassRegistry& registry) {
    for (const auto name : wallpaperPayloadClassNames) {
        if (name == "WallpaperSnapshotXPC") {
            registry.registerClass(Class(std::string(name), {"surface", "box"}));
        } else {
            registry.registerClass(Class(std::string(name), {"box"}));
        }
    }
}

} // namespace platform::host::objc
