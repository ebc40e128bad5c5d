/*
 * Converts property lists between bytes, a PropertyList value and Json, with libplist doing the
 * parsing and serialising. Reading runs in a fixed order: pick the format from the leading bytes,
 * check the structure of the raw input, let the library build its node tree, then copy that tree
 * into a PropertyList. Writing goes the other way, building a node tree that the library
 * serialises. The Json conversions never touch the library. Each recursive converter carries its
 * depth, and refusals are thrown as PropertyListError.
 */
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace platform::foundation {

namespace {

// The root counts as depth 0 and the converters refuse only depth > kMaxDepth, so 513 nested
// levels pass. The same limit bounds all four recursive converters, which keeps their stack use
// bounded.
constexpr int kMaxDepth = 512;

// plist_t is a plain void pointer, hence unique_ptr<void>. Freeing a node frees everything below
// it, so a Node must only hold a root or a subtree that has no parent yet.
struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Text must be UTF-8 without NUL; XML cannot hold the other control characters either (the
// library would write them raw, and conforming XML readers refuse the file).
void checkText(const std::string& text, const char* what, PropertyListFormat format) {
    // This has to be refused here because toNode hands the library c_str(): "ab\0cd" would be
    // written as "ab" without any error.
    if (text.find('\0') != std::string::npos)
        throw PropertyListError(std::string("a property-list ") + what + " cannot hold a NUL character");
    if (!isValidUtf8(text))
        throw PropertyListError(std::string("a property-list ") + what + " is not valid UTF-8");
    // Tab, line feed and carriage return pass. The cast to unsigned matters: where char is signed,
    // the bytes of multi-byte UTF-8 are negative and would otherwise count as control characters.
    if (format == PropertyListFormat::XML)
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                throw PropertyListError(std::string("an XML property-list ") + what +
                                        " cannot hold control characters");
}

// The bytes 01 02 give 1 << 8 | 2 = 258. The caller must have checked that n bytes are readable,
// and n may be at most 8, since further bytes would push the first ones out of the result.
std::uint64_t readBigEndian(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

} // namespace

// Walks the object graph of a binary property list before the library reads it: references
// must lie inside the object table, there may be no cycles, the nesting must stay within the
// limit, and the tree that shared references expand to within the value limit. The library's
// own reader slows down quadratically with nesting and copies shared objects, so hostile input
// could otherwise stall or exhaust this process. Strings are looked at too: the library aborts
// the process on a UTF-16 string holding U+0000, and no text here may hold NUL.
void checkBinaryPropertyList(std::span<const std::uint8_t> data, const BinaryPropertyListLimits& limits) {
    const unsigned char* bytes = data.data();
    const std::size_t size = data.size();
    const auto bad = [] { return PropertyListError("the binary property list is malformed"); };
    // An 8-byte header and a 32-byte trailer are the least a file can have. Without this check the
    // trailer pointer below would start before the buffer.
    if (size < 8 + 32)
        throw bad();
    const unsigned char* trailer = bytes + size - 32;
    const std::size_t offsetSize = trailer[6], refSize = trailer[7];
    const std::uint64_t count = readBigEndian(trailer + 8, 8), top = readBigEndian(trailer + 16, 8),
                        tableOffset = readBigEndian(trailer + 24, 8);
    // Everything later relies on these bounds. The table size is tested by division, so a huge
    // count cannot overflow a product: with size 100, tableOffset 40 and one-byte offsets, (100 -
    // 32 - 40) / 1 = 28 objects fit and a count of 29 is refused. The earlier tests must come
    // first, because they rule out a zero divisor and a wrapped subtraction.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || count > size ||
        top >= count || tableOffset < 8 || tableOffset > size - 32 ||
        (size - 32 - tableOffset) / offsetSize < count)
        throw bad();
    if (count > limits.maximumObjects)
        throw PropertyListError("the binary property list holds too many objects");
    // Expects index < count, which holds for top and for each reference that children lets
    // through. The result lies between the header and the offset table, so the marker byte at that
    // offset can be read.
    const auto objectOffset = [&](std::uint64_t index) {
        const std::uint64_t offset = readBigEndian(bytes + tableOffset + index * offsetSize, offsetSize);
        if (offset < 8 || offset >= tableOffset)
            throw bad();
        return static_cast<std::size_t>(offset);
    };
    // The references held by object `index` (none for scalars); strings are checked on the way.
    const auto children = [&](std::uint64_t index, std::vector<std::uint64_t>& out) {
        out.clear();
        std::size_t at = objectOffset(index);
        const unsigned char marker = bytes[at++];
        // The high half of the marker is the type, the low half a length: 0xA3 is an array of
        // three references. 0xC is a set and 0xD a dictionary.
        const unsigned type = marker >> 4;
        const bool ascii = type == 0x5, utf16 = type == 0x6;
        if (type != 0xA && type != 0xC && type != 0xD && !ascii && !utf16)
            return;
        std::uint64_t n = marker & 0x0F;
        // A low half of 15 means that the real length follows as an integer object, whose own low
        // half is the power of two of its width. For 5F 10 14 the width is 1 << 0 = 1 and n = 0x14
        // = 20. Widths above 8 are refused, as readBigEndian cannot hold them.
        if (n == 0x0F) {
            if (at >= tableOffset || (bytes[at] >> 4) != 0x1)
                throw bad();
            const std::size_t width = std::size_t{1} << (bytes[at] & 0x0F);
            ++at;
            if (width > 8 || at + width > tableOffset)
                throw bad();
            n = readBigEndian(bytes + at, width);
            at += width;
        }
        if (ascii || utf16) {
            const std::uint64_t unit = utf16 ? 2 : 1;
            // Dividing the remaining bytes, instead of multiplying n, keeps a length near the
            // 64-bit limit from wrapping past the check.
            if (n > (tableOffset - at) / unit)
                throw bad();
            const unsigned char* text = bytes + at;
            if (ascii) {
                if (std::memchr(text, 0, static_cast<std::size_t>(n)))
                    throw PropertyListError("a property-list string cannot hold a NUL character");
                return;
            }
            // UTF-16: the library drops unpaired surrogates without a word, which would change
            // the text, so they are refused as broken text.
            for (std::uint64_t i = 0; i < n; ++i) {
                const unsigned u = static_cast<unsigned>(text[2 * i]) << 8 | text[2 * i + 1];
                if (u == 0)
                    throw PropertyListError("a property-list string cannot hold a NUL character");
                // A high surrogate must be followed by a low one: D83D DE00 passes and the extra
                // step of i skips the second half. At the end of the string next is 0, which fails
                // the range test, so a lone last surrogate is refused without reading beyond the
                // text.
                if (u >= 0xD800 && u <= 0xDBFF) {
                    const unsigned next =
                        i + 1 < n ? static_cast<unsigned>(text[2 * i + 2]) << 8 | text[2 * i + 3] : 0;
                    if (next < 0xDC00 || next > 0xDFFF)
                        throw PropertyListError("a property-list string is not valid UTF-16");
                    ++i;
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    throw PropertyListError("a property-list string is not valid UTF-16");
                }
            }
            return;
        }
        // A container may refer to one object many times (writers share equal values), so its
        // length is bounded by the bytes its references take, not by the number of objects.
        if (n > (tableOffset - at) / refSize / (type == 0xD ? 2 : 1))
            throw bad();
        // A dictionary stores n key references followed by n value references, so both are walked.
        // Doubling cannot overflow, because n was just bounded by the bytes available.
        const std::uint64_t refs = type == 0xD ? n * 2 : n;
        out.reserve(static_cast<std::size_t>(refs));
        for (std::uint64_t i = 0; i < refs; ++i) {
            const std::uint64_t ref = readBigEndian(bytes + at + i * refSize, refSize);
            if (ref >= count)
                throw bad();
            out.push_back(ref);
        }
    };

    // A limit below 1 is treated as 1, which still admits a lone scalar but no container with
    // members.
    const auto maxDepth = static_cast<std::size_t>(std::max(limits.maximumDepth, 1));
    const std::uint64_t maxValues = limits.maximumValues;
    // One record per object, filled when its walk ends, so a shared object is expanded once
    // however often it is referenced. height is the number of levels from the object down (1 for a
    // scalar), and nodes the number of values it expands to, itself included.
    struct Info {
        std::uint8_t state = 0; // 0 unseen, 1 on the walk, 2 done
        std::uint32_t height = 0;
        std::uint64_t nodes = 0;
    };
    std::vector<Info> info(static_cast<std::size_t>(count));
    struct Frame {
        std::uint64_t index;
        std::vector<std::uint64_t> children;
        std::size_t next = 0;
    };
    // The walk is depth-first with its own stack instead of recursion, so deep input costs heap
    // memory and not call stack. The frames on it are exactly the objects in state 1.
    std::vector<Frame> stack;
    stack.push_back({top, {}});
    children(top, stack.back().children);
    info[top].state = 1;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.children.size()) {
            const std::uint64_t child = frame.children[frame.next++];
            Info& ci = info[child];
            // State 1 means the child is one of its own ancestors on the current path. Meeting a
            // child in state 2 is ordinary sharing and needs no second walk.
            if (ci.state == 1)
                throw PropertyListError("the binary property list refers to itself");
            if (ci.state == 0) {
                if (stack.size() >= maxDepth)
                    throw PropertyListError("the property list is nested too deeply");
                ci.state = 1;
                // The new frame is completed before it is pushed, since push_back may move the
                // stack's storage and leave the reference `frame` dangling. Nothing may use
                // `frame` after the push; the loop fetches it again.
                Frame next{child, {}};
                children(child, next.children);
                stack.push_back(std::move(next));
            }
            continue;
        }
        Info& fi = info[frame.index];
        std::uint32_t height = 0;
        std::uint64_t nodes = 1;
        // All children are done here, so their totals are final. If B holds two scalars it counts
        // 3, and an array that refers to B twice counts 1 + 3 + 3 = 7. The sum stops at maxValues
        // + 1, enough to fail the check below, so repeated doubling through shared references
        // cannot overflow it.
        for (std::uint64_t c : frame.children) {
            height = std::max(height, info[c].height);
            nodes = std::min(nodes + info[c].nodes, maxValues + 1);
        }
        fi.height = height + 1;
        fi.nodes = nodes;
        fi.state = 2;
        // The stack check alone misses depth reached through shared objects, which are not walked
        // again. With a limit of 3, let the root hold X (height 2) and then Y, which also holds X:
        // the stack never exceeds 3 frames, yet Y has height 3 and the root 4.
        if (fi.height > maxDepth)
            throw PropertyListError("the property list is nested too deeply");
        if (fi.nodes > maxValues)
            throw PropertyListError("the binary property list expands to too many values");
        stack.pop_back();
    }
}

namespace {

// The library's XML reader recurses once per nested element and overflows the stack on deep
// input; count element nesting first (comments, declarations and self-closed elements aside).
void checkXmlNesting(std::string_view text) {
    int depth = 0;
    for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i)) {
        if (text.compare(i, 4, "<!--") == 0) {
            const auto end = text.find("-->", i + 4);
            if (end == std::string_view::npos)
                return; // unterminated: the reader will refuse it
            i = end + 3;
            continue;
        }
        // Character data may contain '<' that opens no element, so the whole section is skipped.
        if (text.compare(i, 9, "<![CDATA[") == 0) {
            const auto end = text.find("]]>", i + 9);
            if (end == std::string_view::npos)
                return;
            i = end + 3;
            continue;
        }
        const auto close = text.find('>', i);
        if (close == std::string_view::npos)
            return;
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // The limit of kMaxDepth + 2 = 514 open elements is the 513 value levels that fromNode
        // accepts plus the enclosing plist element. For <plist><array><array/></array></plist> the
        // depth peaks at 2, since the self-closed array is not counted.
        if (next == '/')
            --depth;
        else if (next != '?' && next != '!' && text[close - 1] != '/' && ++depth > kMaxDepth + 2)
            throw PropertyListError("the property list is nested too deeply");
        i = close + 1;
    }
}

// Returns a node the caller owns. A container sits in a Node while it is filled, so an exception
// from a member frees the part built so far; adding a member to its parent passes ownership of the
// member to the parent.
plist_t toNode(const PropertyList& value, PropertyListFormat format, int depth) {
    if (depth > kMaxDepth)
        throw PropertyListError("the property list is nested too deeply");
    switch (value.type()) {
    case PropertyList::Type::Dictionary: {
        Node node(plist_new_dict());
        for (const auto& [key, member] : *value.dictionary()) {
            checkText(key, "key", format);
            plist_dict_set_item(node.get(), key.c_str(), toNode(member, format, depth + 1));
        }
        return node.release();
    }
    case PropertyList::Type::Array: {
        Node node(plist_new_array());
        for (const auto& element : *value.array())
            plist_array_append_item(node.get(), toNode(element, format, depth + 1));
        return node.release();
    }
    case PropertyList::Type::String:
        checkText(*value.string(), "string", format);
        return plist_new_string(value.string()->c_str());
    case PropertyList::Type::Integer:
        // Stored as the 64-bit two's complement pattern; both formats read it back as signed.
        return plist_new_uint(static_cast<std::uint64_t>(*value.integer()));
    case PropertyList::Type::Real: {
        const double d = *value.real();
        // Only XML refuses infinities and NaN; the binary format stores the raw double and can
        // carry them.
        if (!std::isfinite(d) && format == PropertyListFormat::XML)
            throw PropertyListError("a non-finite real cannot be written as XML");
        return plist_new_real(d);
    }
    case PropertyList::Type::Boolean:
        return plist_new_bool(*value.boolean() ? 1 : 0);
    case PropertyList::Type::Data: {
        const Data* data = value.data();
        return plist_new_data(reinterpret_cast<const char*>(data->data()), data->size());
    }
    case PropertyList::Type::Date: {
        // The library takes whole seconds as a 32-bit integer, and converting a double outside
        // that range is undefined. The upper bound is exclusive, which leaves room for the carry
        // below to add one second.
        const double t = value.date()->timeIntervalSinceReferenceDate();
        if (!std::isfinite(t) || t < std::numeric_limits<std::int32_t>::min() ||
            t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            throw PropertyListError("the date is outside the range a property list can hold here");
        // Flooring keeps the microseconds non-negative: -1.5 becomes -2 s and 500000 us. Rounding
        // can reach a full second: 0.9999996 gives 1000000 us, which is carried to 1 s and 0 us.
        double whole = std::floor(t);
        auto usec = static_cast<std::int32_t>(std::llround((t - whole) * 1e6));
        if (usec >= 1000000) {
            whole += 1;
            usec -= 1000000;
        }
        // XML dates are written in whole seconds, so the fraction is dropped after flooring: -1.5
        // is written as -2.
        if (format == PropertyListFormat::XML)
            usec = 0;
        return plist_new_date(static_cast<std::int32_t>(whole), usec);
    }
    }
    throw PropertyListError("unknown property-list type");
}

// The seconds of a date node. The library keeps the date's double but hands it out as whole
// seconds cut toward zero and microseconds cut off without their sign, so a date before 2001 with
// a fraction came out wrong (-1.5 as -0.5, -0.5 as +0.5) and others a microsecond early at each
// read. The node's own double is read back from its binary form (one object) instead.
double dateSeconds(plist_t node) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::unique_ptr<char, decltype(&plist_to_bin_free)> guard(bytes, &plist_to_bin_free);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // In the binary form of a single date, the marker 0x33 follows the 8-byte header and the
    // double takes the next 8 bytes, so at least 8 + 9 + 32 = 49 bytes are needed. With any other
    // result the library's split seconds and microseconds are used.
    if (!b || length < 8 + 9 + 32 || b[8] != 0x33) {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return static_cast<double>(sec) + static_cast<double>(usec) / 1e6;
    }
    const std::uint64_t bits = readBigEndian(b + 9, 8);
    double seconds = 0;
    std::memcpy(&seconds, &bits, sizeof seconds);
    return seconds;
}

// Copies a node and everything below it into a value. The node stays owned by the caller, and the
// keys and iterators the library allocates are held in guards, so a throw from a nested value
// frees them too.
PropertyList fromNode(plist_t node, int depth) {
    if (depth > kMaxDepth)
        throw PropertyListError("the property list is nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        PropertyList::Dictionary out;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        std::unique_ptr<void, decltype(&std::free)> iterGuard(it, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t member = nullptr;
            plist_dict_next_item(node, it, &key, &member);
            // A null member marks the end of the iteration. The key is not under a guard yet at
            // this point, so it is freed by hand.
            if (!member) {
                std::free(key);
                break;
            }
            std::unique_ptr<char, decltype(&std::free)> keyGuard(key, &std::free);
            std::string name(key ? key : "");
            if (!isValidUtf8(name))
                throw PropertyListError("a property-list key is not valid UTF-8");
            out.insert_or_assign(std::move(name), fromNode(member, depth + 1));
        }
        return out;
    }
    case PLIST_ARRAY: {
        PropertyList::Array out;
        out.reserve(plist_array_get_size(node));
        // Iterated rather than indexed: indexing walks the child list from its start each time.
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        std::unique_ptr<void, decltype(&std::free)> iterGuard(it, &std::free);
        for (;;) {
            plist_t element = nullptr;
            plist_array_next_item(node, it, &element);
            if (!element)
                break;
            out.push_back(fromNode(element, depth + 1));
        }
        return out;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        // Built with the explicit length, not up to the first NUL; a null pointer yields an empty
        // string.
        std::string value(text ? text : "", text ? length : 0);
        // Text that is not UTF-8 could not be written again (nor be told apart from other text).
        if (!isValidUtf8(value))
            throw PropertyListError("a property-list string is not valid UTF-8");
        return value;
    }
    case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Undoes the cast made in toNode: a pattern of 64 one bits reads back as -1.
        return static_cast<std::int64_t>(v);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b != 0;
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return Data(bytes, bytes ? length : 0);
    }
    case PLIST_DATE:
        return Date(dateSeconds(node));
    case PLIST_UID:
        throw PropertyListError("property lists with UID values are not supported");
    default:
        throw PropertyListError("the property list holds an unknown value type");
    }
}

} // namespace

const char* PropertyList::typeName(Type type) {
    switch (type) {
    case Type::Dictionary:
        return "dictionary";
    case Type::Array:
        return "array";
    case Type::String:
        return "string";
    case Type::Integer:
        return "integer";
    case Type::Real:
        return "real";
    case Type::Boolean:
        return "boolean";
    case Type::Data:
        return "data";
    case Type::Date:
        return "date";
    }
    return "unknown";
}

// Two values with the same non-null shared identity are equal without a look at their contents,
// which also holds when they contain a NaN. Otherwise the types must match first, so the integer 1
// and the real 1.0 differ. Containers compare by content, coming back here for each member.
bool PropertyList::operator==(const PropertyList& other) const {
    if (const void* identity = sharedIdentity(); identity && identity == other.sharedIdentity())
        return true;
    const Type kind = type();
    if (kind != other.type())
        return false;
    switch (kind) {
    case Type::Dictionary:
        return *dictionary() == *other.dictionary();
    case Type::Array:
        return *array() == *other.array();
    default:
        return value_ == other.value_;
    }
}

// Returns null both for a missing key and for a value that is not a dictionary. The pointer refers
// into the dictionary itself, so it lasts only as long as that entry does.
const PropertyList* PropertyList::find(std::string_view key) const {
    const Dictionary* d = dictionary();
    if (!d)
        return nullptr;
    const auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

PropertyList readPropertyList(const Data& bytes, PropertyListFormat* detected) {
    // The library takes lengths as 32 bits; without this check the cast below would cut the size
    // and only part of the input would be parsed.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw PropertyListError("the property list is too large");
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    // Input shorter than 8 bytes, or with any other start, is handled as XML. The size test also
    // keeps memcmp within the buffer.
    const bool binary = bytes.size() >= 8 && std::memcmp(text, "bplist00", 8) == 0;
    plist_t root = nullptr;
    if (binary) {
        // Must run before plist_from_bin, which would otherwise meet the cycles, deep nesting and
        // NUL strings that this check refuses.
        checkBinaryPropertyList(bytes.bytes(), {});
        plist_from_bin(text, length, &root);
    } else {
        // The XML reader wants to see a document; an empty or blank input is not one.
        if (bytes.view().find('<') == std::string_view::npos)
            throw PropertyListError("the data is not a property list");
        checkXmlNesting(bytes.view());
        plist_from_xml(text, length, &root);
    }
    if (!root)
        throw PropertyListError(binary ? "the binary property list is malformed"
                                       : "the XML property list is malformed");
    // From here on the tree is freed on every way out, including a throw from fromNode. `detected`
    // is set before that conversion, so it can hold the format even when the call fails.
    Node guard(root);
    if (detected)
        *detected = binary ? PropertyListFormat::Binary : PropertyListFormat::XML;
    return fromNode(root, 0);
}

Data writePropertyList(const PropertyList& value, PropertyListFormat format) {
    // The tree is complete before any output is requested, so a value that cannot be represented
    // throws without producing bytes.
    Node root(toNode(value, format, 0));
    char* out = nullptr;
    std::uint32_t length = 0;
    if (format == PropertyListFormat::Binary)
        plist_to_bin(root.get(), &out, &length);
    else
        plist_to_xml(root.get(), &out, &length);
    if (!out)
        throw PropertyListError("the property list could not be written");
    Data result(out, length);
    // The buffer belongs to the library and goes back through the free function that matches the
    // writer used above.
    if (format == PropertyListFormat::Binary)
        plist_to_bin_free(out);
    else
        plist_to_xml_free(out);
    return result;
}

namespace {

// Json has no data or date type, so data becomes a base64 string and a date its seconds since the
// reference date. Converting back with fromJson therefore gives a String and a Real, not the
// original types.
Json toJson(const PropertyList& value, int depth) {
    if (depth > kMaxDepth)
        throw PropertyListError("the property list is nested too deeply");
    switch (value.type()) {
    case PropertyList::Type::Dictionary: {
        Json out = Json::object();
        for (const auto& [key, member] : *value.dictionary())
            out[key] = toJson(member, depth + 1);
        return out;
    }
    case PropertyList::Type::Array: {
        Json out = Json::array();
        for (const auto& element : *value.array())
            out.push_back(toJson(element, depth + 1));
        return out;
    }
    case PropertyList::Type::String:
        return *value.string();
    case PropertyList::Type::Integer:
        return *value.integer();
    case PropertyList::Type::Real:
        if (!std::isfinite(*value.real()))
            throw PropertyListError("a non-finite real has no JSON form");
        return *value.real();
    case PropertyList::Type::Boolean:
        return *value.boolean();
    case PropertyList::Type::Data:
        return value.data()->base64EncodedString();
    case PropertyList::Type::Date:
        return value.date()->timeIntervalSinceReferenceDate();
    }
    throw PropertyListError("unknown property-list type");
}

// Keeps integers and floating-point numbers apart: 5 becomes an Integer and 5.0 a Real. Null is
// refused wherever it occurs, so one null member makes the whole conversion fail.
PropertyList fromJson(const Json& value, int depth) {
    if (depth > kMaxDepth)
        throw PropertyListError("the JSON value is nested too deeply");
    switch (value.type()) {
    case Json::value_t::object: {
        PropertyList::Dictionary out;
        for (auto it = value.begin(); it != value.end(); ++it)
            out.insert_or_assign(it.key(), fromJson(it.value(), depth + 1));
        return out;
    }
    case Json::value_t::array: {
        PropertyList::Array out;
        out.reserve(value.size());
        for (const auto& element : value)
            out.push_back(fromJson(element, depth + 1));
        return out;
    }
    case Json::value_t::string:
        return value.get<std::string>();
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto v = value.get<std::uint64_t>();
        // A property-list integer here is a signed 64-bit value, so 9223372036854775807 is the
        // largest accepted. One more would turn negative in the cast below.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw PropertyListError("the integer " + std::to_string(v) + " is too large for a property list");
        return static_cast<std::int64_t>(v);
    }
    case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>()))
            throw PropertyListError("a non-finite number has no property-list form");
        return value.get<double>();
    case Json::value_t::null:
        throw PropertyListError("null has no property-list form");
    default:
        throw PropertyListError("the JSON value has no property-list form");
    }
}

} // namespace

Json propertyListToJson(const PropertyList& value) {
    return toJson(value, 0);
}

PropertyList jsonToPropertyList(const Json& value) {
    return fromJson(value, 0);
}

} // namespace platform::foundation
