// The flat reading of JSON text: the same walk as parseJson, with each value a JsonNode
// (JsonReaderSinks.hpp), by the build of the walk this processor runs (JsonReaderKernel.hpp).
#include "Platform/foundation/JsonDocument.hpp"

#include "Platform/foundation/JsonReaderKernel.hpp"

#include <cstring>

namespace platform::foundation {

// Runs the JSON reader picked by the kernel and serves its node tree to callers. A document
// creates one reader and keeps it for its whole life, and read and tryRead both go through it. The
// free functions then work on the resulting nodes: toJson rebuilds a Json value recursively, and
// find scans an object's members.
struct JsonDocument::State {
    std::unique_ptr<json_reading::NodeReader> reader = json_reading::kernel().newNodeReader();
};

JsonDocument::JsonDocument() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
JsonDocument::~JsonDocument() = default;

const JsonNode& JsonDocument::read(std::string_view text) {
    try {
        return state_->reader->read(text);
    } catch (const json_reading::ReadFailure& failure) {
        // Only ReadFailure is translated; other exceptions, such as std::bad_alloc, leave read
        // unchanged.
        throw JsonError("the data is not valid JSON: " + failure.reason);
    }
}

const JsonNode* JsonDocument::tryRead(std::string_view text) noexcept {
    try {
        return &read(text);
    } catch (...) {
        return nullptr;
    }
}

// JsonNode::get has no return after calling this, so it must always throw.
void JsonNode::wrongType(const char* expected) const {
    throw JsonError(std::string("expected ") + expected + ", found " + jsonTypeName(*this));
}

// Strings and keys are copied, so the result stays usable after the document reads again.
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
        // Appending to the underlying sequence keeps node order and avoids operator[]'s search for
        // an equal key on every insertion.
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

// A linear scan in which the first match wins. Looking for "id", "url" fails on length and "ok" on
// its first byte, so neither reaches memcmp. The key.empty() test keeps name[0] from being read on
// an empty view.
const JsonNode* find(const JsonNode& object, std::string_view key) noexcept {
    if (!object.is_object())
        return nullptr;
    for (const JsonNode& member : object)
        // By length and first byte before the bytes: most keys differ in one of those.
        if (const std::string_view name = member.key();
            name.size() == key.size() &&
            (key.empty() || (name[0] == key[0] && std::memcmp(name.data(), key.data(), key.size()) == 0)))
            return &member;
    return nullptr;
}

} // namespace json

} // namespace platform::foundation
