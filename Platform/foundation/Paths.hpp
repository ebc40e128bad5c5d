#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::foundation {

// The one place where the folders of the other system map to Linux folders. Every folder can be
// overridden (tests point them all at a temporary folder through Paths::ScopedOverride).
//
//   home                 override, else $HOME, else the password database's home folder
//   applicationSupport   $XDG_DATA_HOME, else home/.local/share
//   caches               $XDG_CACHE_HOME, else home/.cache
//   configuration        $XDG_CONFIG_HOME, else home/.config
//   groupContainers      applicationSupport/Marivolt/GroupContainers
//   temporary            $TMPDIR, else /tmp
//   runtime              $MARIVOLT_RUNTIME_DIR, else $XDG_RUNTIME_DIR, else /tmp/marivolt-<uid>
//   systemRoot           $MARIVOLT_SYSTEM_ROOT, else applicationSupport/Marivolt/SystemRoot
//   systemHome           systemRoot/Users/<login name>: the other system's home of this user
//
// The other system's own per-user folders ("Library/Application Support/com.apple.wallpaper",
// say) live under systemHome(), never under home(): they belong to the simulated system, and
// MARIVOLT_SYSTEM_ROOT moves them all at once.
//
// Environment values that are empty or not absolute are ignored. Paths are not created here.
class Paths {
public:
    enum class Folder {
        Home,
        ApplicationSupport,
        Caches,
        Configuration,
        GroupContainers,
        Temporary,
        Runtime,
        SystemRoot
    };

    static std::filesystem::path home();
    static std::filesystem::path applicationSupport();
    static std::filesystem::path caches();
    static std::filesystem::path configuration();
    static std::filesystem::path groupContainers();
    static std::filesystem::path temporary();
    static std::filesystem::path runtime();
    static std::filesystem::path systemRoot();
    // systemPath("/Users/" + login name). The login name is the password database's, else
    // $LOGNAME or $USER, when it passes isSafeIdentifier; else "user".
    static std::filesystem::path systemHome();
    static std::filesystem::path folder(Folder which);

    // The container of an application group: groupContainers()/<identifier>. The identifier must
    // pass isSafeIdentifier; otherwise std::invalid_argument is thrown.
    static std::filesystem::path groupContainer(std::string_view groupIdentifier);

    // Where an absolute path of the other system ("/Library/Application Support/x",
    // "/System/Library/...") lives in the simulated system: systemRoot() + the path. A path that is
    // not absolute, or that holds "." or ".." components, throws std::invalid_argument.
    static std::filesystem::path systemPath(std::string_view otherSystemAbsolutePath);

    // Overrides one folder for the whole process (nullopt removes the override).
    static void setOverride(Folder which, std::optional<std::filesystem::path> path);
    static void clearOverrides();

    // Points every folder at a folder of its own under `root` while it lives, and restores the
    // earlier overrides after: root/home, root/ApplicationSupport, root/Caches, root/Configuration,
    // root/GroupContainers, root/tmp, root/run, root/SystemRoot (all created, 0700).
    class ScopedOverride {
    public:
        explicit ScopedOverride(const std::filesystem::path& root);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;

    private:
        struct Saved;
        std::unique_ptr<Saved> saved_;
    };
};

} // namespace platform::foundation
