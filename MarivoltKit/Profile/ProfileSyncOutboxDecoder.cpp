// The outbox's reading of its stored bytes, in one pass over the text without a document tree:
// every operation reads the whole map, and the tree cost most of that. The rules are those of
// reading the document with the platform's JSON parser and then each entry with
// PendingChanges::fromJSON: the same documents are refused, the same entries dropped (a scope
// named twice keeps its first place and its last value; so does a member or a favourite named
// twice), the same descriptions reported.

#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"

#include "Platform/foundation/Json.hpp"

#include <unordered_map>

namespace marivolt {

namespace {

using Json = platform::foundation::Json;
using PendingChanges = ProfileSyncOutbox::PendingChanges;

// As the platform's parser: at most 512 nested arrays and objects.
constexpr std::size_t kMaximumNesting = 512;

class OutboxReader final : public nlohmann::json_sax<Json> {
public:
    enum class Member { none, additions, removals, favorites, interests, unknown };

    // One member of an entry as read so far (the last occurrence of its key counts).
    struct ListMember {
        std::vector<std::string> texts;
        bool present = false; // not missing and not null
        std::optional<std::string> error;
    };
    struct FavoritesMember {
        std::vector<std::pair<std::string, std::optional<bool>>> states; // none: not a Boolean
        std::unordered_map<std::string, std::size_t> index;
        std::optional<std::string> error; // the member itself is not an object
    };

    struct Entry {
        std::string scope;
        std::optional<PendingChanges> value;
        std::string error;
    };
    std::vector<Entry> entries;
    bool topIsObject = false;

    bool null() override { return scalar(Scalar::null); }
    bool boolean(bool value) override {
        flag_ = value;
        return scalar(Scalar::boolean);
    }
    bool number_integer(number_integer_t) override { return scalar(Scalar::other); }
    bool number_unsigned(number_unsigned_t) override { return scalar(Scalar::other); }
    bool number_float(number_float_t, const string_t&) override { return scalar(Scalar::other); }
    bool string(string_t& value) override {
        text_ = &value;
        return scalar(Scalar::string);
    }
    bool binary(binary_t&) override { return scalar(Scalar::other); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (skip_ > 0)
            return true;
        if (depth_ == 1) {
            scope_ = std::move(name);
        } else if (depth_ == 2) {
            member_ = memberNamed(name);
            resetMember();
        } else if (depth_ == 3) {
            name_ = std::move(name);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        parseError = error.what();
        return false;
    }

    std::string parseError;

private:
    enum class Scalar { null, boolean, string, other };

    static Member memberNamed(const std::string& name) {
        if (name == "libraryAdditions")
            return Member::additions;
        if (name == "libraryRemovals")
            return Member::removals;
        if (name == "favoriteStates")
            return Member::favorites;
        if (name == "interests")
            return Member::interests;
        return Member::unknown;
    }
    static const char* keyOf(Member member) {
        switch (member) {
        case Member::additions:
            return "libraryAdditions";
        case Member::removals:
            return "libraryRemovals";
        case Member::favorites:
            return "favoriteStates";
        case Member::interests:
            return "interests";
        default:
            return "";
        }
    }
    ListMember* list() {
        switch (member_) {
        case Member::additions:
            return &additions_;
        case Member::removals:
            return &removals_;
        case Member::interests:
            return &interests_;
        default:
            return nullptr;
        }
    }
    void resetMember() {
        if (ListMember* member = list())
            *member = {};
        else if (member_ == Member::favorites)
            favorites_ = {};
        element_ = 0;
    }
    void setFavorite(std::optional<bool> state) {
        auto [found, added] = favorites_.index.emplace(name_, favorites_.states.size());
        if (added)
            favorites_.states.emplace_back(name_, state);
        else
            favorites_.states[found->second].second = state;
    }
    void listElementIsNoString(ListMember& member) {
        if (!member.error)
            member.error =
                std::string("\"") + keyOf(member_) + "\"[" + std::to_string(element_) + "] is not a string";
    }
    void beginEntry() {
        additions_ = {};
        removals_ = {};
        interests_ = {};
        favorites_ = {};
        member_ = Member::none;
    }
    // A scope named again keeps its first place and takes the new value.
    void record(std::optional<PendingChanges> value, std::string error) {
        auto [found, added] = positions_.emplace(scope_, entries.size());
        if (added)
            entries.push_back({std::move(scope_), std::move(value), std::move(error)});
        else
            entries[found->second] = {entries[found->second].scope, std::move(value), std::move(error)};
    }
    void finishEntry() {
        // The first failing member in the order fromJSON checks them.
        for (const ListMember* member : {&additions_, &removals_}) {
            if (member->error)
                return record(std::nullopt, *member->error);
        }
        if (favorites_.error)
            return record(std::nullopt, *favorites_.error);
        for (const auto& [name, state] : favorites_.states) {
            if (!state)
                return record(std::nullopt, "\"favoriteStates\".\"" + name + "\" is not a Boolean");
        }
        if (interests_.error)
            return record(std::nullopt, *interests_.error);
        PendingChanges value;
        value.libraryAdditions.insert(std::make_move_iterator(additions_.texts.begin()),
                                      std::make_move_iterator(additions_.texts.end()));
        value.libraryRemovals.insert(std::make_move_iterator(removals_.texts.begin()),
                                     std::make_move_iterator(removals_.texts.end()));
        for (auto& [name, state] : favorites_.states)
            value.favoriteStates.emplace(std::move(name), *state);
        if (interests_.present)
            value.interests = std::move(interests_.texts);
        record(std::move(value), {});
    }

    bool scalar(Scalar kind) {
        if (skip_ > 0)
            return true;
        switch (depth_) {
        case 0: // the document itself
            break;
        case 1: // an entry that is no object
            record(std::nullopt, "the pending changes are not an object");
            break;
        case 2: // a member's value
            if (ListMember* member = list()) {
                if (kind != Scalar::null)
                    member->error = std::string("\"") + keyOf(member_) + "\" is not an array";
            } else if (member_ == Member::favorites && kind != Scalar::null) {
                favorites_.error = "\"favoriteStates\" is not an object";
            }
            break;
        default: // an element of a member's array or object
            if (ListMember* member = list()) {
                if (kind == Scalar::string)
                    member->texts.push_back(std::move(*text_));
                else
                    listElementIsNoString(*member);
                ++element_;
            } else if (member_ == Member::favorites) {
                setFavorite(kind == Scalar::boolean ? std::optional<bool>(flag_) : std::nullopt);
            }
            break;
        }
        return true;
    }

    bool open(bool object) {
        if (depth_ + skip_ >= kMaximumNesting)
            return false;
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        switch (depth_) {
        case 0:
            if (!object)
                break;
            topIsObject = true;
            depth_ = 1;
            return true;
        case 1:
            if (!object) {
                record(std::nullopt, "the pending changes are not an object");
                break;
            }
            beginEntry();
            depth_ = 2;
            return true;
        case 2:
            if (ListMember* member = list()) {
                if (object) {
                    member->error = std::string("\"") + keyOf(member_) + "\" is not an array";
                    break;
                }
                member->present = true;
                depth_ = 3;
                return true;
            }
            if (member_ == Member::favorites) {
                if (!object) {
                    favorites_.error = "\"favoriteStates\" is not an object";
                    break;
                }
                depth_ = 3;
                return true;
            }
            break; // a member the outbox does not know: skipped
        default:
            if (ListMember* member = list()) {
                listElementIsNoString(*member);
                ++element_;
            } else if (member_ == Member::favorites) {
                setFavorite(std::nullopt);
            }
            break;
        }
        skip_ = 1;
        return true;
    }

    bool close() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        if (depth_ == 2)
            finishEntry();
        if (depth_ > 0)
            --depth_;
        return true;
    }

    std::size_t depth_ = 0; // 1: the map, 2: an entry, 3: a member's array or object
    std::size_t skip_ = 0;  // nesting inside a value that is skipped whole
    std::string scope_;
    std::unordered_map<std::string, std::size_t> positions_;
    Member member_ = Member::none;
    ListMember additions_, removals_, interests_;
    FavoritesMember favorites_;
    std::string name_;
    std::size_t element_ = 0;
    bool flag_ = false;
    std::string* text_ = nullptr;
};

} // namespace

ProfileSyncOutbox::Contents ProfileSyncOutbox::decode(const platform::foundation::Data& bytes) {
    Contents contents;
    OutboxReader reader;
    const std::string_view text = bytes.view();
    if (text.find('\0') != std::string_view::npos) {
        // JSON has no place for a NUL byte, and the SAX parser would stop reading at one, taking
        // "{}" followed by anything for an empty outbox, as the platform's reader refuses it.
        contents.readWhole = false;
        contents.discarded.push_back("the data is not valid JSON: it holds a NUL byte");
        return contents;
    }
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json,
                                 true, false);
    } catch (const std::exception& error) {
        reader.parseError = error.what();
    }
    if (!parsed) {
        contents.readWhole = false;
        contents.discarded.push_back("the data is not valid JSON" +
                                     (reader.parseError.empty() ? std::string(": it is nested too deeply")
                                                                : ": " + reader.parseError));
        return contents;
    }
    if (!reader.topIsObject) {
        contents.readWhole = false;
        contents.discarded.push_back("the stored outbox is not a JSON object");
        return contents;
    }
    contents.entries.reserve(reader.entries.size());
    for (auto& entry : reader.entries) {
        if (entry.value) {
            contents.entries.emplace_back(std::move(entry.scope), std::move(*entry.value));
        } else {
            contents.readWhole = false;
            contents.discarded.push_back("entry \"" + entry.scope + "\": " + entry.error);
        }
    }
    return contents;
}

} // namespace marivolt
