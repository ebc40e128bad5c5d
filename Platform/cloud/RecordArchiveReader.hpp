#pragma once

#include "Platform/cloud/Engine.hpp"
#include "Platform/cloud/Record.hpp"

#include <cstdint>
#include <span>

namespace platform::foundation {
class JsonTextWriter;
} // namespace platform::foundation

namespace platform::cloud {

namespace wire {
struct AssetCoding;
class CompactPageWriter;
} // namespace wire

// Reads a record archive of exactly the shape RecordArchive::archive writes, straight from the
// binary property list's bytes, without building the library's node tree first. Whatever it is
// not sure of (another object kind, a key it does not know, a repeated key, a value a record may
// not hold, anything out of range) it leaves to the full reader: it returns null, never a
// different record than the full reader makes and never an error of its own.
class RecordArchiveReader {
public:
    static RecordPtr read(std::span<const std::uint8_t> bytes);
    // The record the bytes hold, trimmed to `desiredKeys` as the engines trim what they hand out,
    // written as wire::writeRecord writes it, without building it (the record server's query
    // pages). Where read would return null, or the record holds an asset and there is no coding,
    // nothing is written and the answer is false: the caller decodes the record in full.
    static bool write(std::span<const std::uint8_t> bytes, const DesiredKeys& desiredKeys,
                      foundation::JsonTextWriter& out, const wire::AssetCoding* assets);
    // The same record appended to a compact page as CompactPageWriter::record appends the record
    // read would be, under the same conditions (false: nothing appended, the caller decodes it).
    static bool writeCompact(std::span<const std::uint8_t> bytes, const DesiredKeys& desiredKeys,
                             wire::CompactPageWriter& out, const wire::AssetCoding* assets);
};

} // namespace platform::cloud
