// The flat reading of JSON text: the same walk as parseJson (JsonReaderCore.hpp), with each value
// a JsonNode. A container's members are gathered at their depth while it is read, then appended
// to the document's table in one run; a container node records how far before it its run begins
// (its own place is known only once its parent closes, so the distance is set then).
#include "Platform/foundation/JsonDocument.hpp"

#include "Platform/foundation/JsonReaderCore.hpp"

namespace platform::foundation {

using namespace json_reading;

struct JsonNodeSink {
    using Element = JsonNode;
    using Key = std::string_view;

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

struct JsonDocument::State {
    TextReader reader;
    JsonNodeSink sink;
    Builder<JsonNodeSink> builder{sink};
};

JsonDocument::JsonDocument() : state_(std::make_unique<State>()) {}
JsonDocument::~JsonDocument() = default;

const JsonNode& JsonDocument::read(std::string_view text) {
    auto& nodes = state_->sink.nodes;
    nodes.clear();
    JsonNode root;
    try {
        json_reading::read(text, state_->reader, state_->builder, root);
    } catch (const ReadFailure& failure) {
        nodes.clear();
        throw JsonError("the data is not valid JSON: " + failure.reason);
    }
    state_->sink.append(root);
    return nodes.back();
}

const JsonNode* JsonDocument::tryRead(std::string_view text) noexcept {
    try {
        return &read(text);
    } catch (...) {
        return nullptr;
    }
}

void JsonNode::wrongType(const char* expected) const {
    throw JsonError(std::string("expected ") + expected + ", found " + jsonTypeName(*this));
}

Json toJson(const JsonNode& node) {
    switch (node.type()) {
    case JsonNode::Type::null:
        return nullptr;
    case JsonNode::Type::boolean:
        return node.get<bool>();
    case JsonNode::Type::integer:
        return node.get<std::int64_t>();
    case JsonNode::Type::unsignedInteger:
        return node.get<std::uint64_t>();
    case JsonNode::Type::real:
        return node.get<double>();
    case JsonNode::Type::string:
        return std::string(node.text());
    case JsonNode::Type::array: {
        Json out = Json::array();
        for (const JsonNode& element : node)
            out.push_back(toJson(element));
        return out;
    }
    case JsonNode::Type::object: {
        Json out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        for (const JsonNode& member : node)
            members.emplace_back(std::string(member.key()), toJson(member));
        return out;
    }
    }
    return nullptr;
}

std::string jsonTypeName(const JsonNode& node) {
    switch (node.type()) {
    case JsonNode::Type::null:
        return "null";
    case JsonNode::Type::boolean:
        return "boolean";
    case JsonNode::Type::integer:
    case JsonNode::Type::unsignedInteger:
        return "integer";
    case JsonNode::Type::real:
        return "real";
    case JsonNode::Type::string:
        return "string";
    case JsonNode::Type::array:
        return "array";
    case JsonNode::Type::object:
        return "object";
    }
    return "null";
}

namespace json {

const JsonNode* find(const JsonNode& object, std::string_view key) noexcept {
    if (!object.is_object())
        return nullptr;
    for (const JsonNode& member : object)
        if (member.key() == key)
            return &member;
    return nullptr;
}

} // namespace json

} // namespace platform::foundation
