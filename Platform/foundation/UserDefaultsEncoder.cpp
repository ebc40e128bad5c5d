#include "Platform/foundation/UserDefaultsEncoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::foundation {

namespace {

// The reader keeps dates as whole seconds in 32 bits around 2001.
constexpr double earliestDate = -2147483648.0;
constexpr double latestDate = 2147483647.0;

// Each distinct string once, numbered in the order first met: an open-addressing table of
// (hash, number) pairs, eight bytes a slot so that the table of a large suite stays in cache, and
// grown from the hashes it keeps without reading a text again; the text of a number is found
// through `textOf` (the strings of the value being written, which outlive the encoder).
class StringTable {
public:
    StringTable() : slots_(1 << 12) {}

    // The number of `text`, or `fresh` after recording it under that number; `textOf(n)` gives
    // the text recorded under n.
    template <class TextOf>
    std::uint64_t findOrInsert(std::string_view text, std::uint64_t fresh, TextOf&& textOf) {
        if ((used_ + 1) * 2 > slots_.size()) {
            grow();
        }
        const std::uint32_t hash = hashOf(text);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.number == empty) {
                slot = Slot{hash, static_cast<std::uint32_t>(fresh)};
                ++used_;
                lastSlot_ = i;
                return fresh;
            }
            if (slot.hash == hash && textOf(slot.number) == text) {
                return slot.number;
            }
        }
    }

    // The number of `text` when recorded, without recording it.
    template <class TextOf> std::optional<std::uint64_t> find(std::string_view text, TextOf&& textOf) const {
        const std::uint32_t hash = hashOf(text);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.number == empty) {
                return std::nullopt;
            }
            if (slot.hash == hash && textOf(slot.number) == text) {
                return slot.number;
            }
        }
    }

    // Room for `extra` more insertions without growing.
    void reserve(std::size_t extra) {
        while ((used_ + extra + 1) * 2 > slots_.size()) {
            grow();
        }
    }

    // The slot of the latest insertion, and how often the table grew (which moves every slot).
    std::size_t lastSlot() const { return lastSlot_; }
    std::uint64_t growths() const { return growths_; }
    // Empties a slot: only the latest insertions, latest first, and only while the table did not
    // grow since, so that no probe sequence passes through the slot.
    void erase(std::size_t slot) {
        slots_[slot].number = empty;
        --used_;
    }

private:
    static constexpr std::uint32_t empty = 0xffffffff; // no object has this number
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t number = empty;
    };

    static std::uint32_t hashOf(std::string_view text) {
        std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ text.size();
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            h = (std::rotl(h, 5) ^ word) * 0x517cc1b727220a95ULL;
        }
        if (i < text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, text.size() - i);
            h = (std::rotl(h, 5) ^ word) * 0x517cc1b727220a95ULL;
        }
        // Final mix, so that every bit of the slot and the tag depends on every byte.
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

    void grow() {
        ++growths_;
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.number == empty) {
                continue;
            }
            std::size_t i = slot.hash & mask;
            while (slots_[i].number != empty) {
                i = (i + 1) & mask;
            }
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::size_t lastSlot_ = 0;
    std::uint64_t growths_ = 0;
};

// This writer's objects lie one after another in the order of their numbers: reads the one at `at`
// (before `end`) and moves past it. False for bytes that are not an object a suite holds.
bool nextObject(const std::uint8_t*& at, const std::uint8_t* end, int refSize, SuiteFile::Object& object) {
    if (at >= end) {
        return false;
    }
    const std::uint8_t marker = *at;
    const int type = marker >> 4;
    std::uint64_t n = marker & 0x0f;
    std::uint64_t header = 1;
    if (n == 0x0f && (type == 0x4 || type == 0x5 || type == 0x6 || type == 0xa || type == 0xd)) {
        if (end - at < 2 || (at[1] & 0xf0) != 0x10 || (at[1] & 0x0f) > 3) {
            return false;
        }
        const int bytes = 1 << (at[1] & 0x0f);
        if (end - at < 2 + bytes) {
            return false;
        }
        n = 0;
        for (int i = 0; i < bytes; ++i) {
            n = (n << 8) | at[2 + i];
        }
        header = 2 + static_cast<std::uint64_t>(bytes);
    }
    const auto available = static_cast<std::uint64_t>(end - at) - header;
    std::uint64_t body = 0;
    object.references = 0;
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
        if (n != 2 && n != 3) {
            return false;
        }
        body = std::uint64_t{1} << n;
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
        if (n > available / 2) {
            return false;
        }
        body = 2 * n;
        break;
    case 0xa:
    case 0xd:
        object.references = type == 0xa ? n : 2 * n;
        if (object.references > available / static_cast<std::uint64_t>(refSize)) {
            return false;
        }
        body = object.references * static_cast<std::uint64_t>(refSize);
        break;
    default:
        return false;
    }
    if (body > available) {
        return false;
    }
    object.start = at;
    object.size = header + body;
    at += object.size;
    return true;
}

// Objects are numbered depth first: a container, then its keys (dictionaries) and its members,
// each string at its first appearance only; the object table follows that order.
class Encoder {
public:
    // Thrown when a copy that turned out impossible cannot be undone; the write starts again
    // without copying.
    struct Restart {};
    // Thrown when the rest of the previous file, taken whole, turned out not to be what a full
    // write gives; the write starts again without taking it.
    struct TailRefused {};

    explicit Encoder(bool mayTakeTail = true, const SuiteFileSharedObjects* previousShared = nullptr,
                     bool recordShared = false)
        : previousShared_(previousShared), recordShared_(recordShared), mayTakeTail_(mayTakeTail) {}

    // Where the shared containers of the values just encoded lie in the file.
    SuiteFileSharedObjects takeShared() { return std::move(shared_); }

    Data encode(const PropertyList& root) {
        flatten(root);
        return finish();
    }

    template <class Map> Data encode(const Map& root) {
        nodes_.push_back(Node{});
        nodes_[0].kind = Node::Kind::bareDictionary;
        flattenMembers(root, 0);
        return finish();
    }

    // The contents of a suite, taking the objects of every value that is the very object
    // `previousValues` holds under its key from `previous`, the file this writer made of
    // `previousValues`, rather than walking the value again.
    Data encode(const UserDefaultsValues& root, const SuiteFile& previous,
                const UserDefaultsValues& previousValues) {
        previous_ = &previous;
        std::map<std::string_view, std::uint64_t> numbers;
        for (const auto& member : previous.members()) {
            numbers.insert_or_assign(member.key, member.value);
        }
        nodes_.push_back(Node{});
        nodes_[0].kind = Node::Kind::bareDictionary;
        const std::uint64_t first = children_.size();
        children_.resize(first + root.size() * 2);
        nodes_[0].first = narrow(first);
        nodes_[0].count = narrow(root.size() * 2);
        std::uint64_t at = first;
        for (const auto& [key, value] : root) {
            const std::uint64_t child = stringNode(key);
            children_[at++] = child;
        }
        // The values from `tail` on are the very objects written before, under the same keys as
        // before: when the strings numbered before them are the same as there, their objects are
        // the rest of the previous file, taken whole.
        std::size_t tail = root.size();
        std::vector<std::uint64_t> previousNumbers;
        if (previous.members().size() == root.size()) {
            previousNumbers.reserve(root.size());
            auto member = previous.members().begin();
            for (const auto& [key, value] : root) {
                if (member->key != key) {
                    previousNumbers.clear();
                    break;
                }
                previousNumbers.push_back(member->value);
                ++member;
            }
        }
        if (!previousNumbers.empty()) {
            auto it = root.end();
            while (it != root.begin()) {
                const auto& [key, value] = *std::prev(it);
                const auto before = previousValues.find(key);
                if (before == previousValues.end() || !before->second.sameObject(value)) {
                    break;
                }
                --it;
                --tail;
            }
        }
        std::size_t index = 0;
        for (const auto& [key, value] : root) {
            if (index == tail && mayTakeTail_ && copiedTail(previousNumbers, tail, at)) {
                break;
            }
            ++index;
            std::optional<std::uint64_t> child;
            const auto before = previousValues.find(key);
            const auto number = numbers.find(key);
            if (before != previousValues.end() && number != numbers.end() &&
                before->second.sameObject(value)) {
                child = copied(number->second);
            }
            if (!child) {
                child = flatten(*value);
            }
            children_[at++] = *child;
        }
        return finish();
    }

private:
    Data finish() {
        const std::uint64_t tailCount = tail_ ? previous_->objectCount() - tail_->first : 0;
        if (recordShared_ && previousShared_) {
            carrySharedOver();
        }
        const std::uint64_t count = nodes_.size() + tailCount;
        refSize_ = count <= 0xff ? 1 : count <= 0xffff ? 2 : 4;
        const std::uint64_t tailStart = tailCount != 0 ? previous_->offset(tail_->first) : 0;
        const std::uint64_t tailBytes = tailCount != 0 ? previous_->tableOffset() - tailStart : 0;
        // Wider references than in the previous file take room of their own.
        out_.reserve(64 + nodes_.size() * 16 +
                     tailBytes * (tailCount != 0 && refSize_ > previous_->referenceSize() ? 2 : 1) +
                     count * 8);
        out_.insert(out_.end(), {'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        std::vector<std::uint64_t> offsets;
        offsets.reserve(count);
        for (const Node& node : nodes_) {
            offsets.push_back(out_.size());
            write(node);
        }
        if (tailCount != 0) {
            writeTail(offsets, tailStart, tailBytes);
        }
        const std::uint64_t tableOffset = out_.size();
        const int offsetSize = tableOffset <= 0xff         ? 1
                               : tableOffset <= 0xffff     ? 2
                               : tableOffset <= 0xffffffff ? 4
                                                           : 8;
        putNumbers(offsets.data(), offsets.size(), offsetSize);
        // Trailer: six unused bytes, the two sizes, object count, top object, table offset.
        out_.insert(out_.end(), 6, 0);
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        putBigEndian(count, 8);
        putBigEndian(0, 8);
        putBigEndian(tableOffset, 8);
        if (tailCheck_.valid() && !tailCheck_.get()) {
            throw TailRefused{};
        }
        return Data(std::move(out_));
    }

    // 24 bytes: a large suite has millions of objects.
    struct Node {
        enum class Kind : std::uint8_t {
            value,
            string,
            bareDictionary,
            copied,
            copiedString,
            copiedContainer
        };
        // The value (Kind::value), the text's first byte (Kind::string), or the object's first byte
        // in the previous file (the copied kinds).
        const void* pointer = nullptr;
        std::uint32_t first = 0; // containers: their references in children_
        // Arrays: elements; dictionaries: keys, then values; texts and copied objects: bytes.
        std::uint32_t count = 0;
        Kind kind = Kind::value;
        // Copied containers: the bytes before their references; copied strings: the bytes before
        // their text in the previous file (0: written again from the text).
        std::uint8_t header = 0;

        const PropertyList& value() const { return *static_cast<const PropertyList*>(pointer); }
        std::string_view text() const { return {static_cast<const char*>(pointer), count}; }
    };

    static std::uint32_t narrow(std::uint64_t n) {
        if (n > 0xffffffffULL) {
            throw PropertyListError("a suite file cannot hold four thousand million values");
        }
        return static_cast<std::uint32_t>(n);
    }

    std::uint64_t stringNode(std::string_view text) {
        // The keys of a record's dictionaries and its recurring values come again and again: the
        // latest number of a short text is looked at first.
        Recent* recent = nullptr;
        if (!text.empty() && text.size() <= 48) {
            recent = &recent_[recentSlot(text)];
            if (recent->size == text.size() && recent->number != none &&
                std::memcmp(recent->text, text.data(), text.size()) == 0) {
                return recent->number;
            }
        }
        // A value that repeats the texts of one walked before (the legacy form of a record holds
        // the record's texts) meets them in the order they were numbered: the string after the
        // last one found is tried before the table.
        if (predicted_ < order_.size()) {
            const std::uint64_t guess = order_[predicted_];
            const Node& node = nodes_[guess];
            if (node.count == text.size() && std::memcmp(node.pointer, text.data(), text.size()) == 0) {
                ++predicted_;
                if (recent) {
                    *recent = Recent{text.data(), static_cast<std::uint32_t>(text.size()),
                                     static_cast<std::uint32_t>(guess)};
                }
                return guess;
            }
        }
        if (nodes_.size() >= 0xffffffffULL) {
            throw PropertyListError("a suite file cannot hold four thousand million values");
        }
        const std::uint64_t index = strings_.findOrInsert(
            text, nodes_.size(), [this](std::uint64_t number) { return nodes_[number].text(); });
        if (index == nodes_.size()) {
            Node node;
            node.kind = Node::Kind::string;
            node.pointer = text.data();
            node.count = narrow(text.size());
            node.first = narrow(order_.size());
            nodes_.push_back(node);
            order_.push_back(index);
            predicted_ = order_.size();
        } else {
            predicted_ = nodes_[index].kind == Node::Kind::string ? nodes_[index].first + 1 : order_.size();
        }
        if (recent) {
            *recent = Recent{text.data(), static_cast<std::uint32_t>(text.size()),
                             static_cast<std::uint32_t>(index)};
        }
        return index;
    }

    static std::size_t recentSlot(std::string_view text) {
        const auto at = [&](std::size_t i) {
            return static_cast<std::size_t>(static_cast<unsigned char>(text[i]));
        };
        const std::size_t n = text.size();
        return (n * 0x9e5 ^ at(0) * 0x3b ^ at(n / 2) * 0x1f1 ^ at(n - 1) * 0x7) & (recentSlots - 1);
    }

    std::uint64_t flatten(const PropertyList& value) {
        if (const auto* text = value.string()) {
            return stringNode(*text);
        }
        const void* identity = value.sharedIdentity();
        if (identity && previous_ && previousShared_) {
            const auto known = previousShared_->ranges.find(identity);
            if (known != previousShared_->ranges.end()) {
                // A container met in the previous file: its objects are copied from there when the
                // strings around it allow. The string table is made large enough first, so that a
                // copy that turns out impossible can be undone.
                strings_.reserve(known->second.end - known->second.first);
                if (const auto child = copied(known->second.first)) {
                    return *child;
                }
            }
        }
        const std::uint64_t index = nodes_.size();
        Node node;
        node.pointer = &value;
        nodes_.push_back(node);
        if (const auto* dictionary = value.dictionary()) {
            flattenMembers(*dictionary, index);
        } else if (const auto* array = value.array()) {
            // The references are reserved first and filled in as the members are numbered.
            const std::uint64_t first = children_.size();
            children_.resize(first + array->size());
            nodes_[index].first = narrow(first);
            nodes_[index].count = narrow(array->size());
            std::uint64_t at = first;
            for (const auto& element : *array) {
                const std::uint64_t child = flatten(element);
                children_[at++] = child;
            }
        }
        if (identity && recordShared_) {
            shared_.ranges.insert_or_assign(identity, SuiteFileSharedObjects::Range{index, nodes_.size()});
        }
        return index;
    }

    // The shared containers of the previous file that lie in what was copied from it (values and
    // containers copied object by object, and the rest of the file taken whole), at their places
    // in this file. Those walked here were recorded as they were walked.
    void carrySharedOver() {
        for (const auto& [identity, range] : previousShared_->ranges) {
            if (shared_.ranges.contains(identity)) {
                continue;
            }
            if (tail_ && range.first >= tail_->first) {
                const std::uint64_t moved = nodes_.size() - tail_->first;
                shared_.ranges.emplace(identity,
                                       SuiteFileSharedObjects::Range{range.first + moved, range.end + moved});
                continue;
            }
            const auto copy =
                std::upper_bound(copiedRanges_.begin(), copiedRanges_.end(), range.first,
                                 [](std::uint64_t n, const CopiedRange& r) { return n < r.first; });
            if (copy == copiedRanges_.begin()) {
                continue;
            }
            const CopiedRange& within = *std::prev(copy);
            if (range.first < within.first || range.end > within.end) {
                continue;
            }
            shared_.ranges.emplace(identity,
                                   SuiteFileSharedObjects::Range{range.first - within.first + within.base,
                                                                 range.end - within.first + within.base});
        }
    }

    // The objects of the value numbered `value` in the previous file, renumbered for this one:
    // the same bytes as walking the value, when the value's objects in that file are the numbers
    // [value, end) in this writer's order (each container before its members, each string at its
    // first appearance) and the strings that they refer to before `value` are exactly the strings
    // already numbered here. Nullopt otherwise (or for a value without members, which costs
    // nothing to walk); nothing has been numbered then.
    std::optional<std::uint64_t> copied(std::uint64_t value) {
        const SuiteFile& file = *previous_;
        SuiteFile::Object object;
        if (!file.object(value, object) || object.references == 0) {
            return std::nullopt;
        }
        if (earlier_.size() != file.objectCount()) {
            earlier_.assign(file.objectCount(), none);
        }
        const auto textOf = [this](std::uint64_t number) { return nodes_[number].text(); };
        const std::uint64_t base = nodes_.size();
        const std::size_t childrenBefore = children_.size();
        const std::size_t textsBefore = texts_.size();
        const std::uint64_t growthsBefore = strings_.growths();
        std::vector<std::size_t> inserted; // the string table's slots this value took, in order
        std::string storage;
        // Puts everything back as it was; the table's slots in reverse order, which leaves a table
        // of linear probing exactly as before (nothing inserted later sits behind them), unless it
        // grew meanwhile: then the write starts again without copying.
        const auto undo = [&]() -> std::optional<std::uint64_t> {
            if (strings_.growths() != growthsBefore) {
                throw Restart{};
            }
            for (auto it = inserted.rbegin(); it != inserted.rend(); ++it) {
                strings_.erase(*it);
            }
            nodes_.resize(base);
            recent_.fill(Recent{}); // may name strings numbered from base on
            while (!order_.empty() && order_.back() >= base) {
                order_.pop_back();
            }
            predicted_ = order_.size();
            children_.resize(childrenBefore);
            texts_.resize(textsBefore);
            return std::nullopt;
        };
        std::uint64_t last = value; // the highest number met so far: the value's objects end after it
        for (std::uint64_t number = value; number <= last; ++number) {
            if (!file.object(number, object)) {
                return undo();
            }
            if (nodes_.size() >= 0xffffffffULL) {
                throw PropertyListError("a suite file cannot hold four thousand million values");
            }
            Node node;
            if (object.isString()) {
                auto text = file.text(object, storage);
                if (!text) {
                    return undo();
                }
                node.kind = Node::Kind::copiedString;
                node.header = static_cast<std::uint8_t>(object.size - text->size());
                if (text->data() == storage.data()) { // converted from UTF-16: kept for the table
                    texts_.push_back(storage);
                    text = texts_.back();
                    node.header = 0; // written again from the text
                }
                node.pointer = text->data();
                node.count = narrow(text->size());
                nodes_.push_back(node);
                const std::uint64_t fresh = nodes_.size() - 1;
                if (strings_.findOrInsert(*text, fresh, textOf) != fresh) {
                    return undo(); // numbered before here, so not at this place
                }
                inserted.push_back(strings_.lastSlot());
                continue;
            }
            if (object.references == 0) {
                node.kind = Node::Kind::copied;
                node.pointer = object.start;
                node.count = narrow(object.size);
                nodes_.push_back(node);
                continue;
            }
            node.kind = Node::Kind::copiedContainer;
            node.pointer = object.start;
            node.header = static_cast<std::uint8_t>(object.size - object.references * file.referenceSize());
            node.first = narrow(children_.size());
            node.count = narrow(object.references);
            nodes_.push_back(node);
            for (std::uint64_t k = 0; k < object.references; ++k) {
                const std::uint64_t reference = file.reference(object, k);
                if (reference > number) {
                    last = std::max(last, reference);
                    children_.push_back(reference - value + base);
                    continue;
                }
                if (reference < value && earlier_[reference] != none) {
                    children_.push_back(earlier_[reference]); // a string found here before
                    continue;
                }
                SuiteFile::Object target;
                if (reference == number || !file.object(reference, target) || !target.isString()) {
                    return undo(); // only strings are shared in this writer's files
                }
                if (reference >= value) {
                    children_.push_back(reference - value + base);
                    continue;
                }
                // A string of a value copied before keeps its place there; any other is looked up.
                std::optional<std::uint64_t> found;
                const auto range =
                    std::upper_bound(copiedRanges_.begin(), copiedRanges_.end(), reference,
                                     [](std::uint64_t n, const CopiedRange& r) { return n < r.first; });
                if (range != copiedRanges_.begin() && reference < std::prev(range)->end) {
                    found = reference - std::prev(range)->first + std::prev(range)->base;
                } else {
                    const auto text = file.text(target, storage);
                    found = text ? strings_.find(*text, textOf) : std::nullopt;
                }
                if (!found) {
                    return undo(); // the string would be numbered here
                }
                earlier_[reference] = narrow(*found);
                children_.push_back(*found);
            }
        }
        copiedRanges_.insert(
            std::upper_bound(copiedRanges_.begin(), copiedRanges_.end(), value,
                             [](std::uint64_t n, const CopiedRange& r) { return n < r.first; }),
            CopiedRange{value, last + 1, base});
        return base;
    }

    // The rest of the previous file as the objects of the values from `tail` on (whose objects
    // there are `previousNumbers[tail...]`), when the strings numbered before them here are
    // exactly those numbered before them there. Then a full write would number each of their
    // objects in the same order after the same strings: their objects are the previous file's from
    // there to its end, each reference to one of them moved by the same amount, each reference to
    // a string before them pointing at that string's number here. Fills the top dictionary's
    // references from `at`; false (nothing changed but the numbers of the previous file's strings
    // known here) when it does not apply.
    bool copiedTail(const std::vector<std::uint64_t>& previousNumbers, std::size_t tail, std::uint64_t at) {
        const SuiteFile& file = *previous_;
        const std::uint64_t keys = previousNumbers.size();
        SuiteFile::Object object;
        // The previous top dictionary is object 0 with its keys numbered 1 to n.
        if (!file.object(0, object) || object.references != 2 * keys) {
            return false;
        }
        std::vector<std::uint64_t> strings; // the previous file's strings before the tail, in order
        std::vector<SuiteFile::Object> stringObjects;
        for (std::uint64_t k = 0; k < keys; ++k) {
            if (file.reference(object, k) != 1 + k || !file.object(1 + k, stringObjects.emplace_back())) {
                return false;
            }
            strings.push_back(1 + k);
        }
        // The objects of the values before the tail follow, each value's in one run.
        std::uint64_t boundary = 1 + keys;
        const std::uint8_t* const objectsEnd = file.bytes() + file.tableOffset();
        const std::uint8_t* cursor =
            boundary < file.objectCount() ? file.bytes() + file.offset(boundary) : objectsEnd;
        for (std::size_t i = 0; i < tail; ++i) {
            const std::uint64_t value = previousNumbers[i];
            if (value < boundary) {
                continue; // a string numbered before
            }
            if (value != boundary) {
                return false;
            }
            std::uint64_t last = value;
            for (std::uint64_t number = value; number <= last; ++number) {
                if (!nextObject(cursor, objectsEnd, file.referenceSize(), object)) {
                    return false;
                }
                if (object.isString()) {
                    strings.push_back(number);
                    stringObjects.push_back(object);
                }
                for (std::uint64_t k = 0; k < object.references; ++k) {
                    last = std::max(last, file.reference(object, k));
                }
            }
            boundary = last + 1;
        }
        if (boundary > file.objectCount() ||
            cursor != (boundary < file.objectCount() ? file.bytes() + file.offset(boundary) : objectsEnd)) {
            return false; // not laid out as this writer lays its files out
        }
        // Each of the previous strings found here, by place (in the usual edit they are the same
        // texts in the same order) or else by text. Those not found here and those new here are
        // few in an edit (a changed digest, an item added or dropped); they do not matter when no
        // later object refers to one that went nor is a string that came.
        std::vector<std::uint64_t> fresh;
        fresh.reserve(strings.size());
        for (std::uint64_t number = 0; number < nodes_.size(); ++number) {
            const Node::Kind kind = nodes_[number].kind;
            if (kind == Node::Kind::string || kind == Node::Kind::copiedString) {
                fresh.push_back(number);
            }
        }
        if (earlier_.size() != file.objectCount()) {
            earlier_.assign(file.objectCount(), none);
        }
        const auto textOf = [this](std::uint64_t number) { return nodes_[number].text(); };
        bool sameNumbers = nodes_.size() == boundary;
        std::vector<bool> matched(nodes_.size(), false);
        std::vector<std::uint64_t> gone; // previous strings not numbered here
        std::string storage;
        for (std::size_t i = 0; i < strings.size(); ++i) {
            const auto text = file.text(stringObjects[i], storage);
            if (!text) {
                return false;
            }
            std::optional<std::uint64_t> number;
            if (i < fresh.size() && nodes_[fresh[i]].text() == *text) {
                number = fresh[i];
            } else {
                number = strings_.find(*text, textOf);
            }
            if (!number) {
                gone.push_back(strings[i]);
                continue;
            }
            matched[*number] = true;
            earlier_[strings[i]] = narrow(*number);
            sameNumbers = sameNumbers && *number == strings[i];
        }
        std::vector<std::vector<std::uint8_t>> came; // strings new here, as they are written
        for (const std::uint64_t number : fresh) {
            if (!matched[number]) {
                if (came.size() == 64) {
                    return false;
                }
                putString(nodes_[number].text());
                came.push_back(std::move(out_));
                out_.clear();
            }
        }
        std::vector<std::uint64_t> children;
        for (std::size_t i = tail; i < previousNumbers.size(); ++i) {
            const std::uint64_t value = previousNumbers[i];
            if (value >= boundary) {
                children.push_back(value - boundary + nodes_.size());
            } else if (earlier_[value] != none) {
                children.push_back(earlier_[value]);
            } else {
                return false;
            }
        }
        if (nodes_.size() + (file.objectCount() - boundary) > 0xffffffffULL) {
            throw PropertyListError("a suite file cannot hold four thousand million values");
        }
        std::copy(children.begin(), children.end(), children_.begin() + static_cast<std::ptrdiff_t>(at));
        tail_ = Tail{boundary, sameNumbers};
        if (!gone.empty() || !came.empty()) {
            // Whether the strings that went or came matter is a read of the whole rest of the
            // file; it runs beside the writing of the new one, which starts again without the
            // tail in the rare case that they do.
            try {
                tailCheck_ = std::async(std::launch::async,
                                        [this, boundary, gone = std::move(gone), came = std::move(came)] {
                                            return tailIsClear(boundary, gone, came);
                                        });
            } catch (const std::system_error&) {
                if (!tailIsClear(boundary, gone, came)) {
                    throw TailRefused{};
                }
            }
        }
        return true;
    }

    // Whether no object of the previous file from `boundary` on refers to one of the strings `gone`
    // or is one of the strings `came` (as written).
    bool tailIsClear(std::uint64_t boundary, const std::vector<std::uint64_t>& gone,
                     const std::vector<std::vector<std::uint8_t>>& came) const {
        const SuiteFile& file = *previous_;
        if (boundary >= file.objectCount()) {
            return true;
        }
        std::vector<bool> isGone(boundary, false);
        for (const std::uint64_t number : gone) {
            isGone[number] = true;
        }
        switch (file.referenceSize()) {
        case 1:
            return tailIsClear<1>(boundary, isGone, !gone.empty(), came);
        case 2:
            return tailIsClear<2>(boundary, isGone, !gone.empty(), came);
        case 4:
            return tailIsClear<4>(boundary, isGone, !gone.empty(), came);
        default:
            return false;
        }
    }

    template <int refSize>
    bool tailIsClear(std::uint64_t boundary, const std::vector<bool>& isGone, bool anyGone,
                     const std::vector<std::vector<std::uint8_t>>& came) const {
        const SuiteFile& file = *previous_;
        SuiteFile::Object object;
        const std::uint8_t* const end = file.bytes() + file.tableOffset();
        const std::uint8_t* cursor = file.bytes() + file.offset(boundary);
        for (std::uint64_t number = boundary; number < file.objectCount(); ++number) {
            if (!nextObject(cursor, end, refSize, object)) {
                return false;
            }
            if (object.isString()) {
                for (const auto& text : came) {
                    if (text.size() == object.size &&
                        std::memcmp(text.data(), object.start, object.size) == 0) {
                        return false;
                    }
                }
                continue;
            }
            if (!anyGone || object.references == 0) {
                continue;
            }
            const std::uint8_t* at = object.start + object.size - object.references * refSize;
            for (std::uint64_t k = 0; k < object.references; ++k, at += refSize) {
                std::uint64_t reference = 0;
                for (int i = 0; i < refSize; ++i) {
                    reference = (reference << 8) | at[i];
                }
                if (reference < boundary && isGone[reference]) {
                    return false;
                }
            }
        }
        return cursor == end;
    }

    // The previous file's objects from the tail's first on, after the objects numbered here.
    void writeTail(std::vector<std::uint64_t>& offsets, std::uint64_t start, std::uint64_t bytes) {
        const SuiteFile& file = *previous_;
        const std::uint8_t* data = file.bytes();
        const std::uint64_t count = file.objectCount();
        if (tail_->sameNumbers && refSize_ == file.referenceSize()) {
            // Every reference stays as it was: the bytes are those of the previous file, moved.
            const std::uint64_t moved = out_.size();
            out_.insert(out_.end(), data + start, data + start + bytes);
            for (std::uint64_t number = tail_->first; number < count; ++number) {
                offsets.push_back(file.offset(number) - start + moved);
            }
            return;
        }
        const std::uint64_t base = nodes_.size();
        std::vector<std::uint64_t> references;
        SuiteFile::Object object;
        const std::uint8_t* const end = data + start + bytes;
        const std::uint8_t* cursor = data + start;
        for (std::uint64_t number = tail_->first; number < count; ++number) {
            if (!nextObject(cursor, end, file.referenceSize(), object)) {
                throw Restart{};
            }
            offsets.push_back(out_.size());
            const std::uint64_t header = object.size - object.references * file.referenceSize();
            out_.insert(out_.end(), object.start, object.start + header);
            if (object.references == 0) {
                continue;
            }
            references.resize(object.references);
            for (std::uint64_t k = 0; k < object.references; ++k) {
                const std::uint64_t reference = file.reference(object, k);
                if (reference >= tail_->first && reference < count) {
                    references[k] = reference - tail_->first + base;
                } else if (earlier_[reference] != none) {
                    references[k] = earlier_[reference];
                } else {
                    throw Restart{}; // only strings are shared in this writer's files
                }
            }
            putNumbers(references.data(), references.size(), refSize_);
        }
        if (cursor != end) {
            throw Restart{};
        }
    }

    static const PropertyList& member(const PropertyList& value) { return value; }
    static const PropertyList& member(const UserDefaultsValue& value) { return *value; }

    template <class Map> void flattenMembers(const Map& dictionary, std::uint64_t index) {
        const std::uint64_t first = children_.size();
        children_.resize(first + dictionary.size() * 2);
        nodes_[index].first = narrow(first);
        nodes_[index].count = narrow(dictionary.size() * 2);
        std::uint64_t at = first;
        for (const auto& [key, value] : dictionary) {
            const std::uint64_t child = stringNode(key);
            children_[at++] = child;
        }
        for (const auto& [key, value] : dictionary) {
            const std::uint64_t child = flatten(member(value));
            children_[at++] = child;
        }
    }

    void putBigEndian(std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }

    void putInteger(std::int64_t value) {
        if (value < 0) {
            out_.push_back(0x13); // negative numbers always take eight bytes
            putBigEndian(static_cast<std::uint64_t>(value), 8);
        } else if (value <= 0xff) {
            out_.push_back(0x10);
            putBigEndian(static_cast<std::uint64_t>(value), 1);
        } else if (value <= 0xffff) {
            out_.push_back(0x11);
            putBigEndian(static_cast<std::uint64_t>(value), 2);
        } else if (value <= 0xffffffffLL) {
            out_.push_back(0x12);
            putBigEndian(static_cast<std::uint64_t>(value), 4);
        } else {
            out_.push_back(0x13);
            putBigEndian(static_cast<std::uint64_t>(value), 8);
        }
    }

    void putMarker(std::uint8_t type, std::uint64_t length) {
        if (length < 15) {
            out_.push_back(static_cast<std::uint8_t>(type | length));
        } else {
            out_.push_back(static_cast<std::uint8_t>(type | 0x0f));
            putInteger(static_cast<std::int64_t>(length));
        }
    }

    void putDouble(std::uint8_t marker, double value) {
        out_.push_back(marker);
        putBigEndian(std::bit_cast<std::uint64_t>(value), 8);
    }

    void putString(std::string_view text) {
        bool ascii = true;
        for (unsigned char c : text) {
            if (c == 0) {
                throw PropertyListError("a property-list string cannot hold NUL characters");
            }
            if (c >= 0x80) {
                ascii = false;
            }
        }
        if (ascii) {
            putMarker(0x50, text.size());
            out_.insert(out_.end(), text.begin(), text.end());
            return;
        }
        std::vector<std::uint16_t> units;
        units.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            std::uint32_t code = 0;
            std::size_t length = 0;
            if (c < 0x80) {
                code = c;
                length = 1;
            } else if ((c & 0xe0) == 0xc0) {
                code = c & 0x1f;
                length = 2;
            } else if ((c & 0xf0) == 0xe0) {
                code = c & 0x0f;
                length = 3;
            } else if ((c & 0xf8) == 0xf0) {
                code = c & 0x07;
                length = 4;
            } else {
                throw PropertyListError("a property-list string must be UTF-8");
            }
            if (i + length > text.size()) {
                throw PropertyListError("a property-list string must be UTF-8");
            }
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xc0) != 0x80) {
                    throw PropertyListError("a property-list string must be UTF-8");
                }
                code = (code << 6) | (next & 0x3f);
            }
            const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                                  (length == 4 && code < 0x10000);
            if (overlong || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
                throw PropertyListError("a property-list string must be UTF-8");
            }
            if (code >= 0x10000) {
                code -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xd800 + (code >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xdc00 + (code & 0x3ff)));
            } else {
                units.push_back(static_cast<std::uint16_t>(code));
            }
            i += length;
        }
        putMarker(0x60, units.size());
        for (std::uint16_t unit : units) {
            putBigEndian(unit, 2);
        }
    }

    void putReferences(const Node& node) { putNumbers(children_.data() + node.first, node.count, refSize_); }

    // Numbers of `bytes` bytes each, big-endian, into room made at once.
    void putNumbers(const std::uint64_t* numbers, std::size_t count, int bytes) {
        const std::size_t at = out_.size();
        out_.resize(at + count * static_cast<std::size_t>(bytes));
        std::uint8_t* p = out_.data() + at;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t value = numbers[i];
            for (int k = bytes - 1; k >= 0; --k) {
                *p++ = static_cast<std::uint8_t>(value >> (8 * k));
            }
        }
    }

    void write(const Node& node) {
        if (node.kind == Node::Kind::copiedString) {
            if (node.header == 0) {
                putString(node.text());
            } else {
                const auto* start = static_cast<const std::uint8_t*>(node.pointer) - node.header;
                out_.insert(out_.end(), start, start + node.header + node.count);
            }
            return;
        }
        if (node.kind == Node::Kind::copied || node.kind == Node::Kind::copiedContainer) {
            const auto* start = static_cast<const std::uint8_t*>(node.pointer);
            const std::size_t size = node.kind == Node::Kind::copied ? node.count : node.header;
            out_.insert(out_.end(), start, start + size);
            if (node.kind == Node::Kind::copiedContainer) {
                putReferences(node);
            }
            return;
        }
        if (node.kind == Node::Kind::bareDictionary) {
            putMarker(0xd0, node.count / 2);
            putReferences(node);
            return;
        }
        if (node.kind == Node::Kind::string) {
            putString(node.text());
            return;
        }
        const PropertyList& value = node.value();
        switch (value.type()) {
        case PropertyList::Type::Dictionary:
            putMarker(0xd0, node.count / 2);
            break;
        case PropertyList::Type::Array:
            putMarker(0xa0, node.count);
            break;
        case PropertyList::Type::Integer:
            putInteger(*value.integer());
            return;
        case PropertyList::Type::Real:
            putDouble(0x23, *value.real());
            return;
        case PropertyList::Type::Boolean:
            out_.push_back(*value.boolean() ? 0x09 : 0x08);
            return;
        case PropertyList::Type::Data: {
            const Data& bytes = *value.data();
            putMarker(0x40, bytes.size());
            out_.insert(out_.end(), bytes.begin(), bytes.end());
            return;
        }
        case PropertyList::Type::Date: {
            const double seconds = value.date()->timeIntervalSinceReferenceDate();
            if (!(seconds >= earliestDate && seconds <= latestDate)) {
                throw PropertyListError("a property-list date must lie between 1933 and 2069");
            }
            putDouble(0x33, seconds);
            return;
        }
        case PropertyList::Type::String:
            putString(*value.string());
            return;
        }
        putReferences(node);
    }

    static constexpr std::uint32_t none = 0xffffffff;

    std::vector<Node> nodes_;
    std::vector<std::uint64_t> children_;
    StringTable strings_;
    struct Recent {
        const char* text = nullptr;
        std::uint32_t size = 0;
        std::uint32_t number = none;
    };
    static constexpr std::size_t recentSlots = 1024;
    std::vector<std::uint64_t> order_; // the strings walked here (not copied), in number order
    std::size_t predicted_ = 0;        // the place in order_ of the string tried next
    std::array<Recent, recentSlots> recent_{};
    const SuiteFile* previous_ = nullptr;
    std::vector<std::uint32_t> earlier_; // previous file's strings before a copied value: their numbers here
    // The previous file's objects [first, end) of each value copied, numbered from base here, in
    // ascending order.
    struct CopiedRange {
        std::uint64_t first = 0;
        std::uint64_t end = 0;
        std::uint64_t base = 0;
    };
    std::vector<CopiedRange> copiedRanges_;
    std::deque<std::string> texts_; // copied UTF-16 strings as UTF-8`
    // The values after the walked and copied ones, when they are the rest of the previous file:
    // its objects from `first` on, written after the objects here.
    struct Tail {
        std::uint64_t first = 0;
        bool sameNumbers = false; // the objects before are numbered as there: references unchanged
    };
    std::optional<Tail> tail_;
    const SuiteFileSharedObjects* previousShared_ = nullptr; // the previous file's shared containers
    bool recordShared_ = false;
    SuiteFileSharedObjects shared_; // this file's
    bool mayTakeTail_ = true;
    std::future<bool> tailCheck_; // the check that the tail may be taken, when one runs
    int refSize_ = 1;
    std::vector<std::uint8_t> out_;
};

} // namespace

Data encodeSuiteFile(const PropertyList& value) {
    return Encoder().encode(value);
}

Data encodeSuiteFile(const PropertyList::Dictionary& dictionary) {
    return Encoder().encode(dictionary);
}

Data encodeSuiteFile(const UserDefaultsValues& values, SuiteFileSharedObjects* shared) {
    Encoder encoder(true, nullptr, shared != nullptr);
    Data bytes = encoder.encode(values);
    if (shared) {
        *shared = encoder.takeShared();
    }
    return bytes;
}

Data encodeSuiteFile(const UserDefaultsValues& values, const SuiteFile& previous,
                     const UserDefaultsValues& previousValues, const SuiteFileSharedObjects* previousShared,
                     SuiteFileSharedObjects* shared) {
    const auto attempt = [&](bool mayTakeTail) {
        Encoder encoder(mayTakeTail, previousShared, shared != nullptr);
        Data bytes = encoder.encode(values, previous, previousValues);
        if (shared) {
            *shared = encoder.takeShared();
        }
        return bytes;
    };
    try {
        try {
            return attempt(true);
        } catch (const Encoder::TailRefused&) {
            return attempt(false);
        }
    } catch (const Encoder::Restart&) {
        return encodeSuiteFile(values, shared);
    }
}

} // namespace platform::foundation
