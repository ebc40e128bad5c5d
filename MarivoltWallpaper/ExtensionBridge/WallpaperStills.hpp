#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/graphics/Image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::foundation {
class DarwinNotificationCenter;
}

namespace marivolt::wallpaper {

// The still image of each display that the system wallpaper extension shows while no renderer
// context is attached: one JPEG per display in the application group's caches folder, replaced in
// one step, announced by a Darwin notification that says only that some still changed.
struct WallpaperStills {
    static constexpr const char* applicationGroup = "H8MW3TRV5N.group.com.pelwarn.Marivolt";
    static constexpr const char* stillsChangedNotification =
        "H8MW3TRV5N.group.com.pelwarn.Marivolt.stillsChanged";
    static constexpr double compressionQuality = 0.9;

    /// The group container + "Library/Caches/WallpaperStills"; nothing when there is no container.
    static std::optional<std::filesystem::path> directory();
    /// "display-<decimal id>.jpg" in directory(); nothing when there is no folder.
    static std::optional<std::filesystem::path> urlForDisplayID(std::uint32_t displayID);
    /// "display-<decimal id>.jpg".
    static std::string fileName(std::uint32_t displayID);

    /// Encodes and writes the still of a display on the shared pool and posts the notification
    /// after the file is in place. Returns at once; the handle says whether the still was replaced
    /// (callers may drop it). A failure leaves the previous still as it was and posts nothing.
    static platform::core::TaskHandle<bool> store(platform::graphics::Image image, std::uint32_t displayID);
    /// The same, posting on `center` (which must outlive the store).
    static platform::core::TaskHandle<bool> store(platform::graphics::Image image, std::uint32_t displayID,
                                                  platform::foundation::DarwinNotificationCenter& center);

    /// The blocking body of a store, on the calling thread.
    static bool write(const platform::graphics::Image& image, std::uint32_t displayID,
                      const std::filesystem::path& target,
                      platform::foundation::DarwinNotificationCenter& center);
};

} // namespace marivolt::wallpaper
