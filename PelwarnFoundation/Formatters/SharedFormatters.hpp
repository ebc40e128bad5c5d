#pragma once

// The shared, preconfigured formatters under their names in this library. They live in
// Platform/foundation (over ICU); see there for what each one writes.

#include "Platform/foundation/DateFormatter.hpp"
#include "Platform/foundation/ListFormatter.hpp"
#include "Platform/foundation/Locale.hpp"
#include "Platform/foundation/MeasureUnit.hpp"
#include "Platform/foundation/MeasurementFormatter.hpp"
#include "Platform/foundation/NumberFormatter.hpp"

namespace pelwarn {

using platform::foundation::ByteCountFormatter;
using platform::foundation::DateComponentsFormatter;
using platform::foundation::DateFormatter;
using platform::foundation::ListFormatter;
using platform::foundation::Locale;
using platform::foundation::MeasurementFormatter;
using platform::foundation::MeasureUnit;
using platform::foundation::NumberFormatter;

} // namespace pelwarn
