/*
 * Works out where each folder lives, asking in turn for an override, an environment variable
 * (groupContainers has none) and a fallback. Some fallbacks build on another folder, so moving
 * that one moves them too. The overrides are one process-wide array behind a mutex, and a lookup
 * copies its entry out. systemPath() maps an absolute path to a place under systemRoot(), and
 * systemHome() goes through it. ScopedOverride replaces the whole array and puts the earlier one
 * back when destroyed.
 */
#include "Platform/foundation/Paths.hpp"

#include "Platform/foundation/SafeIdentifier.hpp"

#include <array>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

// Must match the number of Folder values, since each value is used as an unchecked index. A new
// folder also needs a case in folder() and a row in the layout of ScopedOverride.
constexpr std::size_t kFolderCount = 8;

// Guards `overrides`.
std::mutex& overridesMutex() {
    static std::mutex m;
    return m;
}
// Callers must hold overridesMutex() for as long as they use the returned reference.
std::array<std::optional<fs::path>, kFolderCount>& overrides() {
    static std::array<std::optional<fs::path>, kFolderCount> o;
    return o;
}

// Returns a copy, so the lock is released before the caller goes on to another folder function,
// which takes the same non-recursive mutex.
std::optional<fs::path> overrideOf(Paths::Folder which) {
    std::lock_guard lock(overridesMutex());
    return overrides()[static_cast<std::size_t>(which)];
}

std::optional<fs::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value || value[0] != '/')
        return std::nullopt;
    return fs::path(value);
}

} // namespace

fs::path Paths::home() {
    if (auto o = overrideOf(Folder::Home))
        return *o;
    if (auto env = absoluteEnv("HOME"))
        return *env;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return "/";
}

fs::path Paths::applicationSupport() {
    if (auto o = overrideOf(Folder::ApplicationSupport))
        return *o;
    // The variable is checked before home(), so an override of Home alone does not move this
    // folder while XDG_DATA_HOME is set.
    if (auto env = absoluteEnv("XDG_DATA_HOME"))
        return *env;
    return home() / ".local" / "share";
}

fs::path Paths::caches() {
    if (auto o = overrideOf(Folder::Caches))
        return *o;
    if (auto env = absoluteEnv("XDG_CACHE_HOME"))
        return *env;
    return home() / ".cache";
}

fs::path Paths::configuration() {
    if (auto o = overrideOf(Folder::Configuration))
        return *o;
    if (auto env = absoluteEnv("XDG_CONFIG_HOME"))
        return *env;
    return home() / ".config";
}

fs::path Paths::groupContainers() {
    if (auto o = overrideOf(Folder::GroupContainers))
        return *o;
    return applicationSupport() / "Marivolt" / "GroupContainers";
}

fs::path Paths::temporary() {
    if (auto o = overrideOf(Folder::Temporary))
        return *o;
    if (auto env = absoluteEnv("TMPDIR"))
        return *env;
    return "/tmp";
}

fs::path Paths::runtime() {
    if (auto o = overrideOf(Folder::Runtime))
        return *o;
    if (auto env = absoluteEnv("MARIVOLT_RUNTIME_DIR"))
        return *env;
    if (auto env = absoluteEnv("XDG_RUNTIME_DIR"))
        return *env;
    // The user id in the name gives each user a separate fallback folder.
    return fs::path("/tmp") / ("marivolt-" + std::to_string(::getuid()));
}

fs::path Paths::systemRoot() {
    if (auto o = overrideOf(Folder::SystemRoot))
        return *o;
    if (auto env = absoluteEnv("MARIVOLT_SYSTEM_ROOT"))
        return *env;
    return applicationSupport() / "Marivolt" / "SystemRoot";
}

namespace {

// The name becomes a path component under /Users, so a candidate that fails isSafeIdentifier is
// passed over for the next one.
std::string loginName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && isSafeIdentifier(pw->pw_name))
        return pw->pw_name;
    for (const char* name : {"LOGNAME", "USER"})
        if (const char* value = std::getenv(name); value && isSafeIdentifier(value))
            return value;
    return "user";
}

} // namespace

fs::path Paths::systemHome() {
    return systemPath("/Users/" + loginName());
}

fs::path Paths::folder(Folder which) {
    switch (which) {
    case Folder::Home:
        return home();
    case Folder::ApplicationSupport:
        return applicationSupport();
    case Folder::Caches:
        return caches();
    case Folder::Configuration:
        return configuration();
    case Folder::GroupContainers:
        return groupContainers();
    case Folder::Temporary:
        return temporary();
    case Folder::Runtime:
        return runtime();
    case Folder::SystemRoot:
        return systemRoot();
    }
    throw std::invalid_argument("unknown folder");
}

fs::path Paths::groupContainer(std::string_view groupIdentifier) {
    if (!isSafeIdentifier(groupIdentifier))
        throw std::invalid_argument("not a valid application-group identifier: " +
                                    std::string(groupIdentifier));
    return groupContainers() / std::string(groupIdentifier);
}

fs::path Paths::systemPath(std::string_view otherSystemAbsolutePath) {
    const fs::path p{std::string(otherSystemAbsolutePath)};
    if (!p.is_absolute())
        throw std::invalid_argument("not an absolute path: " + std::string(otherSystemAbsolutePath));
    fs::path result = systemRoot();
    // relative_path() drops the leading "/"; appending an absolute path would replace the root
    // instead of extending it. "/Library/x" becomes systemRoot()/Library/x, and "/" alone gives
    // systemRoot().
    for (const auto& part : p.relative_path()) {
        if (part == "." || part == "..")
            throw std::invalid_argument("a system path may not hold \".\" or \"..\": " +
                                        std::string(otherSystemAbsolutePath));
        // A trailing "/" yields an empty last part, and appending that would leave a separator at
        // the end of the result.
        if (!part.empty())
            result /= part;
    }
    return result;
}

void Paths::setOverride(Folder which, std::optional<fs::path> path) {
    std::lock_guard lock(overridesMutex());
    overrides()[static_cast<std::size_t>(which)] = std::move(path);
}

void Paths::clearOverrides() {
    std::lock_guard lock(overridesMutex());
    for (auto& o : overrides())
        o.reset();
}

struct Paths::ScopedOverride::Saved {
    std::array<std::optional<fs::path>, kFolderCount> previous;
};

// The folders are created before the overrides are touched, so a file system error throws with the
// old overrides still in force.
Paths::ScopedOverride::ScopedOverride(const fs::path& root) : saved_(std::make_unique<Saved>()) {
    static constexpr std::pair<Folder, const char*> layout[] = {
        {Folder::Home, "home"},
        {Folder::ApplicationSupport, "ApplicationSupport"},
        {Folder::Caches, "Caches"},
        {Folder::Configuration, "Configuration"},
        {Folder::GroupContainers, "GroupContainers"},
        {Folder::Temporary, "tmp"},
        {Folder::Runtime, "run"},
        {Folder::SystemRoot, "SystemRoot"},
    };
    std::array<std::optional<fs::path>, kFolderCount> next;
    for (const auto& [which, name] : layout) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        // Sets the mode to exactly 0700, also on a folder that already existed.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        next[static_cast<std::size_t>(which)] = folder;
    }
    // One lock covers saving and replacing, so a change by another thread cannot slip in between
    // and be lost from the saved copy.
    std::lock_guard lock(overridesMutex());
    saved_->previous = overrides();
    overrides() = next;
}

// Restores the whole array, so setOverride() calls made in the meantime are undone too. Nested
// instances must end in reverse order of creation, or an inner one brings back the outer one's
// folders.
Paths::ScopedOverride::~ScopedOverride() {
    {
        std::lock_guard lock(overridesMutex());
        overrides() = saved_->previous;
    }
}

} // namespace platform::foundation
