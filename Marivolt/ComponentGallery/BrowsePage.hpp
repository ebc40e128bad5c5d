#pragma once

// The gallery's "browse" page: the browse screen over the application's catalog services (the
// local cloud engine with the default catalog), newest first, with no stored filters of its own.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

platform::declarative::AnyView makeBrowsePage();

} // namespace marivolt
