#pragma once

// The agent's own sources behind the menu-bar panel model's environment.

#include "MarivoltWallpaper/Agent/StatusItem.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace marivolt::wallpaper {

// The main application as a login item of Platform/services: AppService::loginItem over the host
// application and its identifier. Status "requires approval" counts as off.
std::shared_ptr<LoginItemSwitch> hostLoginItem(const std::filesystem::path& hostApplication);
// Starts arguments[0] with the rest as its arguments (no shell), not waited for. False when it
// could not start.
bool launchDetached(const std::vector<std::string>& arguments);
// Platform/ui's alert with the text, kept until answered (not modal).
void showPanelAlert(const std::string& message);
// The reduce-motion setting of the appearance the declarative layer follows.
bool systemReducesMotion();

} // namespace marivolt::wallpaper
