#pragma once

#include "Platform/cloud/Record.hpp"

#include <stdexcept>

namespace platform::cloud {

// The bytes could not be read as a record archive (not a property list, too large, too deep, or a
// record whose fields break the rules).
class RecordArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record as bytes and back: a binary property list of its type, identifier, system fields,
// change state and typed fields. Decoding treats the bytes as untrusted: sizes and counts are
// bounded, every value's kind is checked, and field keys must be valid.
class RecordArchive {
public:
    static constexpr std::size_t kMaximumArchiveBytes = 64u << 20;
    static constexpr std::size_t kMaximumFields = 4096;
    static constexpr std::size_t kMaximumListElements = 1u << 20;

    static Data archive(const Record& record);
    // Throws RecordArchiveError when the bytes are not a readable property list or hold a broken
    // record; returns null when they are a property list whose root is not a record.
    static RecordPtr unarchive(const Data& bytes);
    // The same through the property-list library's reader alone, for every form it reads.
    // unarchive reads the archives this class writes without it (RecordArchiveReader) and hands
    // it whatever else it is given; the two make the same records.
    static RecordPtr unarchiveInFull(const Data& bytes);
};

} // namespace platform::cloud
