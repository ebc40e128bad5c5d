#pragma once

// The declarative view layer's texts looked up in the bundles' strings tables: each GUI
// executable calls installDeclarativeLocalization() at start, before its first view, so every
// `LocalizedStringKey` of its views (texts, control titles, accessibility texts) resolves through
// Bundle::localizedString: the text's table in its bundle (the main bundle unless the text names
// one), in the language asked for or the process's, then English, then the key itself.
//
// Header only: the view layer sits above this library in the GUI processes alone, so only the
// executables that include this (and link Platform/declarative) depend on it.

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/declarative/Localization.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelwarn {

inline void installDeclarativeLocalization(Bundle mainBundle = Bundle::main()) {
    // Bundles a text names by path, opened once (the lookup runs on the main thread only).
    auto opened = std::make_shared<std::map<std::string, std::optional<Bundle>>>();
    platform::declarative::setLocalizationLookup(
        [mainBundle = std::move(mainBundle),
         opened](const platform::declarative::LocalizationRequest& request) {
            const Bundle* bundle = &mainBundle;
            if (!request.bundle.empty()) {
                auto it = opened->find(std::string(request.bundle));
                if (it == opened->end()) {
                    it = opened
                             ->emplace(std::string(request.bundle), Bundle::open(std::string(request.bundle)))
                             .first;
                }
                if (!it->second) {
                    return std::string(request.key);
                }
                bundle = &*it->second;
            }
            return request.language.empty()
                       ? bundle->localizedString(request.key, request.table)
                       : bundle->localizedString(request.key, request.table, request.language);
        });
}

} // namespace pelwarn
