#include "Platform/foundation/UserDefaultsEncoder.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::foundation {

namespace {

// The reader keeps dates as whole seconds in 32 bits around 2001.
constexpr double earliestDate = -2147483648.0;
constexpr double latestDate = 2147483647.0;

class Encoder {
public:
    Data encode(const PropertyList& root) {
        flatten(root);
        return finish();
    }

    template <class Map> Data encode(const Map& root) {
        nodes_.push_back(Node{});
        nodes_[0].children = flattenMembers(root);
        nodes_[0].isDictionary = true;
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

    struct Node {
        const PropertyList* value = nullptr; // null for a string node and for a bare root dictionary
        bool isDictionary = false;           // the bare root dictionary
        std::string_view text;
        std::vector<std::uint64_t> children; // arrays: elements; dictionaries: keys, then values
    };

    std::uint64_t stringNode(std::string_view text) {
        if (auto it = strings_.find(text); it != strings_.end()) {
            return it->second;
        }
        const std::uint64_t index = nodes_.size();
        nodes_.push_back(Node{nullptr, false, text, {}});
        strings_.emplace(text, index);
        return index;
    }

    std::uint64_t flatten(const PropertyList& value) {
        if (const auto* text = value.string()) {
            return stringNode(*text);
        }
        const std::uint64_t index = nodes_.size();
        nodes_.push_back(Node{&value, false, {}, {}});
        std::vector<std::uint64_t> children;
        if (const auto* dictionary = value.dictionary()) {
            children = flattenMembers(*dictionary);
        } else if (const auto* array = value.array()) {
            children.reserve(array->size());
            for (const auto& element : *array) {
                children.push_back(flatten(element));
            }
        }
        nodes_[index].children = std::move(children);
        return index;
    }

    static const PropertyList& member(const PropertyList& value) { return value; }
    static const PropertyList& member(const UserDefaultsValue& value) { return *value; }

    template <class Map> std::vector<std::uint64_t> flattenMembers(const Map& dictionary) {
        std::vector<std::uint64_t> children;
        children.reserve(dictionary.size() * 2);
        for (const auto& [key, value] : dictionary) {
            children.push_back(stringNode(key));
        }
        for (const auto& [key, value] : dictionary) {
            children.push_back(flatten(member(value)));
        }
        return children;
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

    void write(const Node& node) {
        if (node.isDictionary) {
            putMarker(0xd0, node.children.size() / 2);
            for (std::uint64_t child : node.children) {
                putBigEndian(child, refSize_);
            }
            return;
        }
        if (node.value == nullptr) {
            putString(node.text);
            return;
        }
        const PropertyList& value = *node.value;
        switch (value.type()) {
        case PropertyList::Type::Dictionary:
            putMarker(0xd0, node.children.size() / 2);
            break;
        case PropertyList::Type::Array:
            putMarker(0xa0, node.children.size());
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
        for (std::uint64_t child : node.children) {
            putBigEndian(child, refSize_);
        }
    }

    std::vector<Node> nodes_;
    std::unordered_map<std::string_view, std::uint64_t> strings_;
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
