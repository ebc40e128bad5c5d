/*
 * Turns an English key into the library's text, either as a key for the views or at once as a
 * finished string. Both ways go through resourceBundle(), so the first text asked for can set off
 * the search for the bundle.
 */
#include "PelwarnProduct/Shared/Localized.hpp"

#include "PelwarnProduct/Resources/ResourceBundle.hpp"

namespace pelwarn {

namespace declarative = platform::declarative;

declarative::LocalizedStringKey productText(std::string key,
                                            std::vector<declarative::FormatArgument> arguments) {
    declarative::LocalizedStringKey text(std::move(key), std::move(arguments));
    text.bundle = resourceBundle().bundlePath().string();
    return text;
}

std::string productLocalizedString(const std::string& key,
                                   const std::vector<declarative::FormatArgument>& arguments) {
    // The key is looked up with its placeholders still in it, so "Server error: %lld - %@" is one
    // table entry whatever the status.
    return declarative::formatLocalized(resourceBundle().localizedString(key), arguments);
}

std::string productLocalizedString(const std::string& key,
                                   const std::vector<declarative::FormatArgument>& arguments,
                                   const std::string& language) {
    return declarative::formatLocalized(resourceBundle().localizedString(key, "Localizable", language),
                                        arguments);
}

} // namespace pelwarn
