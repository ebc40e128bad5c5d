#pragma once

// The configuration and the playlists in the application-group suite, shared by the main
// application and the agent. Neither process messages the other: each reads and writes the suite
// and observes its keys.
//
// Each record is kept twice: under its current key, and under a legacy key in the form an older
// build that plays only videos can read, with the fingerprint of the last legacy value written.
// When the legacy value no longer matches its fingerprint, a writer that knows only the legacy key
// changed it, and the change is merged back into the current record on the next read.
//
// Records are stored as property-list dictionaries holding their JSON forms, and read straight
// from them. Every write is preceded by a comparison with what the suite holds, so a save that
// changes nothing writes nothing and wakes nobody. Every read reads the keys again; what was made
// of a stored object (its record, the legacy value's fingerprint) is remembered while the suite
// holds that very object, since the suite never changes an object it holds: the reloads that the
// keys of one save set off decode the record once, and a save after a load does not decode the
// stored record again to learn whether this build can read it.

#include "Marivolt/Model/PlayerConfiguration.hpp"
#include "Marivolt/Model/PlaylistsStore.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class PlaybackStore {
public:
    using UserDefaults = platform::foundation::UserDefaults;
    using PropertyList = platform::foundation::PropertyList;

    // How one record is kept: its current key, its legacy key, the value when nothing readable is
    // stored, its legacy form and how a changed legacy value is merged back.
    template <class T> struct Section {
        std::string name;
        std::string legacyName;
        T defaultValue;
        std::function<T(const T&)> project;
        std::function<T(const T& current, const T& legacy)> merge;

        std::string fingerprintKey() const { return name + ".legacyFingerprint"; }
    };

    static constexpr const char* surfacesKey = "playerSurfaces";

    explicit PlaybackStore(UserDefaults suite);

    // The process-wide store over the application-group suite.
    static PlaybackStore& shared();

    static const Section<PlayerConfiguration>& configurationSection();
    static const Section<PlaylistsStore>& playlistsSection();

    // Version 8, stopped, mirrored, fill, default queues, looping, current empty surfaces.
    static PlayerConfiguration defaultConfiguration();
    // The empty surfaces at version 1, so that the upgrade runs on them at every read.
    static SurfaceSettings fallbackSurfaces();

    const UserDefaults& suite() const { return suite_; }

    // The stored configuration with its surfaces, upgraded for it. May write (a legacy merge or
    // migration); never throws.
    PlayerConfiguration configuration() const;
    void setConfiguration(const PlayerConfiguration& configuration) const { save(configuration); }
    // Stores the configuration (after copying a linked display group's changed queue to the rest
    // of the group) and its surfaces.
    void save(const PlayerConfiguration& configuration) const;
    // What save writes, in two steps: the edits are made on the caller's thread from what the suite
    // holds now, and writeEdits stores them, on any thread (it touches nothing but the edits it is
    // given and the suite's own locked write). With `whole`, every key the configuration gives a
    // value is an edit, also one the suite holds already: a later write of the edits, after other
    // writes of these keys, still leaves the suite holding this configuration.
    using Edit = platform::foundation::UserDefaultsSuite::Edit;
    std::vector<Edit> saveEdits(const PlayerConfiguration& configuration, bool whole) const;
    // Stores the edits in one write; a failure is logged, as by save.
    void writeEdits(std::vector<Edit> edits) const;
    // A save of the configuration that waits to be written elsewhere (the player manager's
    // background save): configuration(), save() and setConfiguration() on the main thread, through
    // any store over the same suite in this process, first call `flush`, which writes it. So no
    // reader or writer past the manager reads the file without that commit, and no save of theirs
    // is overwritten later by the older commit. One flush per suite: `id` 0 sets a new one and
    // returns its id; an id with an empty `flush` removes that one (if still set). Returns the id.
    std::uint64_t setPendingSaveFlush(std::uint64_t id, std::function<void()> flush) const;
    void flushPendingSave() const;
    // The surfaces under "playerSurfaces", or the fallback. Never writes.
    SurfaceSettings loadSurfaces() const;

    std::vector<Playlist> playlists() const;
    void setPlaylists(std::vector<Playlist> playlists) const;

    // The record of a section, migrating or merging the legacy key as needed (see the source).
    template <class T> T load(const Section<T>& section) const;
    // Writes the current key, the legacy form and its fingerprint, each only when it changed. A
    // current value this build cannot read (a newer build's) is never overwritten: then only the
    // legacy key is kept up to date.
    template <class T> void store(const T& value, const Section<T>& section) const;

    // A fresh value from `load` after each change of the section's keys or of `alsoObserving` by
    // any process (this one included), on the thread that notices the change; equal consecutive
    // values are dropped. With `initial`, one value at subscription.
    template <class T>
    platform::reactive::AnyPublisher<T> publisher(const Section<T>& section,
                                                  std::vector<std::string> alsoObserving, bool initial,
                                                  std::function<T()> load) const;
    platform::reactive::AnyPublisher<PlayerConfiguration> configurationPublisher(bool initial) const;
    platform::reactive::AnyPublisher<std::vector<Playlist>> playlistsPublisher(bool initial) const;

    // "none" for an absent value or one that is not a JSON object or array; otherwise the SHA-256
    // of its JSON with sorted keys, as 64 lower-case hex digits.
    // How many configuration records this process has decoded from a suite (any store, any
    // thread): a diagnostic of the cost of loads and saves.
    static std::uint64_t configurationDecodes();

    static std::string fingerprint(const PropertyList* legacy);
    static std::string fingerprint(const std::optional<PropertyList>& legacy) {
        return fingerprint(legacy ? &*legacy : nullptr);
    }

private:
    void write(std::vector<Edit> edits) const;

    UserDefaults suite_;
};

} // namespace marivolt
