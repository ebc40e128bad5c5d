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

    /// Makes the image file at `image` the desktop picture of the display and says what was done,
    /// for the log ("recorded under the system root only", "set through GSettings ..."). Throws
    /// DesktopPictureError when it cannot (no such file, the host refused).
    virtual std::string setDesktopImage(const std::filesystem::path& image,
                                        const std::string& displayUUID) = 0;
    /// The display's current desktop picture, when one was set.
    virtual std::optional<std::filesystem::path> desktopImage(const std::string& displayUUID) const = 0;
    /// Every display's current picture.
    virtual std::map<std::string, std::filesystem::path> desktopImages() const = 0;

    /// The process-wide host: the one given to setShared(), else the desktop's own tool when
    /// $MARIVOLT_DESKTOP_PICTURE_TOOL names one (ToolDesktopPicture), else the desktop session this
    /// process runs in (SystemDesktopPicture over detectDesktopSession()), else the simulated host
    /// alone. Each of them records the picture under the system root too.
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

    std::string setDesktopImage(const std::filesystem::path& image, const std::string& displayUUID) override;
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

    std::string setDesktopImage(const std::filesystem::path& image, const std::string& displayUUID) override;

    /// The argument vector of $MARIVOLT_DESKTOP_PICTURE_TOOL: a JSON array of strings, or one
    /// executable path. nullopt when unset, empty or malformed.
    static std::optional<std::vector<std::string>> commandFromEnvironment();

private:
    std::vector<std::string> command_;
};

/// The desktop a session runs, as far as its picture goes.
enum class DesktopSession {
    none,     // no desktop to show a picture on (no display, or drawing offscreen)
    gnome,    // GSettings org.gnome.desktop.background (GNOME and its relatives)
    budgie,   // the same GSettings schema as GNOME
    cinnamon, // GSettings org.cinnamon.desktop.background
    mate,     // GSettings org.mate.background
    xfce,     // xfconf channel "xfce4-desktop", over D-Bus
    kde,      // the Plasma shell's scripting interface, over D-Bus
    plainX,   // an X session without a known desktop: the root window's pixmap
};

std::string toString(DesktopSession session);

/// The session of an environment: the first name of XDG_CURRENT_DESKTOP (a colon-separated
/// list, any case) that is a known desktop; else plainX when DISPLAY names an X server and
/// WAYLAND_DISPLAY is unset; else none. A process drawing offscreen (QT_QPA_PLATFORM=offscreen)
/// shows nothing on a desktop: none.
DesktopSession detectDesktopSession(const std::map<std::string, std::string>& environment);
DesktopSession detectDesktopSession(); // this process's environment

/// Records like the simulated host and then sets the picture with the session's own setting:
/// GSettings through the gsettings tool ($MARIVOLT_GSETTINGS, else /usr/bin/gsettings) with an
/// argument vector; xfconf and the Plasma shell through D-Bus calls on the session bus; a plain X
/// session through a pixmap of the root window's size (the picture filling it, cropped at the long
/// edges) made the root's background and named by its _XROOTPMAP_ID and ESETROOT_PMAP_ID
/// properties, the previous such pixmap being freed. These desktops show one picture over all
/// displays: the last one set is shown. Failures throw DesktopPictureError after the record is
/// written.
class SystemDesktopPicture final : public SimulatedDesktopPicture {
public:
    /// `environment` is the session's (DISPLAY, DBUS_SESSION_BUS_ADDRESS, and what the tools
    /// read); empty means this process's own.
    explicit SystemDesktopPicture(DesktopSession session, std::map<std::string, std::string> environment = {},
                                  std::filesystem::path recordFile = defaultFile());

    std::string setDesktopImage(const std::filesystem::path& image, const std::string& displayUUID) override;
    DesktopSession session() const { return session_; }

    /// A GVariant text literal of `text` (single-quoted, escaped), as the gsettings tool reads it.
    static std::string gvariantString(const std::string& text);
    /// The Plasma shell script that shows the image at `fileURL` on every desktop.
    static std::string plasmaScript(const std::string& fileURL);

private:
    std::string variable(const std::string& name) const;
    std::string setThroughGSettings(const std::filesystem::path& image);
    std::string setThroughXfconf(const std::filesystem::path& image);
    std::string setThroughPlasma(const std::filesystem::path& image);
    std::string setRootPixmap(const std::filesystem::path& image);

    DesktopSession session_;
    std::map<std::string, std::string> environment_;
};

} // namespace platform::host
