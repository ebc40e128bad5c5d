#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"

namespace platform::host::objc {

namespace {

// The settings view models' class reads its one archive entry: the view models' property-list
// tree, kept as it came in its "box" (the settings application reads it from there). An archive
// without the entry, or with something other than a dictionary there, makes no object.
Class settingsViewModelsClass() {
    Class cls(std::string(settingsViewModelsClassName), {"box"});
    cls.setKeyedInitializer(
        [](KeyedCoder& coder) -> ObjectRef {
            const Value tree = coder.decodeObject(std::string(settingsViewModelsArchiveKey));
            if (!tree.get<DictionaryRef>() || !*tree.get<DictionaryRef>()) {
                return nullptr;
            }
            auto object = ClassRegistry::shared().makeBareInstance(std::string(settingsViewModelsClassName));
            if (!object) {
                return nullptr;
            }
            object->set("box", tree);
            return object;
        },
        true);
    return cls;
}

} // namespace

void registerWallpaperPayloadClasses(ClassRegistry& registry) {
    for (const auto name : wallpaperPayloadClassNames) {
        if (name == "WallpaperSnapshotXPC") {
            registry.registerClass(Class(std::string(name), {"surface", "box"}));
        } else if (name == settingsViewModelsClassName) {
            registry.registerClass(settingsViewModelsClass());
        } else {
            registry.registerClass(Class(std::string(name), {"box"}));
        }
    }
}

} // namespace platform::host::objc
