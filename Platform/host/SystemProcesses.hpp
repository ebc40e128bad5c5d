#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform::host {

/// The processes of one simulated system. Several simulated systems may run side by side on one
/// machine (two sessions, or the end-to-end tests of a build, whose programs are the same files):
/// the simulated system's process tools (`ps`, `pgrep`) list only the processes of their own
/// system, as the other system's tools list the processes of the one machine they run on, so that
/// nothing the system's code finds there and signals belongs to another simulated system.

/// The system root process `pid` runs under, worked out from its environment as
/// foundation::Paths works out this process's own (MARIVOLT_SYSTEM_ROOT, else the data folder's
/// "Marivolt/SystemRoot": XDG_DATA_HOME, else HOME's ".local/share", else the home folder of the
/// process's user). Nullopt when its environment cannot be read (a process of another user, or
/// one that has ended).
std::optional<std::filesystem::path> systemRootOfProcess(pid_t pid);

/// Whether process `pid` runs under the system root this process runs under.
bool runsInThisSystem(pid_t pid);

/// The environment to start one of the simulated system's programs or tools in from this
/// process: this process's own, with the system root it runs under spelled out
/// (MARIVOLT_SYSTEM_ROOT), so that the child runs under the same one however this process came
/// by it (the variable, the data folder, or a test's override of the folders).
std::map<std::string, std::string> systemProgramEnvironment();

} // namespace platform::host
