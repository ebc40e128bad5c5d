#pragma once

// Property lists compared as a reader of a written list can expect them back: reals bit for bit
// (a NaN equals itself) and dates to within a microsecond (binary lists are written with whole
// microseconds, XML ones are compared after a first write, which leaves whole seconds).

#include "Platform/foundation/PropertyList.hpp"

#include <cmath>
#include <cstring>

namespace fuzz {

inline bool sameValues(const platform::foundation::PropertyList& a,
                       const platform::foundation::PropertyList& b) {
    using Type = platform::foundation::PropertyList::Type;
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Type::Dictionary: {
        const auto &x = *a.dictionary(), &y = *b.dictionary();
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !sameValues(i->second, j->second))
                return false;
        return true;
    }
    case Type::Array: {
        const auto &x = *a.array(), &y = *b.array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!sameValues(x[i], y[i]))
                return false;
        return true;
    }
    case Type::Real: {
        const double x = *a.real(), y = *b.real();
        return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
    }
    case Type::Date:
        return std::fabs(a.date()->timeIntervalSinceReferenceDate() -
                         b.date()->timeIntervalSinceReferenceDate()) <= 1e-6;
    default:
        return a == b;
    }
}

} // namespace fuzz
