#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

// Names one job of the wallpaper agent: the main application that carries it, the agent bundle
// inside its resources, the agent's bundle identifier and which of its two launch-agent jobs.
struct WallpaperAgentIdentity {
    enum class Job { agent, renderer };

    std::filesystem::path appURL;    // the main application bundle
    std::filesystem::path helperURL; // the agent bundle inside the main application's resources
    std::string helperIdentifier;    // the agent bundle's identifier
    Job job = Job::agent;

    // helperIdentifier + "." + the job's raw value: the job's launch label and the name of the
    // service its readiness listener (agent) or renderer service (renderer) serves.
    std::string label() const;
    // appURL/Contents/Library/LaunchAgents/<label>.plist
    std::filesystem::path launchAgentPlistURL() const;

    bool operator==(const WallpaperAgentIdentity&) const = default;
};

std::string_view toString(WallpaperAgentIdentity::Job job);
std::optional<WallpaperAgentIdentity::Job> wallpaperAgentJobFromRawValue(std::string_view rawValue);

} // namespace marivolt
