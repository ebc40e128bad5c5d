#pragma once

// The board's link to the community chat: the maker's website (a setting) with the path
// "/discord" and the board's campaign query, opened with the system's handler for web links.
// Only https addresses are opened.

#include <functional>
#include <optional>
#include <string>

namespace pelwarn {

/// "MARIVOLT_PRODUCT_WEBSITE_URL", else the default "PelwarnKit.websiteURL", else
/// "https://www.pelwarn.invalid"; none when the setting is not an https address with a host.
std::optional<std::string> communityChatURL();

/// Opens the address (the default handler runs xdg-open detached); false when it is not https
/// or could not be handed on. Tests replace the handler; an empty one restores it.
bool openWebLink(const std::string& url);
void setWebLinkOpener(std::function<bool(const std::string&)> opener);

} // namespace pelwarn
