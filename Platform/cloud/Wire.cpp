/*
 * Translates records, values, predicates, queries, errors and sort values between the engine's
 * types and the protocol's JSON. Decoding checks presence, type and range before a value is built,
 * and bad input ends in `refuse`, an `Error` with the code `invalidArguments`. Records leave by
 * two routes, `encodeRecord` building a `Json` tree and `writeRecord` writing text directly; both
 * must produce the same members, and `recordOf` reads them back. Assets are left to the caller's
 * `AssetCoding`, and limits on predicates come in as a parameter. The functions share no state.
 */
#include "Platform/cloud/Wire.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "Platform/foundation/JsonTextWriter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace platform::cloud::wire {

namespace {

// Being `[[noreturn]]`, it may end a function that returns a value, as in `decodeSingle`, and code
// after a failed check can rely on the check having held.
[[noreturn]] void refuse(const std::string& message) {
    throw Error(Error::Code::invalidArguments, message);
}

// The decoders read `Json` values (requests, errors, cursors) and `JsonNode`s (the records of a
// query page, read once from a large answer); both have the same type tests and getters.
template <class J> const J& member(const J& object, std::string_view key) {
    // A member that is present but null counts as found; the type check that follows is what turns
    // it down. Members that may be missing are looked up with `find` instead.
    const J* found = foundation::json::find(object, key);
    if (!found)
        refuse("missing \"" + std::string(key) + "\"");
    return *found;
}

// Hands back its argument, though most callers want just the check. `what` opens the message, as
// in "a zone must be an object".
template <class J> const J& object(const J& json, const char* what) {
    if (!json.is_object())
        refuse(std::string(what) + " must be an object");
    return json;
}

// Returns a copy, so the result may outlive the JSON it came from. Empty text passes; callers that
// need a name test for that themselves.
template <class J> std::string text(const J& json, const char* what) {
    if (!json.is_string())
        refuse(std::string(what) + " must be text");
    return json.template get<std::string>();
}

// The same without a copy, for text compared and dropped (a value's type).
template <class J> std::string_view textView(const J& json, const char* what) {
    if (!json.is_string())
        refuse(std::string(what) + " must be text");
    // Both branches give a view into storage held elsewhere, so the JSON has to stay alive and
    // unchanged for as long as the view is used.
    if constexpr (std::is_same_v<J, foundation::JsonNode>)
        return json.text();
    else
        return json.template get_ref<const std::string&>();
}

template <class J> std::int64_t integer(const J& json, const char* what) {
    // Unsigned numbers are taken first, because a value above the signed maximum would turn
    // negative in the cast. 9223372036854775807 passes and 9223372036854775808 is refused.
    if (json.is_number_unsigned()) {
        auto value = json.template get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            refuse(std::string(what) + " is out of range");
        return static_cast<std::int64_t>(value);
    }
    // A number written as a real is refused rather than rounded.
    if (!json.is_number_integer())
        refuse(std::string(what) + " must be an integer");
    return json.template get<std::int64_t>();
}

template <class J> double real(const J& json, const char* what) {
    // Accepts integers as well, so 3 is read as 3.0; a sender need not write a decimal point.
    if (!json.is_number())
        refuse(std::string(what) + " must be a number");
    double value = json.template get<double>();
    if (!std::isfinite(value))
        refuse(std::string(what) + " must be finite");
    return value;
}

// Calls `visit(key, value)` for each member of an object, in order.
template <class Visit> void forEachMember(const Json& object, Visit&& visit) {
    // Iterators are used because the key is reached through the iterator; a range-based loop would
    // yield the values alone.
    for (auto it = object.begin(); it != object.end(); ++it)
        visit(std::string_view(it.key()), it.value());
}
template <class Visit> void forEachMember(const foundation::JsonNode& object, Visit&& visit) {
    // A `JsonNode` carries its own key, so a plain loop is enough here. With this overload
    // `recordOf` can stay one template for both kinds of JSON.
    for (const auto& member : object)
        visit(member.key(), member);
}

// JSON has no spelling for NaN or infinity, so the encoder stops here rather than send something
// the other side cannot read.
Json finite(double value, const char* what) {
    if (!std::isfinite(value))
        refuse(std::string("a non-finite ") + what + " cannot be sent");
    return value;
}

template <class J> ZoneID zoneOf(const J& json) {
    object(json, "a zone");
    ZoneID zone;
    zone.zoneName = text(member(json, "zoneName"), "a zone name");
    zone.ownerName = text(member(json, "ownerName"), "a zone owner");
    // Empty names are refused along with missing ones. Both members are required once a zone is
    // given.
    if (zone.zoneName.empty() || zone.ownerName.empty())
        refuse("a zone needs a name and an owner");
    return zone;
}

template <class J> RecordID recordIDOf(const J& json) {
    object(json, "a record identifier");
    RecordID id(text(member(json, "recordName"), "a record name"));
    if (id.recordName.empty())
        refuse("a record name cannot be empty");
    // The zone may be left out, as `encodeRecordID` does for the default one, and then the
    // identifier keeps the zone its constructor gave it. A null zone is not the same as a missing
    // one: `zoneOf` refuses it.
    if (const J* zone = foundation::json::find(json, "zone"))
        id.zoneID = zoneOf(*zone);
    return id;
}

// A missing member and a null one both mean no date. The number is an interval from the reference
// date, matching the `timeIntervalSinceReferenceDate` that the encoders write.
template <class J> std::optional<Date> optionalDate(const J& json, std::string_view key) {
    const J* found = foundation::json::find(json, key);
    if (!found || found->is_null())
        return std::nullopt;
    return Date(real(*found, "a date"));
}

template <class J> std::optional<RecordID> optionalRecordID(const J& json, std::string_view key) {
    const J* found = foundation::json::find(json, key);
    // Missing and null both mean no identifier, but one that is present must be complete.
    if (!found || found->is_null())
        return std::nullopt;
    return recordIDOf(*found);
}

// Counts the elements of list arguments against the limit.
void checkArgument(const FieldValue& value, const Limits& limits) {
    // Just lists are measured; a single value passes. A list of exactly `maximumListElements` is
    // still allowed.
    if (const auto* list = value.list(); list && list->size() > limits.maximumListElements)
        refuse("a predicate list holds more than " + std::to_string(limits.maximumListElements) +
               " elements");
}

// Appends the node's text to `out.format` and its operands to `out.arguments`, walking the tree
// depth first. Arguments have no numbers, so they must be appended in the order of their
// placeholders. With OP for the operator's name, a negated conjunction of a with 1 and b with 2
// gives "NOT (%K OP %@ AND %K OP %@)" and the arguments a, 1, b, 2.
void encodeNode(const Predicate::Node& node, PredicateText& out, bool parenthesised) {
    using Kind = Predicate::Kind;
    switch (node.kind) {
    case Kind::alwaysTrue:
        out.format += "TRUEPREDICATE";
        return;
    case Kind::alwaysFalse:
        out.format += "FALSEPREDICATE";
        return;
    case Kind::negation: {
        out.format += "NOT ";
        // A negation must have a child, since `front()` of an empty vector is undefined.
        const auto& child = *node.children.front();
        bool compound = child.kind == Kind::conjunction || child.kind == Kind::disjunction;
        encodeNode(child, out, compound);
        return;
    }
    case Kind::conjunction:
    case Kind::disjunction: {
        // Parentheses only where a compound sits inside another node, so the text nests no deeper
        // than the tree (the parser counts each parenthesis as a level).
        if (node.children.empty()) {
            // A conjunction of nothing holds and a disjunction of nothing does not, and each is
            // written as the constant with that meaning, as an empty pair of parentheses would be
            // no predicate.
            out.format += node.kind == Kind::conjunction ? "TRUEPREDICATE" : "FALSEPREDICATE";
            return;
        }
        if (parenthesised)
            out.format += "(";
        const char* joiner = node.kind == Kind::conjunction ? " AND " : " OR ";
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i)
                out.format += joiner;
            const auto& child = *node.children[i];
            // A compound child gets parentheses even when it has the same kind as its parent, so
            // the parser rebuilds the grouping from the text and not from the precedence of AND
            // and OR.
            bool compound = child.kind == Kind::conjunction || child.kind == Kind::disjunction;
            encodeNode(child, out, compound);
        }
        if (parenthesised)
            out.format += ")";
        return;
    }
    case Kind::comparison:
        if (node.any)
            out.format += "ANY ";
        out.format += "%K ";
        // The key travels as an argument for %K rather than in the text, so it needs no quoting
        // there.
        out.arguments.emplace_back(node.key);
        out.format += Predicate::comparisonName(node.comparison);
        // A comparison without a value is one with nil. It is spelled out in the text and adds no
        // argument, so placeholders and arguments still match in number.
        if (node.value) {
            out.format += " %@";
            out.arguments.push_back(*node.value);
        } else {
            out.format += " nil";
        }
        return;
    }
}

// These names are the protocol's type tags. `decodeSingle` compares against the same words, so a
// name changed here has to change there too.
const char* kindName(FieldValue::Kind kind) {
    switch (kind) {
    case FieldValue::Kind::string:
        return "string";
    case FieldValue::Kind::int64:
        return "int64";
    case FieldValue::Kind::real:
        return "real";
    case FieldValue::Kind::bytes:
        return "bytes";
    case FieldValue::Kind::date:
        return "date";
    case FieldValue::Kind::asset:
        return "asset";
    case FieldValue::Kind::reference:
        return "reference";
    case FieldValue::Kind::list:
        return "list";
    }
    // Reached just for a number outside the enumeration; the switch has no default, which lets a
    // compiler warn when a new kind is not handled.
    return "?";
}

// Each value becomes an object with a type and a value: the integer 5 is {"type": "int64",
// "value": 5}. The tag keeps apart kinds that look alike in JSON, such as a date and a real, or
// bytes and text. `writeValue` must be changed together with this function.
Json encodeSingle(const FieldValue& value, const AssetCoding* assets) {
    Json out = Json::object();
    out["type"] = kindName(value.kind());
    switch (value.kind()) {
    case FieldValue::Kind::string:
        out["value"] = *value.string();
        break;
    case FieldValue::Kind::int64:
        out["value"] = *value.int64();
        break;
    case FieldValue::Kind::real:
        out["value"] = finite(*value.real(), "real");
        break;
    case FieldValue::Kind::bytes:
        // JSON has no binary type, so bytes travel as base64 text.
        out["value"] = value.bytes()->base64EncodedString();
        break;
    case FieldValue::Kind::date:
        out["value"] = finite(value.date()->timeIntervalSinceReferenceDate(), "date");
        break;
    case FieldValue::Kind::asset:
        // Callers that cannot carry assets pass no coding, or one without an `encode` function;
        // either way the value is refused rather than left out unnoticed.
        if (!assets || !assets->encode)
            refuse("an asset cannot be sent here");
        out["value"] = assets->encode(*value.asset());
        break;
    case FieldValue::Kind::reference: {
        // The action is added to the members of the record identifier instead of wrapping them,
        // which is why the decoder can hand the same object to `recordIDOf`.
        Json reference = encodeRecordID(value.reference()->recordID);
        reference["action"] =
            value.reference()->action == ReferenceAction::deleteSelf ? "deleteSelf" : "none";
        out["value"] = std::move(reference);
        break;
    }
    case FieldValue::Kind::list: {
        Json elements = Json::array();
        // Every element carries its own type tag, so a list needs none for its contents.
        for (const auto& element : *value.list())
            elements.push_back(encodeSingle(element, assets));
        out["value"] = std::move(elements);
        break;
    }
    }
    return out;
}

// The counterpart of `encodeSingle` and `writeValue`. Both members are fetched before the type is
// examined, so a value without a "value" member is refused whatever its type. `inList` tells
// whether the call is for an element of a list.
template <class J> FieldValue decodeSingle(const J& json, bool inList, const AssetCoding* assets) {
    object(json, "a value");
    const std::string_view type = textView(member(json, "type"), "a value's type");
    const J& value = member(json, "value");
    if (type == "string")
        return FieldValue(text(value, "a string value"));
    // `std::int64_t` is `long` on some platforms and `long long` on others; the cast hands the
    // constructor the same type everywhere.
    if (type == "int64")
        return FieldValue(static_cast<long long>(integer(value, "an int64 value")));
    if (type == "real")
        return FieldValue(real(value, "a real value"));
    if (type == "bytes") {
        // `fromBase64` gives an empty optional for text it cannot decode, which must be tested
        // before the dereference below.
        auto bytes = Data::fromBase64(text(value, "a bytes value"));
        if (!bytes)
            refuse("a bytes value is not base64");
        return FieldValue(std::move(*bytes));
    }
    if (type == "date")
        return FieldValue(Date(real(value, "a date value")));
    if (type == "asset") {
        object(value, "an asset");
        std::string digest = text(member(value, "sha256"), "an asset's digest");
        // Digest and size are checked before `decode` sees them, so the caller's function receives
        // 64 lower-case hex digits and a size that is not negative.
        if (!isDigest(digest))
            refuse("an asset's digest is 64 lower-case hex digits");
        auto size = integer(member(value, "size"), "an asset's size");
        // Without this test the cast to unsigned below would turn -1 into 18446744073709551615.
        if (size < 0)
            refuse("an asset's size cannot be negative");
        if (!assets || !assets->decode)
            refuse("an asset cannot be taken here");
        return FieldValue(assets->decode(digest, static_cast<std::uint64_t>(size)));
    }
    if (type == "reference") {
        object(value, "a reference");
        Reference reference(recordIDOf(value));
        // The action is optional. When it is missing, or is "none", the reference keeps the action
        // its constructor set; an unknown name is an error rather than being treated as "none".
        if (const J* action = foundation::json::find(value, "action")) {
            std::string name = text(*action, "a reference action");
            if (name == "deleteSelf")
                reference.action = ReferenceAction::deleteSelf;
            else if (name != "none")
                refuse("unknown reference action \"" + name + "\"");
        }
        return FieldValue(std::move(reference));
    }
    if (type == "list") {
        // Elements are decoded with `inList` set, so a list inside a list stops here and the
        // recursion goes no deeper than one level, however deeply the input nests.
        if (inList)
            refuse("lists do not nest");
        if (!value.is_array())
            refuse("a list value must be an array");
        FieldValue::List elements;
        elements.reserve(value.size());
        for (const auto& element : value)
            elements.push_back(decodeSingle(element, true, assets));
        return FieldValue(std::move(elements));
    }
    refuse("unknown value type \"" + std::string(type) + "\"");
}

// One template serves both `decodeRecord` overloads. Only the type and the identifier are
// required; system fields, fields and changed keys may be absent. The record is complete when
// returned, and a failure on the way throws without handing out a partial one.
template <class J> RecordPtr recordOf(const J& json, const AssetCoding* assets) {
    object(json, "a record");
    std::string type = text(member(json, "recordType"), "a record type");
    if (type.empty())
        refuse("a record needs a type");
    auto record = Record::make(std::move(type), recordIDOf(member(json, "recordID")));
    Record::SystemFields system;
    // The sender's system fields are taken as they stand. For a save, `storeRules::nextRecord`
    // replaces them and reads just the change tag.
    system.creationDate = optionalDate(json, "created");
    system.modificationDate = optionalDate(json, "modified");
    system.creatorUserRecordID = optionalRecordID(json, "creator");
    system.lastModifiedUserRecordID = optionalRecordID(json, "lastModifier");
    if (const J* tag = foundation::json::find(json, "changeTag"); tag && !tag->is_null())
        system.recordChangeTag = text(*tag, "a change tag");
    record->setSystemFields(std::move(system));
    if (const J* fields = foundation::json::find(json, "fields")) {
        object(*fields, "fields");
        record->reserveFields(fields->size());
        forEachMember(*fields, [&](std::string_view key, const J& node) {
            // The key is checked before its value is decoded, so the message names the key as the
            // problem. One bad field refuses the whole record.
            if (!Record::isValidFieldKey(key))
                refuse("\"" + std::string(key) + "\" is not a field key");
            FieldValue value = decodeSingle(node, false, assets);
            try {
                // `validateValue` reports through `std::invalid_argument`; it is turned into an
                // `Error` here so that callers meet one kind of exception for bad input.
                Record::validateValue(value);
            } catch (const std::invalid_argument& error) {
                refuse(error.what());
            }
            record->storeFetchedValue(std::string(key), std::move(value));
        });
    }
    // Set after the fields are stored, so the sender's list is what the record ends up with. A key
    // may be listed without having a field: that is how a deleted field travels, and
    // `storeRules::nextRecord` removes it from the stored record.
    if (const J* changed = foundation::json::find(json, "changedKeys")) {
        if (!changed->is_array())
            refuse("changedKeys must be an array");
        // A set, so a key sent twice counts once.
        std::set<std::string> keys;
        for (const auto& key : *changed) {
            auto name = text(key, "a changed key");
            if (!Record::isValidFieldKey(name))
                refuse("\"" + name + "\" is not a field key");
            keys.insert(std::move(name));
        }
        record->setChangedKeys(std::move(keys));
    }
    return record;
}

// `level` is 0 for the error itself and 1 for its partial errors, whose own partial errors are
// left out. That bounds the depth and matches `decodeErrorAt`, which refuses a second level.
Json encodeErrorAt(const Error& error, int level, const AssetCoding* assets) {
    Json out = Json::object();
    out["code"] = error.codeValue();
    out["name"] = Error::codeName(error.code());
    out["description"] = error.localizedDescription();
    // A wait that is not finite is dropped instead of refused: encoding an error should not itself
    // fail over a hint.
    if (error.retryAfterSeconds() && std::isfinite(*error.retryAfterSeconds()))
        out["retryAfter"] = *error.retryAfterSeconds();
    if (!error.userInfo().empty()) {
        Json info = Json::object();
        for (const auto& [key, value] : error.userInfo())
            info[key] = value;
        out["userInfo"] = std::move(info);
    }
    if (level == 0 && !error.partialErrors().empty()) {
        Json partial = Json::array();
        // Sent as an array of pairs because a record identifier is an object and cannot be a JSON
        // key.
        for (const auto& [id, item] : error.partialErrors())
            partial.push_back({{"recordID", encodeRecordID(id)}, {"error", encodeErrorAt(*item, 1, assets)}});
        out["partialErrors"] = std::move(partial);
    }
    // The right side of an assignment is evaluated first, so a failed `encodeRecord` leaves no
    // empty member behind. If the server's record fails, the client's is not tried; if just the
    // client's fails, the server's is already in place.
    try {
        if (error.serverRecord())
            out["serverRecord"] = encodeRecord(*error.serverRecord(), assets);
        if (error.clientRecord())
            out["clientRecord"] = encodeRecord(*error.clientRecord(), assets);
    } catch (const Error&) {
        // A record the protocol cannot carry stays out of the error; the code still travels.
    }
    return out;
}

// Rebuilds an error from the other side. Only the code is required, and the "name" member is not
// read, since the number decides.
Error decodeErrorAt(const Json& json, int level, const AssetCoding* assets) {
    object(json, "an error");
    auto value = integer(member(json, "code"), "an error code");
    std::string description;
    if (const Json* found = foundation::json::find(json, "description"))
        description = text(*found, "an error description");
    // A number outside the known range becomes `internalError`, so an error from a peer with more
    // codes is still delivered as an error. The dereference relies on every number from
    // `kFirstCode` to `kLastCode` naming a code.
    auto code = value >= Error::kFirstCode && value <= Error::kLastCode
                    ? *Error::codeFromValue(static_cast<int>(value))
                    : Error::Code::internalError;
    // Covers a missing description and an empty one alike.
    if (description.empty())
        description = Error::defaultDescription(code);
    Error error(code, description);
    if (const Json* retry = foundation::json::find(json, "retryAfter"); retry && !retry->is_null()) {
        double seconds = real(*retry, "retryAfter");
        // Zero is allowed; a negative wait has no meaning and is refused, unlike null, which
        // counts as no wait.
        if (seconds < 0)
            refuse("retryAfter must not be negative");
        error.withRetryAfter(seconds);
    }
    if (const Json* info = foundation::json::find(json, "userInfo")) {
        object(*info, "userInfo");
        // Values must be text, as the encoder takes them from the error's own map; a number or an
        // object among them refuses the whole error.
        for (auto it = info->begin(); it != info->end(); ++it)
            error.withUserInfo(it.key(), text(it.value(), "a userInfo value"));
    }
    if (const Json* partial = foundation::json::find(json, "partialErrors")) {
        // Inside a partial error the member is refused even when it is an empty array, so the
        // recursion below ends after one step.
        if (level > 0 || !partial->is_array())
            refuse("partialErrors must be an array of one level");
        for (const auto& item : *partial) {
            object(item, "a partial error");
            error.withPartialError(decodeRecordID(member(item, "recordID")),
                                   decodeErrorAt(member(item, "error"), level + 1, assets));
        }
    }
    RecordPtr server, client;
    if (const Json* found = foundation::json::find(json, "serverRecord"))
        server = decodeRecord(*found, assets);
    if (const Json* found = foundation::json::find(json, "clientRecord"))
        client = decodeRecord(*found, assets);
    // Either record may be null here, as the sender may have supplied just one.
    if (server || client)
        error.withRecords(std::move(server), std::move(client));
    return error;
}

} // namespace

bool isDigest(std::string_view text) {
    // Upper-case digits are refused, so one digest has one spelling and can be compared as text.
    // The length is tested first, which also turns down empty text.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

Json encodeValue(const FieldValue& value, const AssetCoding* assets) {
    return encodeSingle(value, assets);
}

FieldValue decodeValue(const Json& json, const AssetCoding* assets) {
    return decodeSingle(json, false, assets);
}

Json encodeZone(const ZoneID& zone) {
    return Json{{"zoneName", zone.zoneName}, {"ownerName", zone.ownerName}};
}

ZoneID decodeZone(const Json& json) {
    // Gives callers outside the unnamed namespace the `Json` form of the template.
    return zoneOf(json);
}

Json encodeRecordID(const RecordID& id) {
    Json out{{"recordName", id.recordName}};
    // The default zone is left out to keep the common identifier short, and `recordIDOf` accepts
    // its absence.
    if (!id.zoneID.isDefault())
        out["zone"] = encodeZone(id.zoneID);
    return out;
}

RecordID decodeRecordID(const Json& json) {
    return recordIDOf(json);
}

// System fields that are unset are left out rather than sent as null. "fields" is always written,
// even when empty. `writeRecord` produces the same members as text, so a member added here belongs
// there and in `recordOf` as well.
Json encodeRecord(const Record& record, const AssetCoding* assets) {
    Json out = Json::object();
    out["recordType"] = record.recordType();
    out["recordID"] = encodeRecordID(record.recordID());
    if (record.creationDate())
        out["created"] = finite(record.creationDate()->timeIntervalSinceReferenceDate(), "date");
    if (record.modificationDate())
        out["modified"] = finite(record.modificationDate()->timeIntervalSinceReferenceDate(), "date");
    if (record.creatorUserRecordID())
        out["creator"] = encodeRecordID(*record.creatorUserRecordID());
    if (record.lastModifiedUserRecordID())
        out["lastModifier"] = encodeRecordID(*record.lastModifiedUserRecordID());
    if (record.recordChangeTag())
        out["changeTag"] = *record.recordChangeTag();
    // Left out when nothing has changed, which the decoder takes as a record without a list of its
    // own.
    auto changed = record.changedKeys();
    if (!changed.empty())
        out["changedKeys"] = changed;
    Json fields = Json::object();
    for (const auto& [key, value] : record.fields())
        fields[key] = encodeValue(value, assets);
    out["fields"] = std::move(fields);
    return out;
}

namespace {

// A member of the protocol's own (its name needs no escape) and its text.
void member(foundation::JsonTextWriter& out, std::string_view name, std::string_view text) {
    // Shares its name with the reading `member` above; the number of arguments tells them apart.
    // Here the text is the part that goes through the writer's ordinary string output.
    out.plainKey(name);
    out.string(text);
}

// Writes what `encodeRecordID` and `encodeZone` build, including leaving out the default zone.
void writeRecordID(foundation::JsonTextWriter& out, const RecordID& id) {
    out.beginObject();
    member(out, "recordName", id.recordName);
    if (!id.zoneID.isDefault()) {
        out.plainKey("zone");
        out.beginObject();
        member(out, "zoneName", id.zoneID.zoneName);
        member(out, "ownerName", id.zoneID.ownerName);
        out.endObject();
    }
    out.endObject();
}

void writeFiniteReal(foundation::JsonTextWriter& out, double value, const char* what) {
    // Called for its refusal alone; the `Json` it returns is dropped. The test comes before the
    // write, so a bad number puts nothing of itself into the text.
    finite(value, what);
    out.real(value);
}

// The members encodeSingle builds, in its order.
void writeValue(foundation::JsonTextWriter& out, const FieldValue& value, const AssetCoding* assets) {
    out.beginObject();
    member(out, "type", kindName(value.kind()));
    out.plainKey("value");
    switch (value.kind()) {
    case FieldValue::Kind::string:
        out.string(*value.string());
        break;
    case FieldValue::Kind::int64:
        out.integer(*value.int64());
        break;
    case FieldValue::Kind::real:
        writeFiniteReal(out, *value.real(), "real");
        break;
    case FieldValue::Kind::bytes:
        out.string(value.bytes()->base64EncodedString());
        break;
    case FieldValue::Kind::date:
        writeFiniteReal(out, value.date()->timeIntervalSinceReferenceDate(), "date");
        break;
    case FieldValue::Kind::asset:
        if (!assets || !assets->encode)
            refuse("an asset cannot be sent here");
        // `encode` returns a `Json` tree, which is turned into text and inserted as it is. Passing
        // on the writer's slash setting makes the inserted part look like the text around it.
        out.raw(
            foundation::writeJson(assets->encode(*value.asset()), {.escapeSlashes = out.escapesSlashes()}));
        break;
    case FieldValue::Kind::reference: {
        // The identifier's members are written out here instead of through `writeRecordID`, which
        // closes its object and would leave no room for "action" beside them.
        const auto& reference = *value.reference();
        out.beginObject();
        member(out, "recordName", reference.recordID.recordName);
        if (!reference.recordID.zoneID.isDefault()) {
            out.plainKey("zone");
            out.beginObject();
            member(out, "zoneName", reference.recordID.zoneID.zoneName);
            member(out, "ownerName", reference.recordID.zoneID.ownerName);
            out.endObject();
        }
        member(out, "action", reference.action == ReferenceAction::deleteSelf ? "deleteSelf" : "none");
        out.endObject();
        break;
    }
    case FieldValue::Kind::list:
        out.beginArray();
        // Recurses per element, so each gets its own object with a type, as in `encodeSingle`.
        for (const auto& element : *value.list())
            writeValue(out, element, assets);
        out.endArray();
        break;
    }
    out.endObject();
}

} // namespace

// Writes a record straight into `out` without building a `Json` tree first. A value that cannot be
// sent throws halfway, after members and opening braces have been written, so the caller has to
// discard the text so far. Use it for output that can be thrown away as a whole.
void writeRecord(foundation::JsonTextWriter& out, const Record& record, const AssetCoding* assets) {
    out.beginObject();
    member(out, "recordType", record.recordType());
    out.plainKey("recordID");
    writeRecordID(out, record.recordID());
    if (record.creationDate()) {
        out.plainKey("created");
        writeFiniteReal(out, record.creationDate()->timeIntervalSinceReferenceDate(), "date");
    }
    if (record.modificationDate()) {
        out.plainKey("modified");
        writeFiniteReal(out, record.modificationDate()->timeIntervalSinceReferenceDate(), "date");
    }
    if (record.creatorUserRecordID()) {
        out.plainKey("creator");
        writeRecordID(out, *record.creatorUserRecordID());
    }
    if (record.lastModifiedUserRecordID()) {
        out.plainKey("lastModifier");
        writeRecordID(out, *record.lastModifiedUserRecordID());
    }
    if (record.recordChangeTag())
        member(out, "changeTag", *record.recordChangeTag());
    auto changed = record.changedKeys();
    if (!changed.empty()) {
        out.plainKey("changedKeys");
        out.beginArray();
        for (const auto& key : changed)
            out.string(key);
        out.endArray();
    }
    out.plainKey("fields");
    out.beginObject();
    for (const auto& [key, value] : record.fields()) {
        // Written without escaping, which relies on field keys holding no character that JSON must
        // escape.
        out.plainKey(key);
        writeValue(out, value, assets);
    }
    out.endObject();
    out.endObject();
}

RecordPtr decodeRecord(const Json& json, const AssetCoding* assets) {
    return recordOf(json, assets);
}

// For records read from a `JsonNode` document; the rules are the same as for `Json`, as both go
// through `recordOf`.
RecordPtr decodeRecord(const foundation::JsonNode& json, const AssetCoding* assets) {
    return recordOf(json, assets);
}

PredicateText encodePredicate(const Predicate& predicate) {
    PredicateText out;
    // The root never needs parentheses, as nothing stands around it.
    encodeNode(predicate.root(), out, false);
    return out;
}

// Limits are applied in the order in which the work grows: length of the text, number of
// arguments, then the size of each list, all before the text is parsed. A predicate that passes
// has also been parsed in full, so syntax errors surface here and not when the query runs.
Predicate decodePredicate(const Json& json, const Limits& limits) {
    object(json, "a predicate");
    std::string format = text(member(json, "format"), "a predicate format");
    if (format.size() > limits.maximumPredicateBytes)
        refuse("a predicate's text is longer than " + std::to_string(limits.maximumPredicateBytes) +
               " bytes");
    std::vector<FieldValue> arguments;
    // A predicate without placeholders may leave the arguments out.
    if (const Json* found = foundation::json::find(json, "arguments")) {
        if (!found->is_array())
            refuse("predicate arguments must be an array");
        if (found->size() > limits.maximumPredicateArguments)
            refuse("a predicate has more than " + std::to_string(limits.maximumPredicateArguments) +
                   " arguments");
        for (const auto& argument : *found) {
            arguments.push_back(decodeValue(argument));
            // Tested right after each argument is decoded, so the first list that is too long ends
            // the loop.
            checkArgument(arguments.back(), limits);
        }
    }
    try {
        auto predicate = Predicate::fromFormat(format, std::move(arguments));
        // Literal lists in the text count against the limit too.
        std::vector<const Predicate::Node*> pending{&predicate.root()};
        // An explicit stack visits every node without recursion; the order does not matter, as
        // each node is judged alone. The pointers stay valid because `predicate` owns the tree and
        // is not changed meanwhile.
        while (!pending.empty()) {
            const auto* node = pending.back();
            pending.pop_back();
            if (node->value)
                checkArgument(*node->value, limits);
            for (const auto& child : node->children)
                pending.push_back(child.get());
        }
        return predicate;
    } catch (const PredicateSyntaxError& error) {
        // Gives a syntax error the same code as any other bad input, keeping the parser's message.
        refuse(error.what());
    }
}

// The predicate is sent as text with its arguments beside it, the form `decodePredicate` parses
// again.
Json encodeQuery(const Query& query) {
    auto predicate = encodePredicate(query.predicate);
    Json arguments = Json::array();
    for (const auto& argument : predicate.arguments)
        arguments.push_back(encodeValue(argument));
    Json sorts = Json::array();
    for (const auto& sort : query.sortDescriptors)
        sorts.push_back({{"key", sort.key}, {"ascending", sort.ascending}});
    return Json{{"recordType", query.recordType},
                {"predicate", {{"format", predicate.format}, {"arguments", std::move(arguments)}}},
                {"sortDescriptors", std::move(sorts)}};
}

Query decodeQuery(const Json& json, const Limits& limits) {
    object(json, "a query");
    Query query;
    query.recordType = text(member(json, "recordType"), "a record type");
    // Without a predicate the query keeps the one it was constructed with.
    if (const Json* predicate = foundation::json::find(json, "predicate"))
        query.predicate = decodePredicate(*predicate, limits);
    if (const Json* sorts = foundation::json::find(json, "sortDescriptors")) {
        // Sixteen descriptors pass and seventeen are refused. Whether a key may be sorted by is
        // not judged here; `storeRules::validSortKey` holds that rule.
        if (!sorts->is_array() || sorts->size() > 16)
            refuse("sortDescriptors must be an array of at most 16");
        for (const auto& sort : *sorts) {
            object(sort, "a sort descriptor");
            SortDescriptor descriptor;
            descriptor.key = text(member(sort, "key"), "a sort key");
            // When left out, the direction stays as the descriptor's default. Numbers such as 1
            // are not taken for true.
            if (const Json* ascending = foundation::json::find(sort, "ascending")) {
                if (!ascending->is_boolean())
                    refuse("ascending must be a boolean");
                descriptor.ascending = ascending->get<bool>();
            }
            query.sortDescriptors.push_back(std::move(descriptor));
        }
    }
    return query;
}

Json encodeDesiredKeys(const DesiredKeys& keys) {
    // No selection and an empty selection are different requests: the first becomes null, the
    // second an empty array, and `decodeDesiredKeys` keeps them apart.
    if (!keys)
        return nullptr;
    return *keys;
}

DesiredKeys decodeDesiredKeys(const Json* json) {
    // The pointer is null when the member was missing, so callers can pass the result of a lookup
    // directly.
    if (!json || json->is_null())
        return std::nullopt;
    if (!json->is_array())
        refuse("desiredKeys must be an array");
    std::vector<std::string> keys;
    for (const auto& key : *json)
        keys.push_back(text(key, "a desired key"));
    return keys;
}

// Also the table that `decodeSavePolicy` searches, so the names are written in one place for both
// directions.
const char* savePolicyName(SavePolicy policy) {
    switch (policy) {
    case SavePolicy::ifServerRecordUnchanged:
        return "ifServerRecordUnchanged";
    case SavePolicy::changedKeys:
        return "changedKeys";
    case SavePolicy::allKeys:
        return "allKeys";
    }
    // A value outside the enumeration falls back to the policy that checks the change tag, the one
    // least likely to overwrite another writer's change.
    return "ifServerRecordUnchanged";
}

SavePolicy decodeSavePolicy(const Json* json) {
    // A client that names no policy gets the checking one. An unknown name is refused below and
    // does not fall back to it.
    if (!json || json->is_null())
        return SavePolicy::ifServerRecordUnchanged;
    std::string name = text(*json, "a save policy");
    // A new policy has to be added to this list as well as to `savePolicyName`, or its name would
    // be sent but not accepted.
    for (auto policy : {SavePolicy::ifServerRecordUnchanged, SavePolicy::changedKeys, SavePolicy::allKeys})
        if (name == savePolicyName(policy))
            return policy;
    refuse("unknown save policy \"" + name + "\"");
}

Json encodeError(const Error& error, const AssetCoding* assets) {
    return encodeErrorAt(error, 0, assets);
}

Error decodeError(const Json& json, const AssetCoding* assets) {
    return decodeErrorAt(json, 0, assets);
}

// Picks the response status for an error. Several codes share one, so the status cannot be turned
// back into a code; the exact code travels in the body from `encodeError`. A conflict found by
// `storeRules::nextRecord`, for example, is sent as 409.
int httpStatus(Error::Code code) {
    using C = Error::Code;
    switch (code) {
    case C::notAuthenticated:
        return 401;
    case C::permissionFailure:
        return 403;
    case C::unknownItem:
    case C::zoneNotFound:
    case C::badContainer:
        return 404;
    case C::serverRecordChanged:
    case C::constraintViolation:
        return 409;
    case C::limitExceeded:
        return 413;
    case C::requestRateLimited:
        return 429;
    case C::serviceUnavailable:
    case C::zoneBusy:
        return 503;
    case C::internalError:
        return 500;
    // Codes not listed, `invalidArguments` among them, count as a bad request. A new code for a
    // failure on the server's side needs a case of its own above.
    default:
        return 400;
    }
}

Json encodeSqlValue(const SqlValue& value) {
    // The numbers are positions in the variant of `SqlValue`: 1 integer, 2 double, 3 text, 4
    // bytes, and 0, null, falls to the default. Reordering the variant's types would break this
    // switch.
    switch (value.value.index()) {
    case 1:
        return Json{{"int", std::get<std::int64_t>(value.value)}};
    case 2:
        return Json{{"real", finite(std::get<double>(value.value), "sort value")}};
    case 3:
        return Json{{"text", std::get<std::string>(value.value)}};
    case 4:
        return Json{{"bytes", Data(std::get<std::vector<std::uint8_t>>(value.value)).base64EncodedString()}};
    default:
        return Json{{"null", true}};
    }
}

SqlValue decodeSqlValue(const Json& json) {
    object(json, "a sort value");
    // With exactly one member the order of the lookups below cannot matter; {"int": 1, "text":
    // "a"} would otherwise be read as the integer.
    if (json.size() != 1)
        refuse("a sort value has one member");
    if (const Json* found = foundation::json::find(json, "int"))
        return SqlValue(integer(*found, "a sort value"));
    // The member's name decides the type, not the look of the number: {"real": 3} gives the double
    // 3.0 and {"int": 3} the integer, so a value returns with the type it was sent with.
    if (const Json* found = foundation::json::find(json, "real"))
        return SqlValue(real(*found, "a sort value"));
    if (const Json* found = foundation::json::find(json, "text"))
        return SqlValue(text(*found, "a sort value"));
    if (const Json* found = foundation::json::find(json, "bytes")) {
        auto bytes = Data::fromBase64(text(*found, "a sort value"));
        if (!bytes)
            refuse("a sort value is not base64");
        return SqlValue(bytes->bytes());
    }
    // The presence of the member is enough; its value is not examined.
    if (foundation::json::find(json, "null"))
        return SqlValue();
    refuse("unknown sort value");
}

// Turns the parser's exception into the same `Error` the decoders throw, so a body that is not
// JSON and one with a wrong member both end as `invalidArguments`, which `httpStatus` maps to 400.
Json parseBody(std::string_view body) {
    try {
        return foundation::parseJson(body);
    } catch (const foundation::JsonError& error) {
        refuse(std::string("malformed JSON: ") + error.what());
    }
}

} // namespace platform::cloud::wire
