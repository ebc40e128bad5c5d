/*
 * Typed reads, writes and observations are layered over a shared suite object that does the
 * storing and notifying. The typed getters fetch the property-list value through object() and then
 * convert it, giving an absent result or a zero value when the type does not fit. Writes go to the
 * suite as edits, where an edit without a value removes its key. Observations and publishers hold
 * the suite themselves, so they can outlive the handle that made them. A name for the standard
 * suite must be set before standard() first succeeds, because that call fixes it for the process.
 */
#include "Platform/foundation/UserDefaults.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/reactive/Operators.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace platform::foundation {

namespace {

namespace fs = std::filesystem;

std::mutex standardNameMutex;
std::string standardName; // guarded by standardNameMutex

// The name becomes a suite name, and fileForSuite throws on one that isSafeIdentifier refuses, so
// such a name is replaced by a fixed one.
std::string executableName() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    std::string name = error ? std::string() : executable.filename().string();
    return isSafeIdentifier(name) ? name : std::string("marivolt");
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first, since std::equal reads as many characters from b as a has.
    // The casts matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole text as a finite number, or nothing.
std::optional<double> numberInText(const std::string& text) {
    // strtod skips leading white space by itself, so " 5" has to be refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Stopping before the end means trailing characters, as in "5 " or "12px". The finite check
    // refuses "inf", "nan" and overflowing text such as "1e999".
    if (end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::int64_t truncated(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // This literal rounds to 2^63 as a double, one more than the largest int64. Values from there
    // up are therefore clamped before the cast, which would be undefined for them; -2^63 is
    // exactly the minimum.
    constexpr double limit = 9223372036854775807.0;
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

std::string realText(double value) {
    // The longest shortest-form double takes 24 characters, such as -1.7976931348623157e+308, so
    // the conversion fits. No terminator is written, hence the explicit end pointer below.
    char buffer[32];
    // The shortest text that reads back as the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

UserDefaults::UserDefaults(const std::string& suiteName) : UserDefaults(suiteName, fileForSuite(suiteName)) {}

// The shared state is looked up by file; the name is kept only for suiteName() to report.
UserDefaults::UserDefaults(std::string suiteName, const std::filesystem::path& file)
    : suiteName_(std::move(suiteName)), suite_(UserDefaultsSuite::forFile(file)) {}

bool UserDefaults::isApplicationGroup(std::string_view suiteName) {
    if (suiteName.starts_with("group.")) {
        return true;
    }
    // "<team identifier>.group.<rest>": a team identifier is ten upper-case letters and digits.
    if (suiteName.size() > 17 && suiteName.substr(10, 7) == ".group.") {
        return std::all_of(suiteName.begin(), suiteName.begin() + 10,
                           [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    }
    return false;
}

std::filesystem::path UserDefaults::fileForSuite(std::string_view suiteName) {
    // The check comes before any path is built, because the name becomes a file name and, for a
    // group, is also handed to the container lookup.
    if (!isSafeIdentifier(suiteName)) {
        throw UserDefaultsError("not a usable suite name: \"" + std::string(suiteName) + "\"");
    }
    const std::string fileName = std::string(suiteName) + ".plist";
    if (isApplicationGroup(suiteName)) {
        return Paths::groupContainer(suiteName) / "Library" / "Preferences" / fileName;
    }
    return Paths::configuration() / "Marivolt" / "Preferences" / fileName;
}

// The name is not validated here: an unusable one makes standard() throw. An empty one selects the
// executable's name.
void UserDefaults::setStandardSuiteName(std::string suiteName) {
    std::lock_guard lock(standardNameMutex);
    standardName = std::move(suiteName);
}

// The process-wide objects are never destroyed: their watches run on the shared thread pool, which
// may be gone by the time static objects are torn down at exit.
UserDefaults& UserDefaults::standard() {
    // Initialisation runs once even when threads race to the first call. If it throws, the next
    // call runs it again and reads the name afresh.
    static UserDefaults& defaults = *new UserDefaults([] {
        std::string name;
        {
            // The lock covers only the choice of name and is released before the suite is opened.
            std::lock_guard lock(standardNameMutex);
            name = standardName.empty() ? executableName() : standardName;
        }
        return UserDefaults(name);
    }());
    return defaults;
}

UserDefaults& UserDefaults::appGroup() {
    // A throwing initialiser leaves the object unmade: the next call tries again.
    static UserDefaults& defaults = *new UserDefaults([] {
        try {
            UserDefaults suite{std::string(appGroupIdentifier)};
            // The folder is prepared before the object is published, so no caller receives a group
            // suite whose folder could not be made.
            UserDefaultsSuiteFile(suite.file()).prepareFolder();
            return suite;
        } catch (const std::exception& error) {
            SystemLog("platform.foundation", "UserDefaults")
                .log(LogType::fault,
                     std::string("the application group's suite cannot be made: ") + error.what());
            // Rethrowing is what keeps the static unmade; each failed attempt logs its own fault.
            throw;
        }
    }());
    return defaults;
}

std::optional<PropertyList> UserDefaults::object(std::string_view key) const {
    return suite_->value(key);
}

UserDefaultsValue UserDefaults::sharedObject(std::string_view key) const {
    return suite_->sharedValue(key);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* text = value->string()) {
        return *text;
    }
    if (auto number = value->integer()) {
        return std::to_string(*number);
    }
    if (auto number = value->real()) {
        // The shortest form drops a needless fraction: 1.0 gives "1" and 0.1 gives "0.1".
        return realText(*number);
    }
    if (auto flag = value->boolean()) {
        return std::string(*flag ? "1" : "0");
    }
    return std::nullopt;
}

std::optional<PropertyList::Array> UserDefaults::array(std::string_view key) const {
    // Not const, so that the items can be moved out of this local value instead of being copied
    // again.
    auto value = object(key);
    if (value) {
        if (auto* items = value->array()) {
            return std::move(*items);
        }
    }
    return std::nullopt;
}

std::optional<UserDefaults::Dictionary> UserDefaults::dictionary(std::string_view key) const {
    auto value = object(key);
    if (value) {
        if (auto* entries = value->dictionary()) {
            return std::move(*entries);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    const auto items = array(key);
    if (!items) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    strings.reserve(items->size());
    for (const auto& item : *items) {
        const auto* text = item.string();
        if (text == nullptr) {
            // One element of another type rejects the whole array: ["a", 1] gives nothing, not
            // ["a"].
            return std::nullopt;
        }
        strings.push_back(*text);
    }
    return strings;
}

std::optional<Data> UserDefaults::data(std::string_view key) const {
    const auto value = object(key);
    if (value && value->data() != nullptr) {
        return *value->data();
    }
    return std::nullopt;
}

std::optional<Date> UserDefaults::date(std::string_view key) const {
    const auto value = object(key);
    return value ? value->date() : std::nullopt;
}

bool UserDefaults::boolean(std::string_view key) const {
    const auto value = object(key);
    if (!value) {
        return false;
    }
    if (auto flag = value->boolean()) {
        return *flag;
    }
    if (auto number = value->integer()) {
        return *number != 0;
    }
    if (auto number = value->real()) {
        return *number != 0.0;
    }
    if (const auto* text = value->string()) {
        if (equalsIgnoringCase(*text, "yes") || equalsIgnoringCase(*text, "true")) {
            return true;
        }
        // Text that is no number counts as false, so "no" and "off" need no case of their own;
        // "0.5" is true and "0" is false.
        const auto number = numberInText(*text);
        return number && *number != 0.0;
    }
    return false;
}

std::int64_t UserDefaults::integer(std::string_view key) const {
    const auto value = object(key);
    if (!value) {
        return 0;
    }
    if (auto number = value->integer()) {
        return *number;
    }
    if (auto number = value->real()) {
        // The fraction is cut towards zero, so -2.7 gives -2, and values out of range are clamped.
        return truncated(*number);
    }
    if (auto flag = value->boolean()) {
        return *flag ? 1 : 0;
    }
    if (const auto* text = value->string()) {
        std::int64_t whole = 0;
        // Whole numbers are parsed as integers first because a double would lose digits:
        // "9007199254740993" stays exact here but would become 9007199254740992. Text such as
        // "3.9" is not fully consumed, so it goes through numberInText and gives 3.
        const auto result = std::from_chars(text->data(), text->data() + text->size(), whole);
        if (result.ec == std::errc() && result.ptr == text->data() + text->size()) {
            return whole;
        }
        const auto number = numberInText(*text);
        return number ? truncated(*number) : 0;
    }
    return 0;
}

double UserDefaults::real(std::string_view key) const {
    const auto value = object(key);
    if (!value) {
        return 0.0;
    }
    if (auto number = value->real()) {
        return *number;
    }
    if (auto number = value->integer()) {
        // Integers beyond 2^53 in magnitude may be rounded to a neighbouring double.
        return static_cast<double>(*number);
    }
    if (auto flag = value->boolean()) {
        return *flag ? 1.0 : 0.0;
    }
    if (const auto* text = value->string()) {
        return numberInText(*text).value_or(0.0);
    }
    return 0.0;
}

UserDefaults::Dictionary UserDefaults::dictionaryRepresentation() const {
    return suite_->dictionaryRepresentation();
}

std::vector<std::string> UserDefaults::allKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : dictionaryRepresentation()) {
        keys.push_back(key);
    }
    return keys;
}

UserDefaults::Dictionary UserDefaults::persistentDomain() const {
    return suite_->persistentDomain();
}

void UserDefaults::set(PropertyList value, const std::string& key) {
    std::vector<UserDefaultsSuite::Edit> edits;
    // The vector is filled by push_back so that the value is moved in; an initialiser list would
    // copy it.
    edits.push_back({key, std::move(value)});
    suite_->apply(std::move(edits));
}

void UserDefaults::removeObject(const std::string& key) {
    suite_->apply({{key, std::nullopt}});
}

void UserDefaults::setValues(std::vector<UserDefaultsSuite::Edit> edits) {
    suite_->apply(std::move(edits));
}

UserDefaultsValue UserDefaults::update(const std::string& key, const UserDefaultsSuite::Transform& transform) {
    return suite_->update(key, transform);
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    suite_->registerDefaults(defaults);
}

// Id 0 marks an object that observes nothing. Clearing it in the source leaves one owner, so the
// observer is removed once.
UserDefaults::Observation::Observation(Observation&& other) noexcept
    : suite_(std::move(other.suite_)), id_(other.id_) {
    other.id_ = 0;
}

UserDefaults::Observation& UserDefaults::Observation::operator=(Observation&& other) noexcept {
    // Without this test, assigning an object to itself would cancel the observation it should
    // keep.
    if (this != &other) {
        // The current observation must end before its suite and id are overwritten, or nothing
        // would be left to remove it with.
        cancel();
        suite_ = std::move(other.suite_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void UserDefaults::Observation::cancel() {
    if (suite_ && id_ != 0) {
        suite_->removeObserver(id_);
    }
    // Clearing both members makes a second cancel, or the destructor after a cancel, do nothing.
    suite_.reset();
    id_ = 0;
}

UserDefaults::Observation UserDefaults::observe(std::vector<std::string> keys, Observer observer) const {
    const std::uint64_t id = suite_->addObserver(keys, std::move(observer));
    return Observation(suite_, id);
}

reactive::AnyPublisher<UserDefaults::Change> UserDefaults::changesPublisher(std::vector<std::string> keys,
                                                                            bool initial) const {
    return reactive::AnyPublisher<Change>(
        [suite = suite_, keys = std::move(keys), initial](reactive::Subscriber<Change> subscriber) {
            const std::uint64_t id = suite->addObserver(
                keys, [receive = std::move(subscriber.receive)](const Change& change) { receive(change); },
                initial);
            // The cancellable holds the suite too, keeping it alive until the observer has been
            // removed.
            return reactive::AnyCancellable([suite, id] { suite->removeObserver(id); });
        });
}

reactive::AnyPublisher<std::optional<PropertyList>> UserDefaults::publisher(std::string key,
                                                                            bool initial) const {
    return changesPublisher({std::move(key)}, initial).map([](const Change& change) {
        return change.value.copy();
    });
}

} // namespace platform::foundation
