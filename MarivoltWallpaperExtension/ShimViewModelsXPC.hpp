#pragma once

// The carrier of the settings view models: an archivable object of the extension's own class
// "ShimViewModelsXPC" holding one SettingsViewModels, which it writes under the one key the
// system's "WallpaperSettingsViewModelsXPC" reads ("WallpaperSettingsViewModels"). The settings
// builder archives it and reads the archive back with the system's class put in place of this
// class's name; the carrier itself never crosses a process boundary.

#include "MarivoltWallpaperExtension/SettingsViewModelShims.hpp"
#include "Platform/foundation/KeyedArchive.hpp"

namespace marivolt::extension {

inline constexpr const char* shimViewModelsClassName = "ShimViewModelsXPC";
inline constexpr const char* settingsViewModelsKey = "WallpaperSettingsViewModels";

class ShimViewModelsXPC : public platform::foundation::ArchivableObject {
public:
    ShimViewModelsXPC() = delete;
    explicit ShimViewModelsXPC(SettingsViewModels value) : value_(std::move(value)) {}

    const SettingsViewModels& value() const { return value_; }

    static bool supportsSecureCodingClass() { return true; }
    std::vector<std::string> archivedClassNames() const override {
        return {shimViewModelsClassName, "NSObject"};
    }
    bool supportsSecureCoding() const override { return supportsSecureCodingClass(); }
    // Writes the view models' tree under "WallpaperSettingsViewModels" when `coder` is a keyed
    // archiver; otherwise, or when the tree cannot be made, writes nothing and logs why. Never
    // fails the archiving.
    void encodeWithCoder(platform::foundation::Coder& coder) const override;
    // Reading a carrier back is not supported: logs "decode not needed" and stops the process.
    [[noreturn]] static void initWithCoder(platform::foundation::Coder& coder);

private:
    SettingsViewModels value_;
};

} // namespace marivolt::extension
