#pragma once

// What the machine says about itself: the operating system's release (os-release), the kernel's
// release, the product name the firmware reports (DMI), and identifiers derived from the machine
// id for one application. The file paths are settings, so tests read files of their own.

#include "Platform/foundation/UUID.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::system {

struct HostInformationSources {
    // Read in order; the first that can be read is used (os-release(5)).
    std::vector<std::filesystem::path> osReleaseFiles{"/etc/os-release", "/usr/lib/os-release"};
    std::filesystem::path productNameFile = "/sys/class/dmi/id/product_name";
    // The kernel release to report; none means the running kernel's (uname(2)).
    std::optional<std::string> kernelRelease;
};

// The sources the readings below use (the defaults above unless set).
HostInformationSources hostInformationSources();
// Tests put sources of their own in place; nullopt restores the defaults.
void setHostInformationSources(std::optional<HostInformationSources> sources);

// The assignments of an os-release file: KEY=VALUE lines, values unquoted and unescaped as a
// shell would (double quotes keep "\\", "\"", "\$" and "\`" as escapes, single quotes nothing;
// outside quotes a backslash escapes the next character). Comments and blank lines are skipped,
// lines that are no assignment ignored.
std::map<std::string, std::string, std::less<>> parseOSRelease(std::string_view text);
// A value of the first readable os-release file; none when there is no such file or key.
std::optional<std::string> osReleaseValue(std::string_view key);

// The running kernel's release ("6.1.0-18-amd64"), or the set one.
std::string kernelRelease();

// The product name the firmware reports, without its line end; empty when it cannot be read.
std::string productName();

// The machine id keyed for one application (an HMAC of the machine id under the application's
// id, as systemd derives it): stable for the machine and the application, unlinkable to the
// machine id itself or to another application's identifier. None when the machine has no id.
std::optional<foundation::UUID> appSpecificMachineID(const foundation::UUID& applicationID);

} // namespace platform::system
