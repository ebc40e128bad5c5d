#pragma once

// Compact JSON text written as a record walks its members, with no `Json` value in between: the
// same bytes writeJson gives for the value the record's toJSON() builds (no spaces, members in
// the order written, slashes escaped unless asked otherwise), and the same JsonError for what has
// no JSON text (a non-finite number, a string that is not valid UTF-8). The writer places the
// commas; the caller opens and closes what it writes, and names each object member once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::foundation {

class JsonTextWriter {
public:
    explicit JsonTextWriter(bool escapeSlashes = true) : escapeSlashes_(escapeSlashes) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The next member's key; its value follows.
    void key(std::string_view key);
    // The same for a key made only of ASCII letters, digits and "_" (a protocol's own member
    // names, keys checked to be of that form), which needs no escape and goes in as it stands.
    // Any other byte is written escaped, as key() writes it.
    void plainKey(std::string_view key);

    void string(std::string_view text);
    void integer(std::int64_t value);
    void real(double value);
    void boolean(bool value);
    void null();
    // A value already written as compact JSON text (by writeJson, escaping slashes as this writer
    // does), for values held as `Json`.
    void raw(std::string_view json) {
        separate();
        out_.append(json);
    }
    bool escapesSlashes() const noexcept { return escapeSlashes_; }

    // Shorthands for a member and its value.
    void member(std::string_view name, std::string_view text) {
        key(name);
        string(text);
    }
    void member(std::string_view name, const char* text) { member(name, std::string_view(text)); }
    void member(std::string_view name, const std::string& text) { member(name, std::string_view(text)); }
    void member(std::string_view name, std::int64_t value) {
        key(name);
        integer(value);
    }
    void member(std::string_view name, bool value) {
        key(name);
        boolean(value);
    }

    // A place in the text, and going back to it: what was written after the mark is dropped, and
    // the writer goes on as it would have from the mark.
    struct Mark {
        std::size_t size;
        bool needsComma;
    };
    Mark mark() const noexcept { return {out_.size(), needsComma_}; }
    void rewind(Mark mark) {
        out_.resize(mark.size);
        needsComma_ = mark.needsComma;
    }

    // Room for this many bytes of text in all, so that a large answer of known size grows once.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    const std::string& text() const noexcept { return out_; }
    std::string take() noexcept { return std::move(out_); }

private:
    void separate() {
        if (needsComma_)
            out_.push_back(',');
        needsComma_ = true;
    }
    void open(char bracket) {
        separate();
        out_.push_back(bracket);
        needsComma_ = false;
    }
    void close(char bracket) {
        out_.push_back(bracket);
        needsComma_ = true;
    }

    std::string out_;
    bool escapeSlashes_;
    bool needsComma_ = false;
};

namespace json_text {
// The writer's forms, shared with writeJson: a string between quotes, escaped; a finite real with
// a fraction or an exponent ("2.0"); an integer.
void appendString(std::string& out, std::string_view text, bool escapeSlashes);
void appendReal(std::string& out, double value);
void appendInteger(std::string& out, std::int64_t value);
void appendInteger(std::string& out, std::uint64_t value);
} // namespace json_text

} // namespace platform::foundation
