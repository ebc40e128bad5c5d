/*
 * Builds the store's error values and reads them back, both as typed parts and as text. The
 * readers look up one key in the user information and treat a value of the wrong type like a
 * missing one, so they do not throw over odd contents. Errors nest through the user information:
 * the search for an SQLite code follows the underlying errors, and the textual form calls itself
 * for each nested error. The two factories at the end fill in the domain and the description.
 */
#include "Platform/store/Error.hpp"

#include <sqlite3.h>

#include <cctype>

namespace platform::store {

namespace {

std::string quoteIfNeeded(const std::string& text) {
    bool plain = !text.empty();
    // The bytes are taken as unsigned because isalnum() is undefined for negative values, which
    // bytes beyond ASCII would be with a signed char. Empty text is not plain and comes out as a
    // pair of quotes.
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '_'))
            plain = false;
    if (plain)
        return text;
    std::string out = "\"";
    for (char c : text) {
        // Quotes and backslashes are escaped: a"b becomes "a\"b".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::optional<std::string> textValue(const std::map<std::string, UserInfoValue>& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end())
        return std::nullopt;
    if (auto* text = std::get_if<std::string>(&it->second))
        return *text;
    return std::nullopt;
}

} // namespace

Error::Error(std::string domain, std::int64_t code, std::map<std::string, UserInfoValue> userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {
    // Made once here, since what() is noexcept and returns a pointer that must stay valid as long
    // as the error does. It needs domain_, code_ and userInfo_ to be set already.
    what_ = localizedDescription();
}

std::string Error::localizedDescription() const {
    if (auto text = textValue(userInfo_, errors::kLocalizedDescriptionKey))
        return *text;
    return "The operation couldn't be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::optional<std::string> Error::localizedFailureReason() const {
    return textValue(userInfo_, errors::kLocalizedFailureReasonKey);
}

std::optional<std::string> Error::localizedRecoverySuggestion() const {
    return textValue(userInfo_, errors::kLocalizedRecoverySuggestionKey);
}

ErrorPtr Error::underlyingError() const {
    auto it = userInfo_.find(errors::kUnderlyingErrorKey);
    if (it == userInfo_.end())
        return nullptr;
    if (auto* error = std::get_if<ErrorPtr>(&it->second))
        return *error;
    return nullptr;
}

std::vector<ErrorPtr> Error::detailedErrors() const {
    auto it = userInfo_.find(errors::kDetailedErrorsKey);
    if (it == userInfo_.end())
        return {};
    if (auto* list = std::get_if<std::vector<ErrorPtr>>(&it->second))
        return *list;
    return {};
}

// The nearest source wins: the error's own domain, then its user information entry, then the
// underlying error by the same steps. A Cocoa error 134030 wrapping an SQLite error 19 without an
// entry of its own gives 19.
std::optional<std::int64_t> Error::sqliteCode() const {
    if (domain_ == errors::kSQLiteDomain)
        return code_;
    auto it = userInfo_.find(errors::kSQLiteErrorKey);
    if (it != userInfo_.end())
        if (auto* number = std::get_if<std::int64_t>(&it->second))
            return *number;
    if (auto underlying = underlyingError())
        return underlying->sqliteCode();
    return std::nullopt;
}

std::string Error::describe(const std::map<std::string, UserInfoValue>& userInfo) {
    std::string out = "{";
    for (const auto& [key, value] : userInfo) {
        out += quoteIfNeeded(key) + " = ";
        if (auto* text = std::get_if<std::string>(&value))
            out += quoteIfNeeded(*text);
        else if (auto* number = std::get_if<std::int64_t>(&value))
            out += std::to_string(*number);
        else if (auto* error = std::get_if<ErrorPtr>(&value))
            out += *error ? (*error)->description() : "(null)";
        else if (auto* list = std::get_if<std::vector<ErrorPtr>>(&value)) {
            out += "(";
            for (std::size_t i = 0; i < list->size(); ++i)
                out += (i ? ", " : "") + ((*list)[i] ? (*list)[i]->description() : std::string("(null)"));
            out += ")";
        }
        out += "; ";
    }
    // Drops the space after the last entry and keeps its semicolon: one entry a with the number 1
    // reads "{a = 1;}". With no entries the text is still the lone brace and gives "{}".
    if (out.size() > 1)
        out.resize(out.size() - 1);
    return out + "}";
}

std::string Error::description() const {
    return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() +
           "\" UserInfo=" + describe(userInfo_);
}

Error Error::cocoa(std::int64_t code, std::string description,
                   std::map<std::string, UserInfoValue> userInfo) {
    // The description argument replaces any that the passed user information already holds.
    userInfo[errors::kLocalizedDescriptionKey] = std::move(description);
    return Error(errors::kCocoaDomain, code, std::move(userInfo));
}

Error Error::sqlite(int resultCode, const std::string& message) {
    // The low byte of an extended result code is its primary code: 2067 (a unique constraint) is
    // stored as 19 (a constraint). The fallback text is looked up with the full code.
    return Error(errors::kSQLiteDomain, resultCode & 0xff,
                 {{errors::kLocalizedDescriptionKey,
                   message.empty() ? std::string(sqlite3_errstr(resultCode)) : message}});
}

} // namespace platform::store
