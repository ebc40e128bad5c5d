#pragma once

#include <functional>
#include <string>

namespace marivolt {

// Looks up a user-visible text of the model in the application's string table. The English text
// is the key; without a translation the key itself is shown. The application installs its table
// lookup once at start-up; until then (and in tests) texts stay English.
using ModelLocalizer = std::function<std::string(const std::string& key)>;

std::string localizedModelString(const std::string& key);
void setModelLocalizer(ModelLocalizer localizer);

} // namespace marivolt
