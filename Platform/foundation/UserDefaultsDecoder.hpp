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

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

PropertyList decodeSuiteFile(const Data& bytes);

// A binary suite file opened at its top-level dictionary, its values left undecoded, so that a
// reader of a file that another process replaced decodes only the values that changed.
class SuiteFile {
public:
    struct Member {
        std::string key;
        std::uint64_t value; // the value's object number
    };

    // Nullopt when the bytes are not a binary property list. Throws PropertyListError when they
    // are a malformed one or one without a dictionary at the top.
    static std::optional<SuiteFile> open(std::shared_ptr<const Data> bytes);

    // In the file's order (a key written twice: the later one counts, as when decoding).
    const std::vector<Member>& members() const { return members_; }

    // One value, decoded with every check decodeSuiteFile makes.
    PropertyList decode(std::uint64_t value) const;

    // Whether the value numbered `value` here is, object for object, the same bytes with the same
    // numbers as `previousValue` of `previous`, whose values were all decoded (and so checked)
    // or shown the same in turn: then it reads as the same value, without decoding. False at
    // any doubt (a malformed object included: decoding it then refuses it).
    bool sameAs(std::uint64_t value, const SuiteFile& previous, std::uint64_t previousValue) const;

private:
    std::shared_ptr<const Data> bytes_;
    std::vector<Member> members_;
};

} // namespace platform::foundation
