#include "Platform/foundation/UserDefaultsEncoder.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform::foundation {

namespace {

// The reader keeps dates as whole seconds in 32 bits around 2001.
constexpr double earliestDate = -2147483648.0;
constexpr double latestDate = 2147483647.0;

// Each distinct string once, numbered in the order first met: an open-addressing table of
// (hash tag, number) pairs, eight bytes a slot so that the table of a large suite stays in cache;
// the text of a number is found through `textOf` (the strings of the value being written, which
// outlives the encoder).
class StringTable {
public:
    StringTable() : slots_(1 << 12) {}

    // The number of `text`, or `fresh` after recording it under that number; `textOf(n)` gives
    // the text recorded under n.
    template <class TextOf>
    std::uint64_t findOrInsert(std::string_view text, std::uint64_t fresh, TextOf&& textOf) {
        // Grown before a new entry could be needed, when every recorded number has its text.
        if ((used_ + 1) * 2 > slots_.size()) {
            grow(textOf);
        }
        const std::uint64_t hash = hashOf(text);
        const auto tag = static_cast<std::uint32_t>(hash >> 32) | 1; // never 0, which marks an empty slot
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.tag == 0) {
                slot = Slot{tag, static_cast<std::uint32_t>(fresh)};
                ++used_;
                return fresh;
            }
            if (slot.tag == tag && textOf(slot.number) == text) {
                return slot.number;
            }
        }
    }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t number = 0;
    };

    static std::uint64_t hashOf(std::string_view text) {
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
        return h;
    }

    template <class TextOf> void grow(TextOf&& textOf) {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.tag == 0) {
                continue;
            }
            std::size_t i = hashOf(textOf(slot.number)) & mask;
            while (slots_[i].tag != 0) {
                i = (i + 1) & mask;
            }
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// Objects are numbered depth first: a container, then its keys (dictionaries) and its members,
// each string at its first appearance only; the object table follows that order.
class Encoder {
public:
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

private:
    Data finish() {
        const std::uint64_t count = nodes_.size();
        refSize_ = count <= 0xff ? 1 : count <= 0xffff ? 2 : 4;
        out_.reserve(64 + count * 16);
        out_.insert(out_.end(), {'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        std::vector<std::uint64_t> offsets;
        offsets.reserve(count);
        for (const Node& node : nodes_) {
            offsets.push_back(out_.size());
            write(node);
        }
        const std::uint64_t tableOffset = out_.size();
        const int offsetSize = tableOffset <= 0xff         ? 1
                               : tableOffset <= 0xffff     ? 2
                               : tableOffset <= 0xffffffff ? 4
                                                           : 8;
        for (std::uint64_t offset : offsets) {
            putBigEndian(offset, offsetSize);
        }
        // Trailer: six unused bytes, the two sizes, object count, top object, table offset.
        out_.insert(out_.end(), 6, 0);
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        putBigEndian(count, 8);
        putBigEndian(0, 8);
        putBigEndian(tableOffset, 8);
        return Data(std::move(out_));
    }

    // 24 bytes: a large suite has millions of objects.
    struct Node {
        enum class Kind : std::uint8_t { value, string, bareDictionary };
        const void* pointer = nullptr; // the value (Kind::value) or the text's first byte (Kind::string)
        std::uint32_t first = 0;       // containers: their references in children_
        std::uint32_t count = 0;       // arrays: elements; dictionaries: keys, then values; texts: bytes
        Kind kind = Kind::value;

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
            nodes_.push_back(node);
        }
        return index;
    }

    std::uint64_t flatten(const PropertyList& value) {
        if (const auto* text = value.string()) {
            return stringNode(*text);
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
        return index;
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

    void putReferences(const Node& node) {
        for (std::uint64_t i = 0; i < node.count; ++i) {
            putBigEndian(children_[node.first + i], refSize_);
        }
    }

    void write(const Node& node) {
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

    std::vector<Node> nodes_;
    std::vector<std::uint64_t> children_;
    StringTable strings_;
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

Data encodeSuiteFile(const UserDefaultsValues& values) {
    return Encoder().encode(values);
}

} // namespace platform::foundation
