#pragma once

#include <functional>
#include <string>

namespace pelwarn {
class Bundle;
}

namespace marivolt {

// Looks up a user-visible text of the model in the application's string table. The English text
// is the key; without a translation the key itself is shown. Each executable installs its
// bundle's lookup once at start-up (installBundleLocalizer); until then texts stay English.
using ModelLocalizer = std::function<std::string(const std::string& key)>;

std::string localizedModelString(const std::string& key);
void setModelLocalizer(ModelLocalizer localizer);

// Makes the model's texts the entries of `bundle`'s "Localizable" table for the language of the
// current locale, read when each text is asked for (the agent's and the application's entries
// call it with their main bundle).
void installBundleLocalizer(const pelwarn::Bundle& bundle);

} // namespace marivolt
