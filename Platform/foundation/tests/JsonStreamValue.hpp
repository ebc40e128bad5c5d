#pragma once

// The `Json` value a stream of JSON events describes, for tests and fuzz targets that hold the
// stream reader to the tree readers. Members keep the order they came in; a repeated key (which
// the stream reader never hands out) would fail the check that builds it.

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonStream.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace platform::foundation::jsontest {

class JsonStreamValue final : public JsonEvents {
public:
    Json value;

    void beginObject() override { open(Json::object()); }
    void key(std::string_view key) override { key_ = std::string(key); }
    void endObject() override { stack_.pop_back(); }
    void beginArray() override { open(Json::array()); }
    void endArray() override { stack_.pop_back(); }
    void string(std::string_view text) override { put(Json(std::string(text))); }
    void number(const JsonNumber& number) override {
        switch (number.kind) {
        case JsonNumber::Kind::integer:
            put(Json(number.integer));
            break;
        case JsonNumber::Kind::unsignedInteger:
            put(Json(number.unsignedInteger));
            break;
        case JsonNumber::Kind::real:
            put(Json(number.real));
            break;
        }
    }
    void boolean(bool flag) override { put(Json(flag)); }
    void null() override { put(Json(nullptr)); }

private:
    Json* put(Json element) {
        if (stack_.empty()) {
            value = std::move(element);
            return &value;
        }
        Json& container = *stack_.back();
        if (container.is_array()) {
            container.push_back(std::move(element));
            return &container.back();
        }
        if (container.contains(key_))
            throw std::logic_error("a key came twice in a stream");
        container[key_] = std::move(element);
        return &container[key_];
    }
    void open(Json empty) { stack_.push_back(put(std::move(empty))); }

    std::vector<Json*> stack_;
    std::string key_;
};

} // namespace platform::foundation::jsontest
