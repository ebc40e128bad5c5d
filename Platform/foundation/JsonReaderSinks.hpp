#pragma once

// What the JSON text walk makes of each value: `Json` values for parseJson, a table of
// `JsonNode`s for JsonDocument. Kept apart from the walk and free of simdjson, so that both
// builds of the walk (JsonReaderKernel.hpp) share one plain x86-64 copy of these functions.

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "Platform/foundation/JsonStream.hpp"

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::foundation {

namespace json_reading {

// A number as read: a signed or unsigned integer of 64 bits, or a real.
using Number = JsonNumber;

// Values become `Json`; containers move their gathered members into a container of their size.
struct JsonSink {
    using Element = Json;
    using Key = std::string;

    static void string(Json& out, std::string_view text) { out = std::string(text); }
    static void number(Json& out, const Number& number) {
        switch (number.kind) {
        case Number::Kind::integer:
            out = number.integer;
            break;
        case Number::Kind::unsignedInteger:
            out = number.unsignedInteger;
            break;
        case Number::Kind::real:
            out = number.real;
            break;
        }
    }
    static void boolean(Json& out, bool flag) { out = flag; }
    static void null(Json& out) { out = nullptr; }
    static void array(Json& out, std::vector<Json>& elements) {
        out = Json::array();
        out.get_ref<Json::array_t&>().assign(std::make_move_iterator(elements.begin()),
                                             std::make_move_iterator(elements.end()));
    }
    static void object(Json& out, std::vector<std::pair<std::string, Json>>& scratch) {
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        members.reserve(scratch.size());
        for (auto& [key, element] : scratch)
            members.emplace_back(std::move(key), std::move(element));
    }
};

} // namespace json_reading

// Values become JsonNodes. A container's members are gathered at their depth while it is read,
// then appended to the document's table in one run; a container node records how far before it
// its run begins (its own place is known only once its parent closes, so the distance is set
// then).
struct JsonNodeSink {
    using Element = JsonNode;
    using Key = std::string_view;
    using Number = json_reading::Number;

    std::vector<JsonNode> nodes;

    static void string(JsonNode& out, std::string_view text) {
        out.type_ = JsonNode::Type::string;
        out.value_.text = text.data();
        out.length_ = static_cast<std::uint32_t>(text.size());
    }
    static void number(JsonNode& out, const Number& number) {
        switch (number.kind) {
        case Number::Kind::integer:
            out.type_ = JsonNode::Type::integer;
            out.value_.integer = number.integer;
            break;
        case Number::Kind::unsignedInteger:
            out.type_ = JsonNode::Type::unsignedInteger;
            out.value_.unsignedInteger = number.unsignedInteger;
            break;
        case Number::Kind::real:
            out.type_ = JsonNode::Type::real;
            out.value_.real = number.real;
            break;
        }
    }
    static void boolean(JsonNode& out, bool flag) {
        out.type_ = JsonNode::Type::boolean;
        out.value_.flag = flag;
    }
    static void null(JsonNode& out) { out.type_ = JsonNode::Type::null; }

    // Until a node is in the table, a container's offset is the table index of its first member.
    void append(JsonNode& node) {
        const std::size_t place = nodes.size();
        nodes.push_back(node);
        JsonNode& stored = nodes.back();
        if (stored.is_array() || stored.is_object())
            stored.value_.offset = stored.length_ == 0 ? 0 : place - stored.value_.offset;
    }
    void array(JsonNode& out, std::vector<JsonNode>& elements) {
        out.type_ = JsonNode::Type::array;
        out.length_ = static_cast<std::uint32_t>(elements.size());
        out.value_.offset = nodes.size();
        for (JsonNode& element : elements)
            append(element);
    }
    void object(JsonNode& out, std::vector<std::pair<std::string_view, JsonNode>>& members) {
        out.type_ = JsonNode::Type::object;
        out.length_ = static_cast<std::uint32_t>(members.size());
        out.value_.offset = nodes.size();
        for (auto& [key, member] : members) {
            member.key_ = key.data();
            member.keyLength_ = static_cast<std::uint32_t>(key.size());
            append(member);
        }
    }
};

} // namespace platform::foundation
