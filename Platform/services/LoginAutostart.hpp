#pragma once

#include "Platform/services/JobRegistry.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace platform::services {

/// Login items as the Linux desktop knows them: every enabled login item is also an XDG
/// autostart entry ("<label>.desktop" in the autostart folder), which the desktop session starts
/// at login. Entries carry an "X-Marivolt-Job" line naming their job; only such entries are ever
/// replaced or removed, so a user's own autostart files are never touched.
class LoginAutostart {
public:
    explicit LoginAutostart(std::filesystem::path folder) : folder_(std::move(folder)) {}
    /// "<configuration folder>/autostart" ($XDG_CONFIG_HOME/autostart).
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path entryPath(const std::string& label) const;

    /// Writes the job's entry when it is an enabled login item, else removes our entry for the
    /// label if there is one. Throws std::system_error when the entry cannot be written.
    void update(const std::string& label, const std::optional<Job>& job, bool enabled) const;

    /// The desktop entry of a job.
    static std::string entryText(const Job& job);
    /// The "Exec" value of an argument list: each argument quoted where the desktop entry rules
    /// require it, "%" doubled so no field code is expanded.
    static std::string execLine(const std::vector<std::string>& arguments);

private:
    bool isOurs(const std::filesystem::path& entry, const std::string& label) const;

    std::filesystem::path folder_;
};

} // namespace platform::services
