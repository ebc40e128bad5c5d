#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::host {

class DesktopPictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string localizedDescription() const { return what(); }
};

/// The desktop picture of each display: the system's own picture behind every window, set by
/// the workspace's set-desktop-image operation. Displays are named by their UUID string.
class DesktopPicture {
public:
    virtual ~DesktopPicture() = default;

    /// Makes the image file at `image` the desktop picture of the display. Throws
    /// DesktopPictureError when it cannot (no such file, the host refused).
    virtual void setDesktopImage(const std::filesystem::path& image, const std::string& displayUUID) = 0;
    /// The display's current desktop picture, when one was set.
    virtual std::optional<std::filesystem::path> desktopImage(const std::string& displayUUID) const = 0;
    /// Every display's current picture.
    virtual std::map<std::string, std::filesystem::path> desktopImages() const = 0;

    /// The process-wide host: the one given to setShared(), else the simulated host under the
    /// system root, which also runs the desktop's own tool when $MARIVOLT_DESKTOP_PICTURE_TOOL
    /// names one (see ToolDesktopPicture).
    static std::shared_ptr<DesktopPicture> shared();
    static void setShared(std::shared_ptr<DesktopPicture> host);
};

/// The simulated host's record: one JSON object {display UUID: picture path} in
/// "/Library/Preferences/marivolt-desktop-pictures.json" under the system root, replaced
/// atomically on every change.
class SimulatedDesktopPicture : public DesktopPicture {
public:
    explicit SimulatedDesktopPicture(std::filesystem::path recordFile = defaultFile());
    static std::filesystem::path defaultFile();

    void setDesktopImage(const std::filesystem::path& image, const std::string& displayUUID) override;
    std::optional<std::filesystem::path> desktopImage(const std::string& displayUUID) const override;
    std::map<std::string, std::filesystem::path> desktopImages() const override;

    const std::filesystem::path& recordFile() const { return file_; }

private:
    std::filesystem::path file_;
};

/// Records like the simulated host and then runs a desktop's own tool to show the picture: the
/// argument vector `command` with the picture's path and the display's UUID appended, run without
/// a shell. A tool that cannot start or ends with a failure throws DesktopPictureError (the
/// record is kept: it says what the system was asked to show).
class ToolDesktopPicture final : public SimulatedDesktopPicture {
public:
    ToolDesktopPicture(std::vector<std::string> command, std::filesystem::path recordFile = defaultFile());

    void setDesktopImage(const std::filesystem::path& image, const std::string& displayUUID) override;

    /// The argument vector of $MARIVOLT_DESKTOP_PICTURE_TOOL: a JSON array of strings, or one
    /// executable path. nullopt when unset, empty or malformed.
    static std::optional<std::vector<std::string>> commandFromEnvironment();

private:
    std::vector<std::string> command_;
};

} // namespace platform::host
