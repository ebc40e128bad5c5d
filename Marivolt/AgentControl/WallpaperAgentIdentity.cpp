/*
 * Derives a job's label and property list path from its identity, and converts the job to and from
 * its raw text.
 */
#include "Marivolt/AgentControl/WallpaperAgentIdentity.hpp"

namespace marivolt {

std::string_view toString(WallpaperAgentIdentity::Job job) {
    return job == WallpaperAgentIdentity::Job::agent ? "agent" : "renderer";
}

std::optional<WallpaperAgentIdentity::Job> wallpaperAgentJobFromRawValue(std::string_view rawValue) {
    if (rawValue == "agent")
        return WallpaperAgentIdentity::Job::agent;
    if (rawValue == "renderer")
        return WallpaperAgentIdentity::Job::renderer;
    // The match is exact, so "Agent" or an empty string gives no job.
    return std::nullopt;
}

// With helperIdentifier "a.b" and the renderer job this gives "a.b.renderer".
std::string WallpaperAgentIdentity::label() const {
    return helperIdentifier + "." + std::string(toString(job));
}

std::filesystem::path WallpaperAgentIdentity::launchAgentPlistURL() const {
    return appURL / "Contents" / "Library" / "LaunchAgents" / (label() + ".plist");
}

} // namespace marivolt
