#pragma once

// The reader of suite files. Every change another process makes to a suite is read back whole, so
// the reader's speed bounds how quickly a change reaches this process's readers and observers.
//
// Binary property lists ("bplist00", what the suites are written in) are read here in one pass
// with every offset, length and reference checked against the file, nesting limited to 512 levels
// and the number of values made limited by the file's size (so shared containers cannot blow a
// small file up). Types a suite cannot hold (null, UID, sets, integers beyond 64 bits) and text that
// is not valid (NUL, bytes above 0x7f in ASCII strings, broken UTF-16) are refused. Anything that is
// not a binary property list (XML ones) goes to readPropertyList. Errors are PropertyListError.

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/PropertyList.hpp"

namespace platform::foundation {

PropertyList decodeSuiteFile(const Data& bytes);

} // namespace platform::foundation
