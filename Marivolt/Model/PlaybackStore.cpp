#include "Marivolt/Model/PlaybackStore.hpp"

#include "Marivolt/Model/LinkedDesktops.hpp"
#include "Marivolt/Model/ModelCoding.hpp"
#include "Marivolt/Model/PreferenceKey.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/DeferredRelease.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace marivolt {

using platform::foundation::Json;
using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;
using platform::foundation::UserDefaultsValue;
using platform::foundation::UUID;
using Edit = platform::foundation::UserDefaultsSuite::Edit;

namespace {

// Whether a property-list value has a JSON form: dictionaries, arrays, texts, finite numbers and
// booleans only (dates and data have none).
bool isJsonCompatible(const PropertyList& value) {
    switch (value.type()) {
    case PropertyList::Type::Dictionary:
        for (const auto& [_, element] : *value.dictionary()) {
            if (!isJsonCompatible(element))
                return false;
        }
        return true;
    case PropertyList::Type::Array:
        for (const auto& element : *value.array()) {
            if (!isJsonCompatible(element))
                return false;
        }
        return true;
    case PropertyList::Type::Real:
        return std::isfinite(*value.real());
    case PropertyList::Type::String:
    case PropertyList::Type::Integer:
    case PropertyList::Type::Boolean:
        return true;
    case PropertyList::Type::Data:
    case PropertyList::Type::Date:
        return false;
    }
    return false;
}

std::atomic<std::uint64_t> configurationDecodeCount{0};

// A stored object read as T: it must be a dictionary with a JSON form that decodes. The record
// is read straight from the property list, as its JSON form would read.
template <class T, class... Help>
std::optional<T> readRecord(const UserDefaultsValue& stored, const Help&... help) {
    if (!stored || !stored->dictionary() || !isJsonCompatible(*stored))
        return std::nullopt;
    if constexpr (std::is_same_v<T, PlayerConfiguration>)
        configurationDecodeCount.fetch_add(1, std::memory_order_relaxed);
    try {
        return T::fromJSON(coding::Value(*stored), help...);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What was last made of one stored object, kept while the suite holds that object. The suite never
// changes an object it holds (a new value is a new object), so the same object gives the same
// result: the reloads that the keys of one save set off in turn, and the save that follows a load,
// decode and hash nothing again.
template <class V> class Remembered {
public:
    std::optional<V> find(const UserDefaultsValue& object) {
        if (!object)
            return std::nullopt;
        std::lock_guard lock(mutex_);
        if (source_.lock().get() != object.get())
            return std::nullopt;
        return value_;
    }

    // Whether `object` is the remembered one and `test` holds for what was made of it.
    template <class F> bool test(const UserDefaultsValue& object, F&& test) {
        if (!object)
            return false;
        std::lock_guard lock(mutex_);
        return source_.lock().get() == object.get() && test(static_cast<const V&>(value_));
    }

    // `f(object, value)` with the remembered object (nullptr once it is gone) and what was made of
    // it, or of it.
    template <class F> auto use(F&& f) {
        std::lock_guard lock(mutex_);
        const auto object = source_.lock();
        return f(object.get(), static_cast<const V&>(value_));
    }

    // What was made last, handed over and forgotten.
    V take() {
        std::lock_guard lock(mutex_);
        source_.reset();
        return std::exchange(value_, V{});
    }

    void remember(const UserDefaultsValue& object, V value) {
        V replaced;
        {
            std::lock_guard lock(mutex_);
            source_ = object.pointer();
            replaced = std::exchange(value_, std::move(value));
        }
        // A whole configuration's record: freed after this turn of the main loop.
        platform::foundation::releaseAfterThisTurn(std::move(replaced));
    }

private:
    std::mutex mutex_;
    std::weak_ptr<const PropertyList> source_;
    V value_{};
};

// One of each per record type (Role tells the current record from the legacy fingerprint).
template <class T, class Role> Remembered<T>& remembered() {
    static auto* memo = new Remembered<T>();
    return *memo;
}
struct CurrentRecord;
struct LegacyFingerprint;
// The records this process stored, by the object it handed the suite for each: a stored object
// made here from a record equal to the one being saved is equal to the new object without
// building and comparing it.
struct WrittenCurrent;
struct WrittenLegacy;

// What a record's stored object holds of it: the configuration's surfaces are stored apart.
template <class T> T storedPart(const T& value) {
    return value;
}
template <> PlayerConfiguration storedPart(const PlayerConfiguration& value) {
    return PlayerConfiguration(value.version, value.playbackState, value.mode, value.scalingMode,
                               value.individual, value.mirrored, value.isLooping, value.playbackRequestID,
                               SurfaceSettings());
}
template <class T> T storedPart(T&& value) {
    return std::move(value);
}
template <> PlayerConfiguration storedPart(PlayerConfiguration&& value) {
    value.surfaces = SurfaceSettings();
    return std::move(value);
}
template <class T> bool sameStoredPart(const T& stored, const T& value) {
    return stored == value;
}
template <> bool sameStoredPart(const PlayerConfiguration& stored, const PlayerConfiguration& value) {
    return stored.version == value.version && stored.playbackState == value.playbackState &&
           stored.mode == value.mode && stored.scalingMode == value.scalingMode &&
           stored.isLooping == value.isLooping && stored.playbackRequestID == value.playbackRequestID &&
           stored.mirrored == value.mirrored && stored.individual == value.individual;
}

// Whether the stored object is one this process made from a record whose stored part equals
// `value`'s.
template <class T, class Role> bool writtenFrom(const UserDefaultsValue& stored, const T& value) {
    return remembered<T, Role>().test(stored, [&](const T& record) { return sameStoredPart(record, value); });
}

// The object to hand the suite for a record's stored form, remembered as made from the record.
template <class T, class Role, class Record>
UserDefaultsValue madeFrom(PropertyList object, Record&& record) {
    UserDefaultsValue shared(std::move(object));
    remembered<T, Role>().remember(shared, storedPart<T>(std::forward<Record>(record)));
    return shared;
}

// The configuration decoded last and, for each of its queues, the stored container it was read
// from. A queue reads from its own value alone, and a shared container never changes, so a queue
// of the next stored configuration that is the very same container (a re-read of the suite file
// and a save both keep the unchanged queues' containers) is the queue decoded before: it is moved
// from there rather than decoded again. The containers are held here, so their identities cannot
// pass to other containers meanwhile.
struct DecodedConfiguration {
    struct Queue {
        std::optional<UUID> display; // nullopt: the mirrored queue
        PropertyList container;
        bool taken = false;
    };
    std::vector<Queue> queues; // of the record remembered for the object decoded last
};

std::optional<PlayerConfiguration> readConfiguration(const UserDefaultsValue& stored,
                                                     Remembered<PlayerConfiguration>& memo) {
    // One decode at a time: the queues and the record they belong to are replaced together, and a
    // second reader of the same object waits for the first one's record rather than decoding it too.
    static std::mutex decoding;
    static DecodedConfiguration* last = new DecodedConfiguration();
    std::lock_guard lock(decoding);
    if (auto known = memo.find(stored))
        return known;
    DecodedConfiguration previous;
    std::swap(previous, *last);
    PlayerConfiguration previousRecord = memo.take();
    DecodedConfiguration next;
    PlayerConfiguration::QueueReading reading;
    reading.known = [&](coding::Value value) -> std::optional<PlayerQueue> {
        const PropertyList* list = value.propertyList();
        if (!list || !list->sharedIdentity())
            return std::nullopt;
        for (auto& queue : previous.queues) {
            if (queue.taken || queue.container.sharedIdentity() != list->sharedIdentity())
                continue;
            PlayerQueue* decoded = &previousRecord.mirrored;
            if (queue.display) {
                const auto it = previousRecord.individual.find(*queue.display);
                if (it == previousRecord.individual.end())
                    return std::nullopt;
                decoded = &it->second;
            }
            queue.taken = true;
            return std::move(*decoded);
        }
        return std::nullopt;
    };
    reading.taken = [&](const std::optional<UUID>& display, coding::Value value) {
        if (const PropertyList* list = value.propertyList(); list && list->sharedIdentity())
            next.queues.push_back({display, *list, false});
    };
    auto value = readRecord<PlayerConfiguration>(stored, reading);
    if (value) {
        memo.remember(stored, *value);
        *last = std::move(next);
    }
    // What is left of the previous record (the queues that changed): freed after this turn.
    platform::foundation::releaseAfterThisTurn(
        std::make_pair(std::move(previous), std::move(previousRecord)));
    return value;
}

// readRecord, remembering a record that reads.
template <class T> std::optional<T> readCurrentRecord(const UserDefaultsValue& stored) {
    auto& memo = remembered<T, CurrentRecord>();
    if (auto known = memo.find(stored))
        return known;
    if constexpr (std::is_same_v<T, PlayerConfiguration>) {
        return readConfiguration(stored, memo);
    } else {
        auto value = readRecord<T>(stored);
        if (value)
            memo.remember(stored, *value);
        return value;
    }
}

template <class T> std::string legacyFingerprint(const UserDefaultsValue& legacy) {
    auto& memo = remembered<std::string, std::pair<T, LegacyFingerprint>>();
    if (auto known = memo.find(legacy))
        return *known;
    std::string print = PlaybackStore::fingerprint(legacy.get());
    if (legacy)
        memo.remember(legacy, print);
    return print;
}

// The dictionary a record is stored as, or nullopt when its JSON is not an object or has no
// property-list form.
template <class T> std::optional<PropertyList> recordObject(const T& value) {
    try {
        PropertyList object = value.toPropertyList();
        if (!object.dictionary())
            return std::nullopt;
        return object;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The same, taking the parts that did not change from the object this process stored last for
// the record (remembered with the record it was made from), so that only what changed is made.
template <class T> std::optional<PropertyList> recordObject(const T& value, Remembered<T>& stored) {
    try {
        PropertyList object = stored.use([&](const PropertyList* previousObject, const T& previous) {
            return previousObject ? value.toPropertyList(previous, *previousObject) : value.toPropertyList();
        });
        if (!object.dictionary())
            return std::nullopt;
        return object;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A stored object counts as equal only when it is a dictionary deeply equal to the new one.
bool storedEquals(const UserDefaultsValue& stored, const PropertyList& object) {
    return stored && stored->dictionary() && *stored == object;
}

// The length of the UTF-8 sequence starting at `i`, or 0 when it is not valid (overlong forms,
// surrogates and code points past U+10FFFF included).
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length;
    std::uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Whether a character is written as it is (printable ASCII other than the quote, the backslash
// and the slash).
constexpr bool isPlain(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/';
}

// The sorted JSON texts of the shared containers (queues, their items, playlists) of recent
// fingerprints, by the container's identity. A changed legacy value is mostly the containers of
// the previous one (the queues that did not change are shared), so its text is mostly taken from
// the previous text rather than written again from the property lists. Each set of texts keeps
// its containers (so their identities are not reused) and the whole text they lie in.
class JsonTexts {
public:
    struct Entry {
        std::size_t start = 0;
        std::size_t end = 0;
        PropertyList container; // kept alive with its identity
    };
    struct Generation {
        std::shared_ptr<const std::string> text;
        std::unordered_map<const void*, Entry> entries;
        // Sorted by start, to find the nested ones.
        std::vector<std::pair<std::size_t, const void*>> byStart;
        std::size_t taken = 0;   // bytes the next text took from this one
        std::uint64_t stamp = 0; // when it was written (0: never)
    };

    // One text being written: knows the earlier sets and collects the new one.
    class Writing {
    public:
        explicit Writing(JsonTexts& texts) : lock_(texts.mutex_), texts_(texts) {
            for (auto& generation : texts_.generations_)
                generation.taken = 0;
        }

        // Appends the text of a container met before, with the places of those nested in it.
        bool appendKnown(const void* identity, std::string& out) {
            for (auto& generation : texts_.generations_) {
                if (!generation.text)
                    continue;
                const auto found = generation.entries.find(identity);
                if (found == generation.entries.end())
                    continue;
                const Entry& entry = found->second;
                const std::size_t at = out.size();
                out.append(*generation.text, entry.start, entry.end - entry.start);
                generation.taken += entry.end - entry.start;
                auto nested =
                    std::lower_bound(generation.byStart.begin(), generation.byStart.end(), entry.start,
                                     [](const std::pair<std::size_t, const void*>& place, std::size_t at) {
                                         return place.first < at;
                                     });
                for (; nested != generation.byStart.end() && nested->first < entry.end; ++nested) {
                    const Entry& inner = generation.entries.at(nested->second);
                    if (inner.end <= entry.end)
                        record(nested->second, inner.container, at + inner.start - entry.start,
                               at + inner.end - entry.start);
                }
                return true;
            }
            return false;
        }

        void record(const void* identity, const PropertyList& container, std::size_t start, std::size_t end) {
            if (next_.entries.emplace(identity, Entry{start, end, container}).second)
                next_.byStart.emplace_back(start, identity);
        }

        // Keeps the new set in place of the earlier one it took most from.
        void finish(std::string text) {
            std::sort(next_.byStart.begin(), next_.byStart.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            next_.text = std::make_shared<const std::string>(std::move(text));
            auto& generations = texts_.generations_;
            // The set this text took most from (the same record's earlier text), else the older.
            const bool first = generations[0].taken != generations[1].taken
                                   ? generations[0].taken > generations[1].taken
                                   : generations[0].stamp < generations[1].stamp;
            Generation& replaced = first ? generations[0] : generations[1];
            next_.stamp = ++texts_.written_;
            retired_ = std::exchange(replaced, std::move(next_));
        }

    private:
        Generation retired_; // the set replaced, freed once the lock is let go
        std::lock_guard<std::mutex> lock_;
        JsonTexts& texts_;
        Generation next_;
    };

    static JsonTexts& shared() {
        static auto* texts = new JsonTexts();
        return *texts;
    }

private:
    std::mutex mutex_;
    // Two sets: the configuration's and the playlists' legacy values take turns.
    Generation generations_[2];
    std::uint64_t written_ = 0;
};

// The text being hashed, handed to the digest through a small buffer that stays in cache rather
// than gathered whole first (the legacy configuration of a large installation is megabytes).
class DigestSink {
public:
    void push_back(char c) {
        if (used_ == sizeof buffer_)
            flush();
        buffer_[used_++] = c;
    }
    void append(const char* text, std::size_t size) {
        if (size > sizeof buffer_ - used_) {
            flush();
            if (size > sizeof buffer_) {
                sha_.update(text, size);
                return;
            }
        }
        std::memcpy(buffer_ + used_, text, size);
        used_ += size;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    DigestSink& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    std::string hex() {
        flush();
        return sha_.finalize().hexString();
    }

private:
    void flush() {
        sha_.update(buffer_, used_);
        used_ = 0;
    }

    platform::foundation::Sha256 sha_;
    char buffer_[1 << 15];
    std::size_t used_ = 0;
};

template <class Out> bool writeJsonString(std::string_view s, Out& out) {
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        // Runs of plain characters go in one piece.
        std::size_t run = i;
        while (run < s.size() && isPlain(static_cast<unsigned char>(s[run])))
            ++run;
        if (run > i) {
            out.append(s.data() + i, run - i);
            i = run;
            if (i == s.size())
                break;
        }
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const std::size_t n = utf8Length(s, i);
            if (n == 0)
                return false;
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
                out += buffer;
            } else {
                out.push_back(c);
            }
        }
        ++i;
    }
    out.push_back('"');
    return true;
}

// The compact JSON text of a property-list value with its keys in ascending byte order, written
// straight from the property list (the same text as the platform's JSON writer with sorted keys
// gives for its JSON form, without building that form: the legacy configuration of a large
// installation is hashed on every load). False when the value has no JSON form. The texts of the
// shared containers met in recent fingerprints are taken from there (`texts`).
template <class Out>
bool writeSortedJson(const PropertyList& value, Out& out, JsonTexts::Writing* texts, int depth = 0);

template <class Out>
bool writeSortedJsonMembers(const PropertyList& value, Out& out, JsonTexts::Writing* texts, int depth) {
    switch (value.type()) {
    case PropertyList::Type::Dictionary: {
        // Dictionaries keep their keys in std::string order, which is byte order.
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : *value.dictionary()) {
            if (!first)
                out.push_back(',');
            first = false;
            if (!writeJsonString(key, out))
                return false;
            out.push_back(':');
            if (!writeSortedJson(member, out, texts, depth + 1))
                return false;
        }
        out.push_back('}');
        return true;
    }
    case PropertyList::Type::Array: {
        out.push_back('[');
        bool first = true;
        for (const auto& element : *value.array()) {
            if (!first)
                out.push_back(',');
            first = false;
            if (!writeSortedJson(element, out, texts, depth + 1))
                return false;
        }
        out.push_back(']');
        return true;
    }
    case PropertyList::Type::String:
        return writeJsonString(*value.string(), out);
    case PropertyList::Type::Integer: {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value.integer());
        out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
        return true;
    }
    case PropertyList::Type::Real: {
        const double d = *value.real();
        if (!std::isfinite(d))
            return false;
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
        out += text;
        if (text.find_first_of(".e") == std::string_view::npos)
            out += ".0";
        return true;
    }
    case PropertyList::Type::Boolean:
        out += *value.boolean() ? "true" : "false";
        return true;
    case PropertyList::Type::Data:
    case PropertyList::Type::Date:
        return false;
    }
    return false;
}

template <class Out>
bool writeSortedJson(const PropertyList& value, Out& out, JsonTexts::Writing* texts, int depth) {
    if (depth > 512)
        return false;
    if constexpr (std::is_same_v<Out, std::string>) {
        const void* identity = texts ? value.sharedIdentity() : nullptr;
        if (identity && texts->appendKnown(identity, out))
            return true;
        const std::size_t start = out.size();
        if (!writeSortedJsonMembers(value, out, texts, depth))
            return false;
        if (identity)
            texts->record(identity, value, start, out.size());
        return true;
    } else {
        return writeSortedJsonMembers(value, out, texts, depth);
    }
}

// Whether a value holds shared containers among its members (the records the saves build do; those
// read from a file do not).
bool holdsSharedMembers(const PropertyList& value) {
    if (const auto* dictionary = value.dictionary()) {
        return std::any_of(dictionary->begin(), dictionary->end(),
                           [](const auto& member) { return member.second.sharedIdentity() != nullptr; });
    }
    if (const auto* array = value.array()) {
        return std::any_of(array->begin(), array->end(),
                           [](const PropertyList& element) { return element.sharedIdentity() != nullptr; });
    }
    return false;
}

std::optional<std::string> storedString(const UserDefaults& suite, const std::string& key) {
    auto stored = suite.sharedObject(key);
    if (!stored || !stored->string())
        return std::nullopt;
    return *stored->string();
}

} // namespace

std::uint64_t PlaybackStore::configurationDecodes() {
    return configurationDecodeCount.load(std::memory_order_relaxed);
}

PlaybackStore::PlaybackStore(UserDefaults suite) : suite_(std::move(suite)) {}

PlaybackStore& PlaybackStore::shared() {
    // Never destroyed: stores are used until the process ends, static teardown included.
    static auto* store = new PlaybackStore(UserDefaults::appGroup());
    return *store;
}

PlayerConfiguration PlaybackStore::defaultConfiguration() {
    return PlayerConfiguration();
}

SurfaceSettings PlaybackStore::fallbackSurfaces() {
    SurfaceSettings surfaces;
    surfaces.version = 1;
    return surfaces;
}

const PlaybackStore::Section<PlayerConfiguration>& PlaybackStore::configurationSection() {
    static const auto* section = new Section<PlayerConfiguration>{
        "playerConfiguration2",
        "playerConfiguration",
        defaultConfiguration(),
        [](const PlayerConfiguration& value) { return value.legacyProjection(); },
        [](const PlayerConfiguration& current, const PlayerConfiguration& legacy) {
            return PlayerConfiguration::merge(current, legacy);
        },
    };
    return *section;
}

const PlaybackStore::Section<PlaylistsStore>& PlaybackStore::playlistsSection() {
    static const auto* section = new Section<PlaylistsStore>{
        "playlists2",
        "playlists",
        PlaylistsStore{},
        [](const PlaylistsStore& value) { return value.legacyProjection(); },
        [](const PlaylistsStore& current, const PlaylistsStore& legacy) {
            return PlaylistsStore::merge(current, legacy);
        },
    };
    return *section;
}

std::string PlaybackStore::fingerprint(const PropertyList* legacy) {
    if (!legacy || !(legacy->dictionary() || legacy->array()))
        return "none";
    if (!holdsSharedMembers(*legacy)) {
        // Written straight into the digest: nothing to take from earlier texts, nor to keep.
        auto digest = std::make_unique<DigestSink>();
        if (!writeSortedJson(*legacy, *digest, nullptr))
            return "none";
        return digest->hex();
    }
    JsonTexts::Writing texts(JsonTexts::shared());
    std::string text;
    if (!writeSortedJson(*legacy, text, &texts))
        return "none";
    std::string print = platform::foundation::Sha256::hex(std::string_view(text));
    texts.finish(std::move(text));
    return print;
}

// The keys of one store or save go to the suite in one write: one replacement of the suite file
// (whose cost grows with the whole suite, the playlists included), and observers in the other
// process never see the current key changed without its legacy form and fingerprint.
void PlaybackStore::write(std::vector<Edit> edits) const {
    if (edits.empty())
        return;
    // The stores report nothing to their callers; a suite file that cannot be replaced (a full
    // disk, a folder made read-only) is still worth a line in the log.
    try {
        auto suite = suite_;
        suite.setValues(std::move(edits));
    } catch (const std::exception& error) {
        pelwarn::AppLogger::warning(std::string("Could not write the playback store: ") + error.what());
    }
}

// Loading:
//  1. no current object: the legacy value (or the default), stored when a legacy object exists;
//  2. a current object this build cannot read: the legacy value (or the default), nothing written;
//  3. the legacy object's fingerprint equals the stored one: the current value;
//  4. otherwise a readable legacy value is merged into the current one and the result stored; an
//     unreadable or missing one makes the current value be stored again (legacy key and
//     fingerprint re-created).
template <class T> T PlaybackStore::load(const Section<T>& section) const {
    const auto storedFingerprint = storedString(suite_, section.fingerprintKey());
    const auto legacyObject = suite_.sharedObject(section.legacyName);
    const auto currentObject = suite_.sharedObject(section.name);

    if (!currentObject) {
        T value = readRecord<T>(legacyObject).value_or(section.defaultValue);
        if (legacyObject)
            store(value, section);
        return value;
    }
    auto current = readCurrentRecord<T>(currentObject);
    if (!current)
        return readRecord<T>(legacyObject).value_or(section.defaultValue);

    if (storedFingerprint && *storedFingerprint == legacyFingerprint<T>(legacyObject))
        return std::move(*current);

    auto legacy = readRecord<T>(legacyObject);
    if (!legacy) {
        store(*current, section);
        return std::move(*current);
    }
    T merged = section.merge(*current, *legacy);
    store(merged, section);
    return merged;
}

namespace {
// What storing `value` changes, in the order current, legacy, fingerprint. With `whole`, the keys
// the suite already holds as `value` gives them are edits too (with the objects it holds), so that
// the edits store `value` also when written after other writes of these keys.
template <class T>
std::vector<Edit> storeEdits(const UserDefaults& suite, const T& value,
                             const PlaybackStore::Section<T>& section, bool whole = false) {
    std::vector<Edit> edits;
    // The legacy form is made first, so that a changed one's fingerprint (the hash of megabytes
    // of text for a large configuration) is made on another thread while the current record's
    // object is made and compared here.
    T projection = section.project(value);
    const auto storedLegacy = suite.sharedObject(section.legacyName);
    std::optional<PropertyList> projected; // a changed legacy object, to store
    std::future<std::string> printing;     // its fingerprint, made beside
    std::string print;
    bool legacyHasObject = true;
    if (writtenFrom<T, WrittenLegacy>(storedLegacy, projection)) {
        // An unchanged legacy value has the fingerprint already known for the stored one.
        print = legacyFingerprint<T>(storedLegacy);
    } else {
        projected = recordObject(projection, remembered<T, WrittenLegacy>());
        if (!projected) {
            legacyHasObject = false;
        } else if (storedEquals(storedLegacy, *projected)) {
            print = legacyFingerprint<T>(storedLegacy);
            projected.reset();
        } else {
            try {
                printing = std::async(std::launch::async,
                                      [legacy = &*projected] { return PlaybackStore::fingerprint(legacy); });
            } catch (const std::system_error&) {
                print = PlaybackStore::fingerprint(&*projected);
            }
        }
    }

    const auto existing = suite.sharedObject(section.name);
    // An object stored here reads back; another one equal to the new one does too, so only a
    // different one is decoded to find out whether a newer build wrote it.
    std::optional<PropertyList> object;
    bool unchanged = writtenFrom<T, WrittenCurrent>(existing, value);
    const bool storedHere =
        unchanged || remembered<T, WrittenCurrent>().test(existing, [](const T&) { return true; });
    if (!unchanged) {
        object = recordObject(value, remembered<T, WrittenCurrent>());
        unchanged = object && storedEquals(existing, *object);
    }
    const bool currentIsForeign = existing && !unchanged && !storedHere && !readCurrentRecord<T>(existing);

    if (!currentIsForeign && object && !unchanged)
        edits.push_back({section.name, madeFrom<T, WrittenCurrent>(std::move(*object), value)});
    else if (whole && unchanged)
        edits.push_back({section.name, existing});

    if (!legacyHasObject)
        return edits;
    if (projected) {
        if (printing.valid())
            print = printing.get();
        auto shared = madeFrom<T, WrittenLegacy>(std::move(*projected), std::move(projection));
        remembered<std::string, std::pair<T, LegacyFingerprint>>().remember(shared, print);
        edits.push_back({section.legacyName, std::move(shared)});
    } else if (whole && storedLegacy) {
        edits.push_back({section.legacyName, storedLegacy});
    }
    if (currentIsForeign)
        return edits;
    if (whole || storedString(suite, section.fingerprintKey()) != print)
        edits.push_back({section.fingerprintKey(), PropertyList(print)});
    return edits;
}
} // namespace

template <class T> void PlaybackStore::store(const T& value, const Section<T>& section) const {
    write(storeEdits(suite_, value, section));
}

template <class T>
platform::reactive::AnyPublisher<T> PlaybackStore::publisher(const Section<T>& section,
                                                             std::vector<std::string> alsoObserving,
                                                             bool initial, std::function<T()> load) const {
    std::vector<std::string> keys{section.name, section.legacyName};
    keys.insert(keys.end(), alsoObserving.begin(), alsoObserving.end());
    return preferenceChanges(suite_, std::move(keys), initial)
        .map([load = std::move(load)](const std::string&) { return load(); })
        .removeDuplicates();
}

template PlayerConfiguration PlaybackStore::load(const Section<PlayerConfiguration>&) const;
template PlaylistsStore PlaybackStore::load(const Section<PlaylistsStore>&) const;
template void PlaybackStore::store(const PlayerConfiguration&, const Section<PlayerConfiguration>&) const;
template void PlaybackStore::store(const PlaylistsStore&, const Section<PlaylistsStore>&) const;
template platform::reactive::AnyPublisher<PlayerConfiguration>
PlaybackStore::publisher(const Section<PlayerConfiguration>&, std::vector<std::string>, bool,
                         std::function<PlayerConfiguration()>) const;
template platform::reactive::AnyPublisher<PlaylistsStore>
PlaybackStore::publisher(const Section<PlaylistsStore>&, std::vector<std::string>, bool,
                         std::function<PlaylistsStore()>) const;

SurfaceSettings PlaybackStore::loadSurfaces() const {
    return readCurrentRecord<SurfaceSettings>(suite_.sharedObject(surfacesKey)).value_or(fallbackSurfaces());
}

namespace {
struct PendingSaveFlush {
    std::uint64_t id = 0;
    std::function<void()> flush;
};
std::mutex pendingSaveFlushesMutex;
std::uint64_t lastPendingSaveFlush = 0;
std::map<const platform::foundation::UserDefaultsSuite*, PendingSaveFlush>& pendingSaveFlushes() {
    static auto* flushes = new std::map<const platform::foundation::UserDefaultsSuite*, PendingSaveFlush>();
    return *flushes;
}
} // namespace

std::uint64_t PlaybackStore::setPendingSaveFlush(std::uint64_t id, std::function<void()> flush) const {
    std::lock_guard lock(pendingSaveFlushesMutex);
    auto& flushes = pendingSaveFlushes();
    const auto* key = suite_.suite().get();
    if (!flush) {
        if (auto it = flushes.find(key); it != flushes.end() && it->second.id == id)
            flushes.erase(it);
        return id;
    }
    const auto made = ++lastPendingSaveFlush;
    flushes[key] = PendingSaveFlush{made, std::move(flush)};
    return made;
}

void PlaybackStore::flushPendingSave() const {
    if (!platform::core::MainExecutor::isMainThread())
        return;
    std::function<void()> flush;
    {
        std::lock_guard lock(pendingSaveFlushesMutex);
        auto& flushes = pendingSaveFlushes();
        if (flushes.empty())
            return;
        if (auto it = flushes.find(suite_.suite().get()); it != flushes.end())
            flush = it->second.flush;
    }
    if (flush)
        flush();
}

PlayerConfiguration PlaybackStore::configuration() const {
    flushPendingSave();
    PlayerConfiguration configuration = load(configurationSection());
    // The surfaces hold a queue per display: moved in, not copied, when they need no upgrade.
    configuration.surfaces = loadSurfaces().migrated(configuration);
    return configuration;
}

void PlaybackStore::save(const PlayerConfiguration& configuration) const {
    flushPendingSave();
    write(saveEdits(configuration, false));
}

std::vector<PlaybackStore::Edit> PlaybackStore::saveEdits(const PlayerConfiguration& configuration,
                                                          bool whole) const {
    // Linked desktops change what is stored; otherwise the configuration is stored as it is.
    std::optional<PlayerConfiguration> linked;
    if (!configuration.surfaces.desktopSameAs.empty()) {
        linked = configuration;
        propagateLinkedDesktops(*linked, this->configuration());
    }
    const PlayerConfiguration& stored = linked ? *linked : configuration;
    auto edits = storeEdits(suite_, stored, configurationSection(), whole);
    const auto storedSurfaces = suite_.sharedObject(surfacesKey);
    bool surfacesStored = writtenFrom<SurfaceSettings, WrittenCurrent>(storedSurfaces, stored.surfaces);
    if (!surfacesStored) {
        if (auto object = recordObject(stored.surfaces)) {
            surfacesStored = storedEquals(storedSurfaces, *object);
            if (!surfacesStored)
                edits.push_back({surfacesKey,
                                 madeFrom<SurfaceSettings, WrittenCurrent>(std::move(*object), stored.surfaces)});
        }
    }
    if (whole && surfacesStored && storedSurfaces)
        edits.push_back({surfacesKey, storedSurfaces});
    return edits;
}

void PlaybackStore::writeEdits(std::vector<Edit> edits) const {
    write(std::move(edits));
}

std::vector<Playlist> PlaybackStore::playlists() const {
    return load(playlistsSection()).playlists;
}

void PlaybackStore::setPlaylists(std::vector<Playlist> playlists) const {
    store(PlaylistsStore{std::move(playlists)}, playlistsSection());
}

platform::reactive::AnyPublisher<PlayerConfiguration>
PlaybackStore::configurationPublisher(bool initial) const {
    auto self = *this;
    return publisher<PlayerConfiguration>(configurationSection(), {surfacesKey}, initial,
                                          [self] { return self.configuration(); });
}

platform::reactive::AnyPublisher<std::vector<Playlist>>
PlaybackStore::playlistsPublisher(bool initial) const {
    auto self = *this;
    return publisher<PlaylistsStore>(playlistsSection(), {}, initial,
                                     [self] { return PlaylistsStore{self.playlists()}; })
        .map([](const PlaylistsStore& store) { return store.playlists; });
}

} // namespace marivolt
