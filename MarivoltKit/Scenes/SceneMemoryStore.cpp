/*
 * Maps scene memories to entries in a defaults suite: it builds their keys, reads and writes them,
 * removes expired ones and reduces incoming messages to the text worth storing. The "used" time
 * links these steps, as saving sets it, reading renews it now and then, and pruning judges by it.
 * Times are passed in by the caller, so the clock is never read here.
 */
#include "MarivoltKit/Scenes/SceneMemoryStore.hpp"

#include "Platform/foundation/Json.hpp"

#include <filesystem>
#include <vector>

namespace marivolt {

namespace fd = platform::foundation;
using Dictionary = fd::PropertyList::Dictionary;

namespace {

/// The first `count` characters (code points) of UTF-8 text; the whole text when it is shorter.
std::string_view prefixCharacters(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
        bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (startsCharacter) {
            // The cut falls where the character after the last wanted one begins, so no multi-byte
            // character is split: two characters of "aéb" are three bytes.
            if (seen == count) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

/// A stored number as seconds: reals, and integers written by other tools.
std::optional<double> seconds(const fd::PropertyList* value) {
    if (!value) {
        return std::nullopt;
    }
    if (auto real = value->real()) {
        return *real;
    }
    if (auto integer = value->integer()) {
        return double(*integer);
    }
    return std::nullopt;
}

} // namespace

SceneMemoryStore::SceneMemoryStore(fd::UserDefaults defaults, std::string host)
    : defaults_(std::move(defaults)), host_(std::move(host)) {}

std::string SceneMemoryStore::key(std::string_view sceneID, std::string_view digest,
                                  std::string_view display) const {
    // Host "app", scene "s1", digest "0123456789abcdef99" and display "d" give
    // "sceneMemory.app.s1.0123456789abcdef.d". The leading prefix is what `prune` recognises
    // entries by.
    std::string out(keyPrefix);
    out += host_;
    out += '.';
    out += sceneID;
    out += '.';
    out += prefixCharacters(digest, 16);
    out += '.';
    out += display;
    return out;
}

std::optional<std::string> SceneMemoryStore::values(const std::string& key, fd::Date now) {
    std::optional<Dictionary> entry = defaults_.dictionary(key);
    if (!entry) {
        return std::nullopt;
    }
    auto found = entry->find("values");
    if (found == entry->end() || !found->second.string()) {
        return std::nullopt;
    }
    // Copied out because the entry is moved away below when its time is refreshed.
    std::string text = *found->second.string();
    auto usedMember = entry->find("used");
    double used = seconds(usedMember == entry->end() ? nullptr : &usedMember->second).value_or(0);
    double t = now.timeIntervalSince1970();
    // An entry used 36000 seconds ago is not rewritten, which spares a write on most
    // short-interval reads. A missing time counts as 0 and so looks very old. The whole entry is
    // written back, so its "package" survives.
    if (t - used > usedRefreshInterval) {
        (*entry)["used"] = t;
        // The values are read even when the refreshed time cannot be written; the entry then
        // ages as if it had not been read.
        try {
            defaults_.set(std::move(*entry), key);
        } catch (const std::exception&) {
        }
    }
    return text;
}

void SceneMemoryStore::save(const std::string& values, const std::string& key, const fd::URL& package,
                            fd::Date now) {
    Dictionary entry;
    entry["values"] = values;
    entry["package"] = package.path();
    entry["used"] = now.timeIntervalSince1970();
    defaults_.set(std::move(entry), key);
}

void SceneMemoryStore::prune(fd::Date now) {
    prune(now, [](const std::string& path) {
        std::error_code error;
        // The overload with an error code does not throw for a path that cannot be examined, so
        // one such path does not end the pruning of the rest.
        return std::filesystem::exists(path, error);
    });
}

void SceneMemoryStore::prune(fd::Date now, const std::function<bool(const std::string&)>& packageExists) {
    double t = now.timeIntervalSince1970();
    std::vector<fd::UserDefaultsSuite::Edit> removals;
    for (const auto& [key, value] : defaults_.dictionaryRepresentation()) {
        if (!std::string_view(key).starts_with(keyPrefix)) {
            continue;
        }
        bool keep = false;
        if (value.dictionary()) {
            const fd::PropertyList* package = value.find("package");
            std::optional<double> used = seconds(value.find("used"));
            // `used` is tested before it is dereferenced, and the folder is looked up only for
            // well-formed entries. The age limit is strict: an entry unused for exactly
            // `retention` seconds goes.
            keep = package && package->string() && used && packageExists(*package->string()) &&
                   t - *used < retention;
        }
        if (!keep) {
            // An edit without a value removes its key. Removals are gathered and applied together
            // after the loop, and a suite with nothing to remove is not written.
            removals.push_back({key, std::nullopt});
        }
    }
    if (!removals.empty()) {
        defaults_.setValues(std::move(removals));
    }
}

std::optional<std::string> SceneMemoryStore::normalized(std::string_view message) {
    if (message.size() > maxMessageBytes) {
        return std::nullopt;
    }
    std::optional<fd::Json> parsed = fd::tryParseJson(message);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const fd::Json* values = fd::json::find(*parsed, "values");
    if (!values || !values->is_object()) {
        return std::nullopt;
    }
    std::string text;
    try {
        // Sorted keys give equal objects equal text: {"b":1,"a":2} and {"a":2,"b":1} both become
        // {"a":2,"b":1}. `SceneMemory::update` compares texts, so a mere reordering causes no
        // save.
        text = fd::writeJson(*values, {.sortedKeys = true});
    } catch (const fd::JsonError&) {
        return std::nullopt;
    }
    // The limit applies to the rewritten text, so whitespace and other members of the message do
    // not count against it.
    if (text.size() > maxBytes) {
        return std::nullopt;
    }
    return text;
}

} // namespace marivolt
