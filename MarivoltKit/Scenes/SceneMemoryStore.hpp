#pragma once

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

/// Where scenes keep a small set of values of their own between runs: one defaults entry per
/// hosting process, scene, package version and display, under keys beginning "sceneMemory.".
/// Each entry is {"values": JSON object text, "package": package folder path, "used": seconds
/// since 1970}. Holds no state besides the suite.
class SceneMemoryStore {
public:
    /// The largest values text kept, in bytes of UTF-8.
    static constexpr std::size_t maxBytes = 4096;
    /// The largest memory message read at all; a larger one is refused before it is parsed.
    static constexpr std::size_t maxMessageBytes = 64 * 1024;
    /// The shortest time between two saves of one memory, in seconds.
    static constexpr double saveDelay = 30;
    /// How long an entry may go unused before it is pruned (180 days), in seconds.
    static constexpr double retention = 15552000;
    /// A read rewrites "used" only when it is older than this (one day), in seconds.
    static constexpr double usedRefreshInterval = 86400;

    static constexpr std::string_view keyPrefix = "sceneMemory.";

    SceneMemoryStore(platform::foundation::UserDefaults defaults, std::string host);

    const platform::foundation::UserDefaults& defaults() const { return defaults_; }
    const std::string& host() const { return host_; }

    /// "sceneMemory.<host>.<sceneID>.<first 16 characters of digest>.<display>".
    std::string key(std::string_view sceneID, std::string_view digest, std::string_view display) const;

    /// The stored values text of an entry, or nothing. Refreshes the entry's "used" time when it
    /// is more than a day old (or missing).
    std::optional<std::string> values(const std::string& key, platform::foundation::Date now);

    /// Writes an entry, replacing what was stored under the key.
    void save(const std::string& values, const std::string& key, const platform::foundation::URL& package,
              platform::foundation::Date now);

    /// Removes every entry that is not a dictionary, lacks a text "package" or a numeric "used",
    /// whose package folder is gone, or that went unused for `retention` seconds. Other keys of the
    /// suite are left alone.
    void prune(platform::foundation::Date now);
    void prune(platform::foundation::Date now, const std::function<bool(const std::string&)>& packageExists);

    /// The values text to keep from the text of a scene's memory message: its "values" object
    /// written compactly with sorted keys, or nothing when the message is larger than
    /// `maxMessageBytes`, is not JSON, has no "values" object, or the values exceed `maxBytes`.
    static std::optional<std::string> normalized(std::string_view message);

private:
    platform::foundation::UserDefaults defaults_;
    std::string host_;
};

} // namespace marivolt
