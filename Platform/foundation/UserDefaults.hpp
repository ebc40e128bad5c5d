#pragma once

// Defaults suites: property-list values by key, kept in one property-list file per suite and shared
// by every process of the user that opens the same suite.
//
// A UserDefaults object is a handle on its suite; every object of this process that names the same
// suite shares one state (UserDefaultsSuite), so a write through one is seen by all, and observers
// of any of them hear of it. Reads fall back on the registration domain, which lives in this
// process only. Writes go to the file at once (there is nothing to synchronise), under the suite's
// advisory lock, by atomic replacement; writing a value equal to the stored one writes nothing and
// wakes no observer, here or in another process.
//
// Where the suites live:
//   an application group ("<team>.group.<id>" or "group.<id>"):
//       Paths::groupContainer(name)/Library/Preferences/<name>.plist
//   any other suite, the standard one included:
//       Paths::configuration()/Marivolt/Preferences/<name>.plist

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/UserDefaultsSuite.hpp"
#include "Platform/foundation/UserDefaultsSuiteFile.hpp"
#include "Platform/reactive/Publisher.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class UserDefaults {
public:
    using Dictionary = PropertyList::Dictionary;
    using Change = UserDefaultsSuite::Change;
    using Observer = std::function<void(const Change&)>;

    // The application group shared by the main application, the agent and the extension.
    static constexpr std::string_view appGroupIdentifier = "H8MW3TRV5N.group.com.pelwarn.Marivolt";

    // The suite named `suiteName`, in its usual place (see above). The name must be a safe
    // identifier (it becomes a file name); otherwise UserDefaultsError is thrown.
    explicit UserDefaults(const std::string& suiteName);
    // A suite kept in `file`.
    UserDefaults(std::string suiteName, const std::filesystem::path& file);

    // This process's own suite, named by setStandardSuiteName (the bundle identifier, set by the
    // executable's start-up) or else after the executable's file name.
    static UserDefaults& standard();
    static void setStandardSuiteName(std::string suiteName);

    // The application group's suite: one object per process, made on first use with its folder.
    // A folder it cannot make throws UserDefaultsFolderError; the next call tries again.
    static UserDefaults& appGroup();

    // Where the suite of that name lives.
    static std::filesystem::path fileForSuite(std::string_view suiteName);
    static bool isApplicationGroup(std::string_view suiteName);

    const std::string& suiteName() const { return suiteName_; }
    const std::filesystem::path& file() const { return suite_->file(); }

    // --- reading: the stored value, else the registered default -------------------------------

    std::optional<PropertyList> object(std::string_view key) const;
    // The same without a copy: the object the suite holds, unchanged while the key keeps its
    // value (see UserDefaultsValue).
    UserDefaultsValue sharedObject(std::string_view key) const;
    // Strings as they are; integers, reals and booleans in their text form.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<PropertyList::Array> array(std::string_view key) const;
    std::optional<Dictionary> dictionary(std::string_view key) const;
    // An array whose every element is a string.
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    std::optional<Data> data(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    // Booleans; numbers (non-zero is true); "YES"/"true" in any case, or a non-zero number, as
    // text. False otherwise.
    bool boolean(std::string_view key) const;
    // Integers; reals truncated; booleans as 0 and 1; numeric text. Zero otherwise.
    std::int64_t integer(std::string_view key) const;
    // Reals; integers; booleans as 0 and 1; numeric text. Zero otherwise.
    double real(std::string_view key) const;

    // The registered defaults overlaid with the stored values, and the sorted list of their keys.
    Dictionary dictionaryRepresentation() const;
    std::vector<std::string> allKeys() const;
    // The stored values alone.
    Dictionary persistentDomain() const;

    // --- writing ------------------------------------------------------------------------------

    // Stores the value. Throws PropertyListError for a value the file cannot hold and
    // UserDefaultsError when the file cannot be read or replaced; the suite keeps what it had.
    void set(PropertyList value, const std::string& key);
    void removeObject(const std::string& key);
    // Several keys in one write: observers of other processes see all of them change together.
    void setValues(std::vector<UserDefaultsSuite::Edit> edits);
    // An atomic read-modify-write of one key across processes (see UserDefaultsSuite::update):
    // `transform` is given the stored value and returns the new one (absent removes the key).
    // Returns the stored value it was given. Taking a list and emptying it in one step, or
    // appending to it, loses no entry another process adds at the same time.
    UserDefaultsValue update(const std::string& key, const UserDefaultsSuite::Transform& transform);

    // Defaults that reads fall back on, in this process only.
    void registerDefaults(const Dictionary& defaults);

    // --- observing ----------------------------------------------------------------------------

    // Ends its observation when cancelled or destroyed.
    class Observation {
    public:
        Observation() = default;
        Observation(std::shared_ptr<UserDefaultsSuite> suite, std::uint64_t id)
            : suite_(std::move(suite)), id_(id) {}
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        ~Observation() { cancel(); }
        void cancel();

    private:
        std::shared_ptr<UserDefaultsSuite> suite_;
        std::uint64_t id_ = 0;
    };

    // Calls `observer` with each change of one of the keys (of every key when `keys` is empty),
    // made by this process or another: on the writing thread for this process's writes, and on
    // the thread that notices another process's write (the suite's watch, or a read or write here).
    [[nodiscard]] Observation observe(std::vector<std::string> keys, Observer observer) const;

    // The same as publishers. Each subscription is one observation, held until its cancellable
    // goes; values arrive on the threads named above (receive them on an executor as needed).
    //
    // The value of `key` after each change (absent when it is gone); with `initial`, its current
    // value first, at subscription.
    reactive::AnyPublisher<std::optional<PropertyList>> publisher(std::string key,
                                                                  bool initial = false) const;
    // Each change of one of the keys (of every key when `keys` is empty); with `initial`, first one
    // change per key with its current value, in the order of `keys`.
    reactive::AnyPublisher<Change> changesPublisher(std::vector<std::string> keys,
                                                    bool initial = false) const;

    const std::shared_ptr<UserDefaultsSuite>& suite() const { return suite_; }

private:
    std::string suiteName_;
    std::shared_ptr<UserDefaultsSuite> suite_;
};

} // namespace platform::foundation
