/*
 * Loads the existing names into a hash set, then probes the base and numbered candidates until one
 * is free: with "a" and "a 1" taken and separator " ", the result is "a 2".
 */
#include "PelwarnFoundation/Formatters/UniqueName.hpp"

#include <unordered_set>

namespace pelwarn {

std::string makeUniqueName(const std::string& base, const std::vector<std::string>& existing,
                           const std::string& separator) {
    std::unordered_set<std::string> taken(existing.begin(), existing.end());
    if (!taken.contains(base)) {
        return base;
    }
    for (unsigned long long n = 1;; ++n) {
        std::string candidate = base + separator + std::to_string(n);
        if (!taken.contains(candidate)) {
            return candidate;
        }
    }
}

} // namespace pelwarn
