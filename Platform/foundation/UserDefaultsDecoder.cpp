#include "Platform/foundation/UserDefaultsDecoder.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

namespace {

constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;
constexpr int maximumDepth = 512;

[[noreturn]] void refuse(const std::string& why) {
    throw PropertyListError("binary property list: " + why);
}

class Decoder {
public:
    explicit Decoder(const Data& bytes) : bytes_(bytes.data()), size_(bytes.size()) {}
    // Over a file opened before, with its trailer as read then.
    Decoder(const Data& bytes, int offsetSize, int refSize, std::uint64_t count, std::uint64_t tableOffset)
        : bytes_(bytes.data()), size_(bytes.size()), offsetSize_(offsetSize), refSize_(refSize),
          count_(count), tableOffset_(tableOffset), budget_(bytes.size()) {}

    int offsetSize() const { return offsetSize_; }
    int refSize() const { return refSize_; }
    std::uint64_t tableOffset() const { return tableOffset_; }

    PropertyList decode() { return object(open(), 0); }

    // Reads and checks the trailer; the top object's number.
    std::uint64_t open() {
        if (size_ < headerSize + trailerSize + 1) {
            refuse("too short");
        }
        const std::uint8_t* trailer = bytes_ + size_ - trailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        tableOffset_ = bigEndian(trailer + 24, 8);
        const auto validSize = [](int size) { return size >= 1 && size <= 8; };
        if (!validSize(offsetSize_) || !validSize(refSize_)) {
            refuse("bad trailer sizes");
        }
        const std::uint64_t objectsEnd = size_ - trailerSize;
        if (count_ == 0 || top >= count_ || tableOffset_ < headerSize || tableOffset_ > objectsEnd ||
            count_ > (objectsEnd - tableOffset_) / static_cast<std::uint64_t>(offsetSize_)) {
            refuse("bad trailer");
        }
        budget_ = size_; // values made, at most one per byte of the file
        return top;
    }

    // One value, with every check (a fresh budget of one value per byte of the file).
    PropertyList value(std::uint64_t index) {
        budget_ = size_;
        return object(index, 1);
    }

    // The same container at the same place of an earlier file, and the value it was decoded to.
    struct Counterpart {
        const Decoder* theirs = nullptr;
        std::uint64_t index = 0;
        const PropertyList* value = nullptr;
    };

    // One value whose objects are numbered up to `end` (the next value's first object): its
    // large containers (of at least `sharedRun` objects) are made shared, and those that are,
    // object for object, the same as at the same place of `previous` are taken from there when
    // shared there.
    PropertyList value(std::uint64_t index, std::uint64_t end, const Counterpart* previous) {
        budget_ = size_;
        share_ = true;
        return object(index, 1, end, previous);
    }

    // The members of the dictionary `index`: keys and the numbers of their values.
    std::vector<SuiteFile::Member> members(std::uint64_t index) const {
        std::uint64_t at = offsetOf(index);
        const std::uint8_t marker = *span(at, 1);
        ++at;
        if ((marker >> 4) != 0xd) {
            refuse("the top object is not a dictionary");
        }
        const std::uint64_t n = length(marker, at);
        if (n > (tableOffset_ - at) / (2 * static_cast<std::uint64_t>(refSize_))) {
            refuse("data outside the object area");
        }
        std::vector<SuiteFile::Member> out;
        out.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t value = reference(at + (n + i) * refSize_);
            offsetOf(value); // checks the number
            out.push_back({string(reference(at + i * refSize_)), value});
        }
        return out;
    }

    // The bytes of object `index` and, for containers, how many references end them; false for a
    // marker this reader does not take or bytes outside the object area.
    bool extent(std::uint64_t index, const std::uint8_t*& start, std::uint64_t& size,
                std::uint64_t& references, int& refSize) const {
        if (index >= count_) {
            return false;
        }
        const std::uint64_t begin =
            bigEndian(bytes_ + tableOffset_ + index * static_cast<std::uint64_t>(offsetSize_), offsetSize_);
        if (begin < headerSize || begin >= tableOffset_) {
            return false;
        }
        const std::uint8_t marker = bytes_[begin];
        std::uint64_t at = begin + 1;
        std::uint64_t n = marker & 0x0f;
        const auto type = marker >> 4;
        if (type == 0x4 || type == 0x5 || type == 0x6 || type == 0xa || type == 0xd) {
            if (n == 0x0f) {
                if (at >= tableOffset_) {
                    return false;
                }
                const std::uint8_t lengthMarker = bytes_[at];
                if ((lengthMarker & 0xf0) != 0x10 || (lengthMarker & 0x0f) > 3) {
                    return false;
                }
                const int bytes = 1 << (lengthMarker & 0x0f);
                if (static_cast<std::uint64_t>(bytes) > tableOffset_ - at - 1) {
                    return false;
                }
                n = bigEndian(bytes_ + at + 1, bytes);
                at += 1 + bytes;
            }
        }
        std::uint64_t body = 0;
        references = 0;
        switch (type) {
        case 0x0:
            if (marker != 0x08 && marker != 0x09) {
                return false;
            }
            break;
        case 0x1:
            if (n > 3) {
                return false;
            }
            body = std::uint64_t{1} << n;
            break;
        case 0x2:
            if (marker != 0x22 && marker != 0x23) {
                return false;
            }
            body = marker == 0x22 ? 4 : 8;
            break;
        case 0x3:
            if (marker != 0x33) {
                return false;
            }
            body = 8;
            break;
        case 0x4:
        case 0x5:
            body = n;
            break;
        case 0x6:
            if (n > tableOffset_) {
                return false;
            }
            body = 2 * n;
            break;
        case 0xa:
        case 0xd:
            references = type == 0xa ? n : 2 * n;
            if (references > tableOffset_) {
                return false;
            }
            body = references * static_cast<std::uint64_t>(refSize_);
            break;
        default:
            return false;
        }
        if (body > tableOffset_ - at) {
            return false;
        }
        start = bytes_ + begin;
        size = at - begin + body;
        refSize = refSize_;
        return true;
    }

    std::uint64_t count() const { return count_; }
    // Where object `index` (below count()) begins, unchecked, and the bytes at an offset.
    std::uint64_t offsetAt(std::uint64_t index) const {
        return bigEndian(bytes_ + tableOffset_ + index * static_cast<std::uint64_t>(offsetSize_),
                         offsetSize_);
    }
    const std::uint8_t* at(std::uint64_t offset) const { return bytes_ + offset; }

    // The text of a string object whose extent is [start, start + size).
    std::optional<std::string_view> text(const std::uint8_t* start, std::uint64_t size,
                                         std::string& storage) const {
        const auto type = *start >> 4;
        const std::uint64_t header =
            (*start & 0x0f) == 0x0f ? 2 + (std::uint64_t{1} << (start[1] & 0x0f)) : 1;
        if (type == 0x5) {
            for (std::uint64_t i = header; i < size; ++i) {
                if (start[i] == 0 || start[i] >= 0x80) {
                    return std::nullopt;
                }
            }
            return std::string_view(reinterpret_cast<const char*>(start + header), size - header);
        }
        if (type == 0x6) {
            try {
                storage = utf16(start + header, (size - header) / 2);
            } catch (const PropertyListError&) {
                return std::nullopt;
            }
            return std::string_view(storage);
        }
        return std::nullopt;
    }

    std::uint64_t referenceAt(const std::uint8_t* end, std::uint64_t k, std::uint64_t total) const {
        return bigEndian(end - (total - k) * static_cast<std::uint64_t>(refSize_), refSize_);
    }

private:
    static std::uint64_t bigEndian(const std::uint8_t* at, int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | at[i];
        }
        return value;
    }

    // Bytes [at, at + length) of the object area, checked.
    const std::uint8_t* span(std::uint64_t at, std::uint64_t length) const {
        if (at < headerSize || at > tableOffset_ || length > tableOffset_ - at) {
            refuse("data outside the object area");
        }
        return bytes_ + at;
    }

    std::uint64_t offsetOf(std::uint64_t index) const {
        if (index >= count_) {
            refuse("reference to a missing object");
        }
        return bigEndian(bytes_ + tableOffset_ + index * static_cast<std::uint64_t>(offsetSize_),
                         offsetSize_);
    }

    // The length that follows a marker with 0xf in its low nibble; `at` moves past it.
    std::uint64_t length(std::uint8_t marker, std::uint64_t& at) const {
        const std::uint64_t small = marker & 0x0f;
        if (small != 0x0f) {
            return small;
        }
        const std::uint8_t lengthMarker = *span(at, 1);
        if ((lengthMarker & 0xf0) != 0x10 || (lengthMarker & 0x0f) > 3) {
            refuse("bad length");
        }
        const int bytes = 1 << (lengthMarker & 0x0f);
        const std::uint64_t value = bigEndian(span(at + 1, bytes), bytes);
        at += 1 + bytes;
        return value;
    }

    std::string utf16(const std::uint8_t* at, std::uint64_t units) const {
        std::string text;
        text.reserve(units);
        for (std::uint64_t i = 0; i < units; ++i) {
            std::uint32_t code = static_cast<std::uint32_t>(at[2 * i]) << 8 | at[2 * i + 1];
            if (code >= 0xd800 && code <= 0xdbff) {
                if (i + 1 >= units) {
                    refuse("broken UTF-16");
                }
                const std::uint32_t low = static_cast<std::uint32_t>(at[2 * i + 2]) << 8 | at[2 * i + 3];
                if (low < 0xdc00 || low > 0xdfff) {
                    refuse("broken UTF-16");
                }
                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                ++i;
            } else if ((code >= 0xdc00 && code <= 0xdfff) || code == 0) {
                refuse(code == 0 ? "NUL in a string" : "broken UTF-16");
            }
            if (code < 0x80) {
                text.push_back(static_cast<char>(code));
            } else if (code < 0x800) {
                text.push_back(static_cast<char>(0xc0 | (code >> 6)));
                text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
            } else if (code < 0x10000) {
                text.push_back(static_cast<char>(0xe0 | (code >> 12)));
                text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
                text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
            } else {
                text.push_back(static_cast<char>(0xf0 | (code >> 18)));
                text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
                text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
                text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
            }
        }
        return text;
    }

    std::string string(std::uint64_t index) const {
        std::uint64_t at = offsetOf(index);
        const std::uint8_t marker = *span(at, 1);
        ++at;
        const std::uint64_t n = length(marker, at);
        if ((marker & 0xf0) == 0x50) {
            const std::uint8_t* text = span(at, n);
            for (std::uint64_t i = 0; i < n; ++i) {
                if (text[i] == 0 || text[i] >= 0x80) {
                    refuse("bad ASCII string");
                }
            }
            return std::string(reinterpret_cast<const char*>(text), n);
        }
        if ((marker & 0xf0) == 0x60) {
            if (n > (tableOffset_ - at) / 2) {
                refuse("data outside the object area");
            }
            return utf16(span(at, n * 2), n);
        }
        refuse("a dictionary key that is not a string");
    }

    std::uint64_t reference(std::uint64_t at) const { return bigEndian(span(at, refSize_), refSize_); }

    // Where the objects of a value referred to at `k` of `count` references end: at the first later
    // reference beyond it (writers number a container's members one after the other), else at
    // the container's own end. Only an estimate for the sharing and the comparison of a run,
    // which compares every object reached anyway.
    std::uint64_t memberEnd(std::uint64_t at, std::uint64_t k, std::uint64_t count, std::uint64_t first,
                            std::uint64_t end) const {
        for (std::uint64_t j = k + 1; j < count && j < k + 9; ++j) {
            const std::uint64_t next = reference(at + j * refSize_);
            if (next > first) {
                return std::min(next, end);
            }
        }
        return end;
    }

    // The counterpart of the member at `k` of the container that `previous` is the counterpart of
    // (same number, same kind): the earlier file's member at the same place and its value.
    static std::optional<Counterpart> memberCounterpart(const Counterpart& previous, bool dictionary,
                                                        std::uint64_t k, std::string_view key) {
        const Decoder& theirs = *previous.theirs;
        const std::uint8_t* start = nullptr;
        std::uint64_t size = 0, references = 0;
        int refSize = 0;
        if (!theirs.extent(previous.index, start, size, references, refSize)) {
            return std::nullopt;
        }
        const std::uint8_t* end = start + size;
        if (dictionary) {
            const auto* members = previous.value->dictionary();
            if ((*start >> 4) != 0xd || !members || references != 2 * members->size() ||
                k >= members->size()) {
                return std::nullopt; // another kind, or keys written twice
            }
            const std::uint64_t keyNumber = theirs.referenceAt(end, k, references);
            const std::uint8_t* keyStart = nullptr;
            std::uint64_t keySize = 0, keyReferences = 0;
            std::string storage;
            if (!theirs.extent(keyNumber, keyStart, keySize, keyReferences, refSize)) {
                return std::nullopt;
            }
            const auto text = theirs.text(keyStart, keySize, storage);
            if (!text || *text != key) {
                return std::nullopt;
            }
            const auto found = members->find(key);
            if (found == members->end()) {
                return std::nullopt;
            }
            return Counterpart{&theirs, theirs.referenceAt(end, members->size() + k, references),
                               &found->second};
        }
        const auto* elements = previous.value->array();
        if ((*start >> 4) != 0xa || !elements || references != elements->size() || k >= elements->size()) {
            return std::nullopt;
        }
        return Counterpart{&theirs, theirs.referenceAt(end, k, references), &(*elements)[k]};
    }

    PropertyList object(std::uint64_t index, int depth, std::uint64_t end = 0,
                        const Counterpart* previous = nullptr) {
        if (depth > maximumDepth) {
            refuse("nested too deeply");
        }
        if (budget_ == 0) {
            refuse("more values than the file can hold");
        }
        --budget_;
        std::uint64_t at = offsetOf(index);
        const std::uint8_t marker = *span(at, 1);
        ++at;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) {
                return PropertyList(marker == 0x09);
            }
            refuse("a value a suite cannot hold");
        case 0x1: {
            const int n = marker & 0x0f;
            if (n > 3) {
                refuse("an integer beyond 64 bits");
            }
            const int bytes = 1 << n;
            const std::uint64_t raw = bigEndian(span(at, bytes), bytes);
            return PropertyList(static_cast<std::int64_t>(raw)); // eight bytes are signed, fewer unsigned
        }
        case 0x2: {
            if (marker == 0x22) {
                return PropertyList(static_cast<double>(
                    std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(span(at, 4), 4)))));
            }
            if (marker == 0x23) {
                return PropertyList(std::bit_cast<double>(bigEndian(span(at, 8), 8)));
            }
            refuse("bad real");
        }
        case 0x3:
            if (marker != 0x33) {
                refuse("bad date");
            }
            return PropertyList(Date(std::bit_cast<double>(bigEndian(span(at, 8), 8))));
        case 0x4: {
            const std::uint64_t n = length(marker, at);
            return PropertyList(Data(span(at, n), n));
        }
        case 0x5:
        case 0x6:
            return PropertyList(string(index));
        case 0xa: {
            const std::uint64_t n = length(marker, at);
            if (n > (tableOffset_ - at) / static_cast<std::uint64_t>(refSize_)) {
                refuse("data outside the object area");
            }
            const bool large = share_ && end > index && end - index >= sharedRun;
            if (large && takePrevious(index, end, previous, PropertyList::Type::Array)) {
                return *previous->value;
            }
            const bool descend = large && previous && previous->index == index;
            PropertyList::Array array;
            array.reserve(n);
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint64_t member = reference(at + i * refSize_);
                if (!large) {
                    array.push_back(object(member, depth + 1));
                    continue;
                }
                const auto counterpart = descend ? memberCounterpart(*previous, false, i, {}) : std::nullopt;
                array.push_back(object(member, depth + 1, memberEnd(at, i, n, member, end),
                                       counterpart ? &*counterpart : nullptr));
            }
            return large ? PropertyList::shared(std::move(array)) : PropertyList(std::move(array));
        }
        case 0xd: {
            const std::uint64_t n = length(marker, at);
            if (n > (tableOffset_ - at) / (2 * static_cast<std::uint64_t>(refSize_))) {
                refuse("data outside the object area");
            }
            const bool large = share_ && end > index && end - index >= sharedRun;
            if (large && takePrevious(index, end, previous, PropertyList::Type::Dictionary)) {
                return *previous->value;
            }
            const bool descend = large && previous && previous->index == index;
            PropertyList::Dictionary dictionary;
            for (std::uint64_t i = 0; i < n; ++i) {
                std::string key = string(reference(at + i * refSize_));
                const std::uint64_t member = reference(at + (n + i) * refSize_);
                PropertyList value;
                if (!large) {
                    value = object(member, depth + 1);
                } else {
                    const auto counterpart =
                        descend ? memberCounterpart(*previous, true, i, key) : std::nullopt;
                    value = object(member, depth + 1, memberEnd(at + n * refSize_, i, n, member, end),
                                   counterpart ? &*counterpart : nullptr);
                }
                // Files written here keep their keys in ascending order: each goes at the end,
                // with one comparison rather than a search.
                if (dictionary.empty() || dictionary.rbegin()->first < key) {
                    dictionary.emplace_hint(dictionary.end(), std::move(key), std::move(value));
                } else {
                    dictionary.insert_or_assign(std::move(key), std::move(value));
                }
            }
            return large ? PropertyList::shared(std::move(dictionary)) : PropertyList(std::move(dictionary));
        }
        default:
            refuse("a value a suite cannot hold");
        }
    }

    // Whether the container `index` (objects up to `end`) is the same as its counterpart, which
    // is shared and of the same kind: then the counterpart's value is taken as it stands.
    bool takePrevious(std::uint64_t index, std::uint64_t end, const Counterpart* previous,
                      PropertyList::Type type) const;

    // Containers of at least this many objects are shared when `share_`.
    static constexpr std::uint64_t sharedRun = 32;

public:
    // The objects of this file found the same as in the one compared with (see sameObjects).
    std::vector<bool>* proven_ = nullptr;

private:
    const std::uint8_t* bytes_;
    std::uint64_t size_;
    bool share_ = false;
    int offsetSize_ = 0;
    int refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::uint64_t budget_ = 0;
};

// Whether objects [first, end) lie in both files at the same places relative to the first one,
// each within the run, with the run's bytes equal; the references out of the run are added to
// `outside`, each once (a reference beyond the objects is left to the caller's walk, which refuses
// it). The bytes being equal, every object of the run has the same extent and references in
// both files (the reference sizes are the same), so it is the same object.
// `known`, when given, are the references out of the same run of `theirs` found before: the bytes
// being equal, they are those of `mine`, which is then not scanned again.
bool sameRun(const Decoder& mine, const Decoder& theirs, std::uint64_t first, std::uint64_t end,
             const std::vector<std::uint64_t>* known, std::vector<std::uint64_t>& outside) {
    const std::uint64_t startA = mine.offsetAt(first);
    const std::uint64_t startB = theirs.offsetAt(first);
    const std::uint64_t endA = end < mine.count() ? mine.offsetAt(end) : mine.tableOffset();
    const std::uint64_t endB = end < theirs.count() ? theirs.offsetAt(end) : theirs.tableOffset();
    if (startA < headerSize || startB < headerSize || endA <= startA || endB <= startB ||
        endA > mine.tableOffset() || endB > theirs.tableOffset() || endA - startA != endB - startB) {
        return false;
    }
    // When the run of `theirs` was found the same before (`known`), each of its objects was seen
    // to begin within it; at the same place in both files, with offsets of the same width, equal
    // offset entries then put every object of `mine` within its run too, so the entries are
    // compared as bytes rather than read one by one (400,000 of them for the large playlists).
    const bool sameEntries =
        known && startA == startB && mine.offsetSize() == theirs.offsetSize() &&
        std::memcmp(
            mine.at(mine.tableOffset() + (first + 1) * static_cast<std::uint64_t>(mine.offsetSize())),
            theirs.at(theirs.tableOffset() + (first + 1) * static_cast<std::uint64_t>(theirs.offsetSize())),
            (end - first - 1) * static_cast<std::uint64_t>(mine.offsetSize())) == 0;
    for (std::uint64_t i = first + 1; !sameEntries && i < end; ++i) {
        const std::uint64_t a = mine.offsetAt(i);
        const std::uint64_t b = theirs.offsetAt(i);
        if (a < startA || a >= endA || b < startB || a - startA != b - startB) {
            return false;
        }
    }
    if (std::memcmp(mine.at(startA), theirs.at(startB), endA - startA) != 0) {
        return false;
    }
    if (known) {
        outside.insert(outside.end(), known->begin(), known->end());
        return true;
    }
    std::vector<bool> queued(mine.count(), false);
    const std::size_t before = outside.size();
    for (std::uint64_t i = first; i < end; ++i) {
        const std::uint8_t* start = nullptr;
        std::uint64_t size = 0, references = 0;
        int refSize = 0;
        if (!mine.extent(i, start, size, references, refSize) ||
            static_cast<std::uint64_t>(start - mine.at(0)) + size > endA) {
            outside.resize(before);
            return false;
        }
        for (std::uint64_t k = 0; k < references; ++k) {
            const std::uint64_t reference = mine.referenceAt(start + size, k, references);
            // Records of a run refer to the same few texts before it again and again (their keys):
            // each is followed once.
            if (reference >= first && reference < end) {
                continue;
            }
            if (reference >= queued.size()) {
                outside.push_back(reference);
            } else if (!queued[reference]) {
                queued[reference] = true;
                outside.push_back(reference);
            }
        }
    }
    return true;
}

// Whether the objects reached from `first` are the same bytes with the same numbers in both files,
// its run [first, end) compared in one piece (with `known`: the references out of it found before)
// and the rest object by object. The references out of the run are left in `outside`.
// `proven`, when given, marks the objects found the same before (against the same file): those
// are not compared again, and the run is marked when it is the same.
bool sameObjects(const Decoder& mine, const Decoder& theirs, std::uint64_t first, std::uint64_t end,
                 const std::vector<std::uint64_t>* known, std::vector<std::uint64_t>& outside,
                 std::vector<bool>* proven) {
    std::vector<bool> seen(mine.count(), false);
    std::vector<std::uint64_t> pending{first};
    outside.clear();
    if (end > first + 1) {
        if (mine.refSize() != theirs.refSize() || end > theirs.count() || end > mine.count()) {
            return false;
        }
        if (!sameRun(mine, theirs, first, end, known, outside)) {
            return false;
        }
        pending = outside;
        std::fill(seen.begin() + static_cast<std::ptrdiff_t>(first),
                  seen.begin() + static_cast<std::ptrdiff_t>(end), true);
    }
    while (!pending.empty()) {
        const std::uint64_t index = pending.back();
        pending.pop_back();
        if (index >= seen.size() || seen[index]) {
            continue;
        }
        seen[index] = true;
        // The texts a record's current form shares with its legacy form lie in runs found the
        // same before: those are not compared one by one.
        if (proven && index < proven->size() && (*proven)[index]) {
            continue;
        }
        const std::uint8_t* a = nullptr;
        const std::uint8_t* b = nullptr;
        std::uint64_t sizeA = 0, sizeB = 0, referencesA = 0, referencesB = 0;
        int refA = 0, refB = 0;
        if (!mine.extent(index, a, sizeA, referencesA, refA) ||
            !theirs.extent(index, b, sizeB, referencesB, refB) || sizeA != sizeB ||
            referencesA != referencesB || refA != refB || std::memcmp(a, b, sizeA) != 0) {
            return false;
        }
        for (std::uint64_t k = 0; k < referencesA; ++k) {
            pending.push_back(mine.referenceAt(a + sizeA, k, referencesA));
        }
    }
    if (proven && end > first + 1 && end <= proven->size()) {
        std::fill(proven->begin() + static_cast<std::ptrdiff_t>(first),
                  proven->begin() + static_cast<std::ptrdiff_t>(end), true);
    }
    return true;
}

bool Decoder::takePrevious(std::uint64_t index, std::uint64_t end, const Counterpart* previous,
                           PropertyList::Type type) const {
    if (!previous || previous->index != index || !previous->value->sharedIdentity() ||
        previous->value->type() != type) {
        return false;
    }
    std::vector<std::uint64_t> outside;
    return sameObjects(*this, *previous->theirs, index, end, nullptr, outside, proven_);
}

// Where the objects of the top-level value `value` end: at the next value's first object.
std::uint64_t valueEnd(const std::vector<SuiteFile::Member>& members, std::uint64_t value,
                       std::uint64_t count) {
    std::uint64_t end = count;
    for (const auto& member : members) {
        if (member.value > value && member.value < end) {
            end = member.value;
        }
    }
    return end;
}

} // namespace

std::optional<SuiteFile> SuiteFile::open(std::shared_ptr<const Data> bytes) {
    if (!bytes || bytes->size() < headerSize || std::memcmp(bytes->data(), "bplist00", headerSize) != 0) {
        return std::nullopt;
    }
    SuiteFile file;
    Decoder decoder(*bytes);
    file.members_ = decoder.members(decoder.open());
    file.offsetSize_ = decoder.offsetSize();
    file.refSize_ = decoder.refSize();
    file.count_ = decoder.count();
    file.tableOffset_ = decoder.tableOffset();
    file.bytes_ = std::move(bytes);
    return file;
}

bool SuiteFile::object(std::uint64_t number, Object& out) const {
    const Decoder decoder(*bytes_, offsetSize_, refSize_, count_, tableOffset_);
    int refSize = 0;
    return decoder.extent(number, out.start, out.size, out.references, refSize);
}

std::optional<std::string_view> SuiteFile::text(const Object& object, std::string& storage) const {
    const Decoder decoder(*bytes_, offsetSize_, refSize_, count_, tableOffset_);
    return decoder.text(object.start, object.size, storage);
}

std::vector<bool>* SuiteFile::provenAgainst(const SuiteFile& previous) const {
    const bool same =
        !provenAgainst_.owner_before(previous.bytes_) && !previous.bytes_.owner_before(provenAgainst_);
    if (!same || proven_.size() != count_) {
        provenAgainst_ = previous.bytes_;
        proven_.assign(count_, false);
    }
    return &proven_;
}

PropertyList SuiteFile::decode(std::uint64_t value) const {
    Decoder decoder(*bytes_);
    decoder.open();
    return decoder.value(value, valueEnd(members_, value, count_), nullptr);
}

PropertyList SuiteFile::decode(std::uint64_t value, const SuiteFile& previous, std::uint64_t previousValue,
                               const PropertyList& previousDecoded) const {
    Decoder decoder(*bytes_);
    decoder.open();
    Decoder theirs(*previous.bytes_);
    try {
        theirs.open();
    } catch (const PropertyListError&) {
        return decoder.value(value, valueEnd(members_, value, count_), nullptr);
    }
    const Decoder::Counterpart counterpart{&theirs, previousValue, &previousDecoded};
    decoder.proven_ = provenAgainst(previous);
    return decoder.value(value, valueEnd(members_, value, count_), &counterpart);
}

bool SuiteFile::sameAs(std::uint64_t value, const SuiteFile& previous, std::uint64_t previousValue) const {
    if (value != previousValue) {
        return false; // numbered differently: the references could not be the same bytes
    }
    Decoder mine(*bytes_);
    Decoder theirs(*previous.bytes_);
    try {
        mine.open();
        theirs.open();
    } catch (const PropertyListError&) {
        return false;
    }
    // Writers number a value's objects from its first up to the next top-level value (those
    // written here and the general writers alike), so an unchanged value is one run of objects at
    // the same relative places in both files: compared in one memcmp, with only its references out
    // of the run (texts numbered before it) followed one by one. A run that differs anywhere
    // counts as a change (the value is decoded and kept when equal), which spares a walk of a
    // large changed value up to its first difference. A value of one object is walked.
    const std::uint64_t end = valueEnd(members_, value, mine.count());
    const auto previousRun = previous.runs_.find(value);
    const bool known = previousRun != previous.runs_.end() && previousRun->second.end == end;
    std::vector<std::uint64_t> outside;
    if (!sameObjects(mine, theirs, value, end, known ? &previousRun->second.outside : nullptr, outside,
                     provenAgainst(previous))) {
        return false;
    }
    if (end > value + 1) {
        runs_.insert_or_assign(value, Run{end, std::move(outside)});
    }
    return true;
}

PropertyList decodeSuiteFile(const Data& bytes) {
    if (bytes.size() >= headerSize && std::memcmp(bytes.data(), "bplist00", headerSize) == 0) {
        return Decoder(bytes).decode();
    }
    return readPropertyList(bytes);
}

} // namespace platform::foundation
