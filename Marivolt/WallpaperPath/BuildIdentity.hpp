#pragma once

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <string>

namespace marivolt {

// A bundle's "CFBundleVersion" (empty when absent or not text), "|" and the decimal file number
// (inode) of the bundle's path with symbolic links resolved (empty when it cannot be read). A
// copied, moved or replaced application has a new identity even with the same version.
std::string buildIdentity(const pelwarn::Bundle& bundle);

// buildIdentity of the main bundle, computed once per process and then reused.
const std::string& currentBuildIdentity();

} // namespace marivolt
