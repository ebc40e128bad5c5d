#pragma once

// The writer of suite files: a binary property list ("bplist00") made in one linear pass.
//
// Every write of a suite serialises the whole suite, so the writer's speed bounds the cost of the
// smallest change. This writer keeps each distinct string once and sizes its offsets and object
// references to the file; what it writes reads back through readPropertyList (and any other
// reader of the format) as the value it was given. It refuses what the reader cannot bring back
// the same: text holding NUL or invalid UTF-8, and dates outside the reader's range (1933-2069),
// with PropertyListError.

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/UserDefaultsDecoder.hpp"
#include "Platform/foundation/UserDefaultsValue.hpp"

#include <cstdint>
#include <unordered_map>

namespace platform::foundation {

// Where the shared containers (`PropertyList::shared`) of the values a file was written from lie
// in that file: by the container's identity, its objects [first, end). Valid while those values
// live (they keep the identities from being reused) and only together with that file.
struct SuiteFileSharedObjects {
    struct Range {
        std::uint64_t first = 0;
        std::uint64_t end = 0;
    };
    std::unordered_map<const void*, Range> ranges;
};

Data encodeSuiteFile(const PropertyList& value);
Data encodeSuiteFile(const PropertyList::Dictionary& dictionary);
// The contents of a suite, the same bytes as the dictionary of the same values. With `shared`,
// also where their shared containers lie in the file.
Data encodeSuiteFile(const UserDefaultsValues& values, SuiteFileSharedObjects* shared = nullptr);
// The same bytes again, taking the objects of each value that is the very object (not merely an
// equal one) `previousValues` holds under its key from `previous`, which must be the file this
// writer made of `previousValues`: they are copied and renumbered rather than walked, when the
// strings numbered before them are the same as there. Costs what the changed values cost to walk
// plus a linear copy of the rest. Inside a changed value, a shared container that
// `previousShared` (of `previous`) places is copied from there in the same way.
Data encodeSuiteFile(const UserDefaultsValues& values, const SuiteFile& previous,
                     const UserDefaultsValues& previousValues,
                     const SuiteFileSharedObjects* previousShared = nullptr,
                     SuiteFileSharedObjects* shared = nullptr);

} // namespace platform::foundation
