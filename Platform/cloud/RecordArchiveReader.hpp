#pragma once

#include "Platform/cloud/Record.hpp"

#include <cstdint>
#include <span>

namespace platform::cloud {

// Reads a record archive of exactly the shape RecordArchive::archive writes, straight from the
// binary property list's bytes, without building the library's node tree first. Whatever it is
// not sure of (another object kind, a key it does not know, a repeated key, a value a record may
// not hold, anything out of range) it leaves to the full reader: it returns null, never a
// different record than the full reader makes and never an error of its own.
class RecordArchiveReader {
public:
    static RecordPtr read(std::span<const std::uint8_t> bytes);
};

} // namespace platform::cloud
