/*
 * Holds the out-of-line parts of the zone texts, record identifiers and field values. Zone texts
 * equal to a default name share one static string, while other non-empty texts get a string of
 * their own. Field values convert vectors into lists and render themselves as text, with lists
 * calling the same rendering for each element and references using the record identifier's.
 */
#include "Platform/cloud/FieldValue.hpp"

#include <cstdio>

namespace platform::cloud {

namespace {

// The default zone's names, each held by an aliasing pointer without an owner: copies of it
// neither allocate nor count references, and the text lives as long as the program.
const std::shared_ptr<const std::string>& sharedZoneName() noexcept {
    static const std::string text(ZoneID::kDefaultZoneName);
    static const std::shared_ptr<const std::string> shared(std::shared_ptr<void>(), &text);
    return shared;
}

const std::shared_ptr<const std::string>& sharedOwnerName() noexcept {
    static const std::string text(ZoneID::kDefaultOwnerName);
    static const std::shared_ptr<const std::string> shared(std::shared_ptr<void>(), &text);
    return shared;
}

} // namespace

// Compares by content, so a default name arriving as plain text also ends up on the shared
// pointer. An empty text allocates nothing and leaves text_ unassigned.
ZoneText::ZoneText(std::string_view text) {
    if (text == std::string_view(*sharedZoneName()))
        text_ = sharedZoneName();
    else if (text == std::string_view(*sharedOwnerName()))
        text_ = sharedOwnerName();
    else if (!text.empty())
        text_ = std::make_shared<const std::string>(text);
}

ZoneText ZoneText::defaultZoneName() noexcept {
    return ZoneText(sharedZoneName());
}

ZoneText ZoneText::defaultOwnerName() noexcept {
    return ZoneText(sharedOwnerName());
}

const std::string& ZoneText::emptyText() noexcept {
    static const std::string empty;
    return empty;
}

std::string RecordID::description() const {
    // Record "a" reads "a" in the default zone and "z/a" in a zone named "z". No other part of the
    // zone is included, so the result is not a unique key.
    if (zoneID.isDefault())
        return recordName;
    return zoneID.zoneName.str() + "/" + recordName;
}

FieldValue::FieldValue(const std::vector<std::string>& texts) : storage_(List(texts.begin(), texts.end())) {}

FieldValue::FieldValue(const std::vector<std::int64_t>& numbers) {
    List list;
    list.reserve(numbers.size());
    // The cast selects the long long constructor whichever type std::int64_t is on the platform.
    for (auto number : numbers)
        list.emplace_back(static_cast<long long>(number));
    storage_ = std::move(list);
}

FieldValue::FieldValue(const std::vector<Reference>& references)
    : storage_(List(references.begin(), references.end())) {}

const char* FieldValue::kindName(Kind kind) {
    switch (kind) {
    case Kind::string:
        return "string";
    case Kind::int64:
        return "int64";
    case Kind::real:
        return "double";
    case Kind::bytes:
        return "bytes";
    case Kind::date:
        return "date";
    case Kind::asset:
        return "asset";
    case Kind::reference:
        return "reference";
    case Kind::list:
        return "list";
    }
    return "unknown";
}

// Each accessor returns null for another kind, so the dereferences rely on the case matching the
// kind.
std::string FieldValue::description() const {
    switch (kind()) {
    case Kind::string: {
        std::string out = "\"";
        for (char c : *string()) {
            // Only quotes and backslashes are escaped: a"b gives "a\"b", while a line break passes
            // through unchanged.
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "\"";
    }
    case Kind::int64:
        return std::to_string(*int64());
    case Kind::real: {
        char buffer[64];
        // Seventeen significant digits identify a double exactly, so 0.1 reads
        // 0.10000000000000001.
        std::snprintf(buffer, sizeof buffer, "%.17g", *real());
        return buffer;
    }
    case Kind::bytes:
        return std::string("<").append(std::to_string(bytes()->size())).append(" bytes>");
    case Kind::date:
        return "CAST(" + std::to_string(date()->timeIntervalSinceReferenceDate()) + ", \"NSDate\")";
    case Kind::asset:
        return "<asset " + asset()->fileURL.string() + ">";
    case Kind::reference:
        return "<reference " + reference()->recordID.description() + ">";
    case Kind::list: {
        std::string out = "{";
        bool first = true;
        // An empty list gives "{}"; the integers 1 and 2 give "{1, 2}".
        for (const auto& element : *list()) {
            out += first ? "" : ", ";
            out += element.description();
            first = false;
        }
        return out + "}";
    }
    }
    return "?";
}

} // namespace platform::cloud
