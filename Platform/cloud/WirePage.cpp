// A query answer's records read straight from its text (the JSON stream) rather than from the
// nodes of a document: the records are those decodeRecord makes of the same text, or the reader
// declines and the caller reads the text the usual way.
#include "Platform/cloud/Wire.hpp"

#include "Platform/foundation/JsonStream.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace platform::cloud::wire {

namespace {

// Whatever this reader does not take as the usual way would (a value of the wrong kind, a missing
// member, an asset, which needs the coding's download, a member order other than the server's) ends
// it: the usual way then gives the records or the error.
struct Declined {};

[[noreturn]] void decline() {
    throw Declined{};
}

using foundation::JsonNumber;

// What the next value is.
enum class Role {
    answer,
    records,
    cursor,
    record,
    recordType,
    recordID,
    created,
    modified,
    creator,
    lastModifier,
    changeTag,
    changedKeys,
    changedKey,
    fields,
    field,
    valueType,
    valueValue,
    listElement,
    recordName,
    zone,
    zoneName,
    ownerName,
    action,
    skip,
};

// The container being read.
enum class Where { answer, records, record, identifier, zone, changedKeys, fields, value, list, reference };

// A number as decodeRecord's checks take it: any number as a real (finite), an exact integer of
// 64 bits as an int64.
double realOf(const JsonNumber& number) {
    double value = 0;
    switch (number.kind) {
    case JsonNumber::Kind::integer:
        value = static_cast<double>(number.integer);
        break;
    case JsonNumber::Kind::unsignedInteger:
        value = static_cast<double>(number.unsignedInteger);
        break;
    case JsonNumber::Kind::real:
        value = number.real;
        break;
    }
    if (!std::isfinite(value))
        decline();
    return value;
}

std::int64_t integerOf(const JsonNumber& number) {
    switch (number.kind) {
    case JsonNumber::Kind::integer:
        return number.integer;
    case JsonNumber::Kind::unsignedInteger:
        if (number.unsignedInteger > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            decline();
        return static_cast<std::int64_t>(number.unsignedInteger);
    case JsonNumber::Kind::real:
        break;
    }
    decline();
}

class PageEvents final : public foundation::JsonEvents {
public:
    explicit PageEvents(StreamedPage& page) : page_(page) {}

    bool finished() const { return finished_; }

    void beginObject() override {
        if (skip_ > 0) {
            ++skip_;
            return;
        }
        switch (take()) {
        case Role::answer:
            push(Where::answer);
            break;
        case Role::record:
            push(Where::record);
            record_ = Draft{};
            break;
        case Role::recordID:
            pushIdentifier(Target::recordID);
            break;
        case Role::creator:
            pushIdentifier(Target::creator);
            break;
        case Role::lastModifier:
            pushIdentifier(Target::lastModifier);
            break;
        case Role::zone:
            push(Where::zone);
            zone_ = {};
            zoneName_ = ownerName_ = false;
            break;
        case Role::fields:
            // The record is made once its type and identifier are known, which the server writes
            // before its fields.
            if (!record_.type || !record_.id || record_.made)
                decline();
            record_.made = Record::make(std::move(*record_.type), std::move(*record_.id));
            // A page's records are mostly alike: room for as many fields as the last one had.
            record_.made->reserveFields(lastFieldCount_);
            push(Where::fields);
            break;
        case Role::field:
        case Role::listElement:
            push(Where::value);
            value_.type.clear();
            value_.value.reset();
            break;
        case Role::valueValue:
            if (value_.type != "reference")
                decline();
            push(Where::reference);
            reference_ = Reference{};
            recordName_ = false;
            break;
        case Role::skip:
            skip_ = 1;
            break;
        default:
            decline();
        }
    }

    void key(std::string_view key) override {
        if (skipping())
            return;
        next_ = Role::skip;
        switch (stack_.back()) {
        case Where::answer:
            if (key == "records")
                next_ = Role::records;
            else if (key == "cursor")
                next_ = Role::cursor;
            break;
        case Where::record:
            if (key == "recordType")
                next_ = Role::recordType;
            else if (key == "recordID")
                next_ = Role::recordID;
            else if (key == "created")
                next_ = Role::created;
            else if (key == "modified")
                next_ = Role::modified;
            else if (key == "creator")
                next_ = Role::creator;
            else if (key == "lastModifier")
                next_ = Role::lastModifier;
            else if (key == "changeTag")
                next_ = Role::changeTag;
            else if (key == "changedKeys")
                next_ = Role::changedKeys;
            else if (key == "fields")
                next_ = Role::fields;
            break;
        case Where::identifier:
        case Where::reference:
            if (key == "recordName")
                next_ = Role::recordName;
            else if (key == "zone")
                next_ = Role::zone;
            else if (key == "action" && stack_.back() == Where::reference)
                next_ = Role::action;
            break;
        case Where::zone:
            if (key == "zoneName")
                next_ = Role::zoneName;
            else if (key == "ownerName")
                next_ = Role::ownerName;
            break;
        case Where::fields:
            if (!Record::isValidFieldKey(key))
                decline();
            fieldKey_.assign(key);
            next_ = Role::field;
            break;
        case Where::value:
            if (key == "type")
                next_ = Role::valueType;
            else if (key == "value")
                next_ = Role::valueValue;
            break;
        default:
            decline();
        }
    }

    void endObject() override {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        const Where done = stack_.back();
        stack_.pop_back();
        switch (done) {
        case Where::answer:
            if (!sawRecords_)
                decline();
            finished_ = true;
            break;
        case Where::record:
            finishRecord();
            break;
        case Where::identifier:
            finishIdentifier();
            break;
        case Where::zone:
            if (!zoneName_ || !ownerName_ || zone_.zoneName.empty() || zone_.ownerName.empty())
                decline();
            if (stack_.back() == Where::reference)
                reference_.recordID.zoneID = std::move(zone_);
            else
                identifier_.id.zoneID = std::move(zone_);
            break;
        case Where::value:
            finishValue();
            break;
        case Where::reference:
            if (!recordName_ || reference_.recordID.recordName.empty())
                decline();
            value_.value = FieldValue(std::move(reference_));
            break;
        case Where::fields:
            break;
        default:
            decline();
        }
    }

    void beginArray() override {
        if (skip_ > 0) {
            ++skip_;
            return;
        }
        switch (take()) {
        case Role::records:
            sawRecords_ = true;
            push(Where::records);
            break;
        case Role::changedKeys:
            if (record_.changedKeys)
                decline();
            record_.changedKeys.emplace();
            push(Where::changedKeys);
            break;
        case Role::valueValue:
            if (value_.type != "list" || inList())
                decline();
            list_.clear();
            push(Where::list);
            break;
        case Role::skip:
            skip_ = 1;
            break;
        default:
            decline();
        }
    }

    void endArray() override {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        const Where done = stack_.back();
        stack_.pop_back();
        if (done == Where::list) {
            // The elements used the value's slot; it is the list's again.
            value_.type = "list";
            value_.value = FieldValue(std::move(list_));
        }
    }

    void string(std::string_view text) override {
        if (skipping())
            return;
        switch (take()) {
        case Role::cursor:
            if (text.empty())
                decline();
            page_.cursor = std::string(text);
            break;
        case Role::recordType:
            if (text.empty())
                decline();
            record_.type = std::string(text);
            break;
        case Role::changeTag:
            record_.system.recordChangeTag = std::string(text);
            break;
        case Role::changedKey:
            if (!Record::isValidFieldKey(text))
                decline();
            record_.changedKeys->emplace(text);
            break;
        case Role::valueType:
            value_.type.assign(text);
            break;
        case Role::valueValue:
            if (value_.type == "string") {
                value_.value = FieldValue(text);
            } else if (value_.type == "bytes") {
                auto bytes = Data::fromBase64(std::string(text));
                if (!bytes)
                    decline();
                value_.value = FieldValue(std::move(*bytes));
            } else {
                decline();
            }
            break;
        case Role::recordName:
            if (stack_.back() == Where::reference) {
                reference_.recordID.recordName = std::string(text);
                recordName_ = true;
            } else {
                identifier_.id.recordName = std::string(text);
                identifier_.named = true;
            }
            break;
        case Role::zoneName:
            zone_.zoneName = std::string(text);
            zoneName_ = true;
            break;
        case Role::ownerName:
            zone_.ownerName = std::string(text);
            ownerName_ = true;
            break;
        case Role::action:
            if (text == "deleteSelf")
                reference_.action = ReferenceAction::deleteSelf;
            else if (text != "none")
                decline();
            break;
        case Role::skip:
            break;
        default:
            decline();
        }
    }

    void number(const JsonNumber& number) override {
        if (skipping())
            return;
        switch (take()) {
        case Role::created:
            record_.system.creationDate = Date(realOf(number));
            break;
        case Role::modified:
            record_.system.modificationDate = Date(realOf(number));
            break;
        case Role::valueValue:
            if (value_.type == "int64")
                value_.value = FieldValue(static_cast<long long>(integerOf(number)));
            else if (value_.type == "real")
                value_.value = FieldValue(realOf(number));
            else if (value_.type == "date")
                value_.value = FieldValue(Date(realOf(number)));
            else
                decline();
            break;
        case Role::skip:
            break;
        default:
            decline();
        }
    }

    void boolean(bool) override {
        if (skipping())
            return;
        if (take() != Role::skip)
            decline();
    }

    void null() override {
        if (skipping())
            return;
        switch (take()) {
        case Role::cursor:
            page_.cursor.reset();
            break;
        case Role::created:
            record_.system.creationDate.reset();
            break;
        case Role::modified:
            record_.system.modificationDate.reset();
            break;
        case Role::creator:
            record_.system.creatorUserRecordID.reset();
            break;
        case Role::lastModifier:
            record_.system.lastModifiedUserRecordID.reset();
            break;
        case Role::changeTag:
            record_.system.recordChangeTag.reset();
            break;
        case Role::skip:
            break;
        default:
            decline();
        }
    }

private:
    enum class Target { recordID, creator, lastModifier };

    // A record as it is read: its type and identifier until the record is made.
    struct Draft {
        std::optional<std::string> type;
        std::optional<RecordID> id;
        RecordPtr made;
        Record::SystemFields system;
        std::optional<std::set<std::string>> changedKeys;
    };
    struct Identifier {
        Target target = Target::recordID;
        RecordID id;
        bool named = false;
    };
    struct Value {
        std::string type;
        std::optional<FieldValue> value;
    };

    // Inside a skipped container every value is passed over (its brackets counted in skip_).
    bool skipping() const { return skip_ > 0; }
    // What the value that starts now is: by the array it is in, or by the member's key.
    Role take() {
        if (stack_.empty())
            return started_ ? (decline(), Role::skip) : (started_ = true, Role::answer);
        switch (stack_.back()) {
        case Where::records:
            return Role::record;
        case Where::changedKeys:
            return Role::changedKey;
        case Where::list:
            return Role::listElement;
        default: {
            const Role role = next_;
            next_ = Role::skip;
            return role;
        }
        }
    }
    void push(Where where) { stack_.push_back(where); }
    void pushIdentifier(Target target) {
        push(Where::identifier);
        identifier_ = Identifier{};
        identifier_.target = target;
    }
    bool inList() const {
        return stack_.size() >= 2 && stack_[stack_.size() - 2] == Where::list;
    }

    void finishIdentifier() {
        if (!identifier_.named || identifier_.id.recordName.empty())
            decline();
        switch (identifier_.target) {
        case Target::recordID:
            if (record_.id || record_.made)
                decline();
            record_.id = std::move(identifier_.id);
            break;
        case Target::creator:
            record_.system.creatorUserRecordID = std::move(identifier_.id);
            break;
        case Target::lastModifier:
            record_.system.lastModifiedUserRecordID = std::move(identifier_.id);
            break;
        }
    }

    void finishValue() {
        if (value_.type.empty() || !value_.value)
            decline();
        if (stack_.back() == Where::list) {
            list_.push_back(std::move(*value_.value));
            return;
        }
        try {
            Record::validateValue(*value_.value);
        } catch (const std::invalid_argument&) {
            decline();
        }
        record_.made->storeFetchedValue(fieldKey_, std::move(*value_.value));
    }

    void finishRecord() {
        if (!record_.made) {
            if (!record_.type || !record_.id)
                decline();
            record_.made = Record::make(std::move(*record_.type), std::move(*record_.id));
        }
        lastFieldCount_ = record_.made->fields().size();
        record_.made->setSystemFields(std::move(record_.system));
        if (record_.changedKeys)
            record_.made->setChangedKeys(std::move(*record_.changedKeys));
        page_.records.push_back(std::move(record_.made));
    }

    StreamedPage& page_;
    std::vector<Where> stack_;
    Role next_ = Role::skip;
    int skip_ = 0;
    bool started_ = false;
    bool sawRecords_ = false;
    bool finished_ = false;
    Draft record_;
    Identifier identifier_;
    ZoneID zone_;
    bool zoneName_ = false, ownerName_ = false;
    Value value_;
    FieldValue::List list_;
    Reference reference_;
    bool recordName_ = false;
    std::string fieldKey_;
    std::size_t lastFieldCount_ = 0;
};

} // namespace

bool readPage(std::string_view text, foundation::JsonStreamReader& reader, StreamedPage& page) {
    page.records.clear();
    page.cursor.reset();
    PageEvents events(page);
    try {
        if (reader.read(text, events) && events.finished())
            return true;
    } catch (const Declined&) {
    } catch (const foundation::JsonError&) {
    }
    page.records.clear();
    page.cursor.reset();
    return false;
}

} // namespace platform::cloud::wire
