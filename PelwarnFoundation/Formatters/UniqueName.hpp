#pragma once

#include <string>
#include <vector>

namespace pelwarn {

// The base when no existing name equals it; else base + separator + n for the smallest n >= 1 not
// taken. Names compare exactly.
std::string makeUniqueName(const std::string& base, const std::vector<std::string>& existing,
                           const std::string& separator);

} // namespace pelwarn
