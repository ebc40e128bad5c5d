#pragma once

// The product library's texts: each is its English text, a key of the default strings table of
// the library's own bundle, shown in the current language (the English key when the table has no
// translation). "%@" takes a string and "%lld" a 64-bit integer, filled in after the lookup.
// Texts that come from elsewhere (the caller's, the server's) are shown verbatim, never looked up.

#include "Platform/declarative/Localization.hpp"

#include <string>
#include <vector>

namespace pelwarn {

// A key of the library's table for the declarative views (Text, control titles).
platform::declarative::LocalizedStringKey
productText(std::string key, std::vector<platform::declarative::FormatArgument> arguments = {});

// The text now, in the process's language or the one given ("de").
std::string productLocalizedString(const std::string& key,
                                   const std::vector<platform::declarative::FormatArgument>& arguments = {});
std::string productLocalizedString(const std::string& key,
                                   const std::vector<platform::declarative::FormatArgument>& arguments,
                                   const std::string& language);

} // namespace pelwarn
