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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

    // One value, decoded with every check decodeSuiteFile makes. Its large containers (those
    // holding dozens of objects: a record's queues and their items) are made shared
    // (`PropertyList::shared`), so that a later file can take them again.
    PropertyList decode(std::uint64_t value) const;
    // The same for a value that was `previousValue` of `previous` and decoded to
    // `previousDecoded`: a shared container of that value whose objects are, object for object,
    // the same bytes with the same numbers at the same place here is taken from there as it stands
    // (the same container), so only what changed is decoded, and the unchanged parts of the old
    // value are not freed but kept in the new one.
    PropertyList decode(std::uint64_t value, const SuiteFile& previous, std::uint64_t previousValue,
                        const PropertyList& previousDecoded) const;

    // Whether the value numbered `value` here is, object for object, the same bytes with the same
    // numbers as `previousValue` of `previous`, whose values were all decoded (and so checked)
    // or shown the same in turn: then it reads as the same value, without decoding. False at
    // any doubt (a malformed object included: decoding it then refuses it).
    bool sameAs(std::uint64_t value, const SuiteFile& previous, std::uint64_t previousValue) const;

    // The raw objects, for the writer that copies the values unchanged since it wrote this file.
    struct Object {
        const std::uint8_t* start = nullptr; // the marker
        std::uint64_t size = 0;              // every byte of the object, its references included
        std::uint64_t references = 0;        // containers: how many references end the object
        bool isString() const { return (*start >> 4) == 0x5 || (*start >> 4) == 0x6; }
    };
    std::uint64_t objectCount() const { return count_; }
    int referenceSize() const { return refSize_; }
    // False when the number is out of range or the object is malformed or of a kind a suite
    // cannot hold.
    bool object(std::uint64_t number, Object& out) const;
    std::uint64_t reference(const Object& object, std::uint64_t k) const {
        const std::uint8_t* at = object.start + object.size - (object.references - k) * refSize_;
        std::uint64_t value = 0;
        for (int i = 0; i < refSize_; ++i) {
            value = (value << 8) | at[i];
        }
        return value;
    }
    // The objects end where the offset table begins; `offset(number)` is where one begins (the
    // number must be below objectCount()).
    std::uint64_t tableOffset() const { return tableOffset_; }
    const std::uint8_t* bytes() const { return bytes_->data(); }
    std::uint64_t offset(std::uint64_t number) const {
        const std::uint8_t* at =
            bytes_->data() + tableOffset_ + number * static_cast<std::uint64_t>(offsetSize_);
        std::uint64_t value = 0;
        for (int i = 0; i < offsetSize_; ++i) {
            value = (value << 8) | at[i];
        }
        return value;
    }
    // The text of a string object: ASCII ones as they stand in the file (valid while this file
    // lives), UTF-16 ones converted into `storage`. Nullopt for another object or broken text.
    std::optional<std::string_view> text(const Object& object, std::string& storage) const;

private:
    // The runs of objects sameAs found the same bytes as in a previous file, by their first
    // object: where each ends and the objects before or after it that it refers to. The next
    // file compared with this one takes them instead of scanning its run again.
    struct Run {
        std::uint64_t end = 0;
        std::vector<std::uint64_t> outside;
    };
    mutable std::map<std::uint64_t, Run> runs_;
    // The objects found the same as in the file compared with (`provenAgainst_`, known by
    // ownership, so another file can never pass for it): a later value's references into them
    // are not compared again.
    std::vector<bool>* provenAgainst(const SuiteFile& previous) const;
    mutable std::vector<bool> proven_;
    mutable std::weak_ptr<const Data> provenAgainst_;
    std::shared_ptr<const Data> bytes_;
    std::vector<Member> members_;
    int offsetSize_ = 0;
    int refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t tableOffset_ = 0;
};

} // namespace platform::foundation
