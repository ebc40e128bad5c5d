#pragma once

#include <optional>
#include <string>

namespace pelwarn {

// The main bundle's identifier, when the running executable sits in a bundle that has one
// (defined with the bundles, in Bundle/Bundle.cpp).
std::optional<std::string> mainBundleIdentifier();

} // namespace pelwarn
