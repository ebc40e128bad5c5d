/*
 * Changes the wallpaper store index once or at each start, as a small settings plist asks. set()
 * and setDefaultDisplay() write that plist and clear() removes it. applyAtStart() reads it and
 * either filters the store through droppingProvider() or leaves the display's entry to
 * SystemSettingsStore::chooseDefault(). The plist is the only state carried from one start to the
 * next, so removing it is what makes a mode one-time.
 */
#include "Platform/host/WallpaperAgentStoreRewrite.hpp"

#include "Platform/host/SystemSettingsStore.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"

#include <cstdio>
#include <system_error>

namespace platform::host {

namespace fs = std::filesystem;
using foundation::PropertyList;
using Dictionary = PropertyList::Dictionary;

namespace {

constexpr const char* settingKey = "StoreRewriteAtStart";

// Follows "Content", then "Choices", and compares the "Provider" of each item. A missing key or a
// value of another type counts as no match, so a slot of unknown shape stays in the store.
bool namesProvider(const PropertyList& choice, const std::string& provider) {
    const auto* dictionary = choice.dictionary();
    if (!dictionary)
        return false;
    auto content = dictionary->find("Content");
    if (content == dictionary->end() || !content->second.dictionary())
        return false;
    auto choices = content->second.dictionary()->find("Choices");
    if (choices == content->second.dictionary()->end() || !choices->second.array())
        return false;
    for (const auto& item : *choices->second.array()) {
        const auto* fields = item.dictionary();
        if (!fields)
            continue;
        auto found = fields->find("Provider");
        if (found != fields->end() && found->second.string() && *found->second.string() == provider)
            return true;
    }
    return false;
}

// A slot goes as a whole when one of its choices matches: with providers A and B under "Desktop",
// dropping A removes B too. Other fields of the entry, such as "Type", are kept.
void dropFromEntry(PropertyList& entry, const std::string& provider) {
    auto* fields = entry.dictionary();
    if (!fields)
        return;
    for (const char* slot : {"Desktop", "Idle", "Linked"}) {
        auto found = fields->find(slot);
        if (found != fields->end() && namesProvider(found->second, provider))
            fields->erase(found);
    }
}

// An entry that loses its slots keeps its key with what remains.
// WallpaperStoreChoice::forDisplay() then finds no slot in it and goes on to the more general
// entries.
void dropFromEntries(PropertyList& entries, const std::string& provider) {
    if (auto* dictionary = entries.dictionary()) {
        for (auto& [id, entry] : *dictionary)
            dropFromEntry(entry, provider);
    }
}

} // namespace

fs::path WallpaperAgentStoreRewrite::settingPath() {
    return foundation::Paths::systemPath("/Library/Preferences/marivolt-wallpaper-agent.plist");
}

fs::path WallpaperAgentStoreRewrite::storePath() {
    return foundation::Paths::systemHome() /
           "Library/Application Support/com.apple.wallpaper/Store/Index.plist";
}

void WallpaperAgentStoreRewrite::set(std::string_view mode, const std::string& provider) {
    // Both setters replace the whole file, so a provider setting and a display setting cannot
    // stand together: the last one written counts.
    const Dictionary setting{{settingKey, Dictionary{{"Mode", std::string(mode)}, {"Provider", provider}}}};
    fs::create_directories(settingPath().parent_path());
    foundation::writeFileAtomically(
        settingPath(), foundation::writePropertyList(setting, foundation::PropertyListFormat::XML));
}

void WallpaperAgentStoreRewrite::setDefaultDisplay(std::string_view mode, const std::string& displayUUID) {
    const Dictionary setting{{settingKey, Dictionary{{"Mode", std::string(mode)}, {"Display", displayUUID}}}};
    fs::create_directories(settingPath().parent_path());
    foundation::writeFileAtomically(
        settingPath(), foundation::writePropertyList(setting, foundation::PropertyListFormat::XML));
}

void WallpaperAgentStoreRewrite::clear() {
    std::error_code ignored;
    // With an error code, remove() does not throw, and a file that is already gone is no error, so
    // clearing twice is harmless.
    fs::remove(settingPath(), ignored);
}

// The store is taken by value: the edits go into this copy, and the caller's dictionary is
// unchanged unless it was moved in.
Dictionary WallpaperAgentStoreRewrite::droppingProvider(Dictionary store, const std::string& provider) {
    for (const char* key : {"AllSpacesAndDisplays", "SystemDefault"}) {
        auto found = store.find(key);
        if (found != store.end())
            dropFromEntry(found->second, provider);
    }
    if (auto displays = store.find("Displays"); displays != store.end())
        dropFromEntries(displays->second, provider);
    // Spaces lie one level deeper than displays: each has a "Default" entry and a "Displays"
    // dictionary of its own, and both can name the provider.
    if (auto spaces = store.find("Spaces"); spaces != store.end() && spaces->second.dictionary()) {
        for (auto& [id, space] : *spaces->second.dictionary()) {
            auto* fields = space.dictionary();
            if (!fields)
                continue;
            if (auto found = fields->find("Default"); found != fields->end())
                dropFromEntry(found->second, provider);
            if (auto found = fields->find("Displays"); found != fields->end())
                dropFromEntries(found->second, provider);
        }
    }
    return store;
}

bool WallpaperAgentStoreRewrite::applyAtStart() {
    try {
        std::error_code missing;
        // Having no setting is the ordinary case and returns without a message; only exceptions
        // reach the report at the end.
        if (!fs::exists(settingPath(), missing))
            return false;
        const auto setting = foundation::readPropertyList(foundation::readFile(settingPath()));
        const auto* root = setting.dictionary();
        const auto found = root ? root->find(settingKey) : Dictionary::const_iterator();
        // The test of root must come first: without a root dictionary, found is a
        // default-constructed iterator that must not be compared or dereferenced.
        if (!root || found == root->end() || !found->second.dictionary())
            return false;
        const auto& fields = *found->second.dictionary();
        auto text = [&](const char* key) -> std::string {
            auto it = fields.find(key);
            // A missing field and one that is not a string both become an empty string, which
            // matches no mode and is refused as a provider below.
            return it != fields.end() && it->second.string() ? *it->second.string() : std::string();
        };
        const std::string mode = text("Mode");
        const std::string provider = text("Provider");
        if (mode == defaultDisplayOnce || mode == defaultDisplayAlways) {
            const std::string display = text("Display");
            // These checks come before clear(), so a one-time setting with a bad display or no
            // store yet stays in place for a later start.
            if (!SystemSettingsStore::isDisplayUUID(display))
                return false;
            if (!fs::exists(storePath(), missing))
                return false;
            if (mode == defaultDisplayOnce)
                clear();
            SystemSettingsStore::chooseDefault(display);
            return true;
        }
        if ((mode != dropProviderOnce && mode != dropProviderAlways) || provider.empty())
            return false;
        if (!fs::exists(storePath(), missing))
            return false;
        auto store = foundation::readPropertyList(foundation::readFile(storePath()));
        if (!store.dictionary())
            return false;
        // The new store is built in memory first. If reading the old one throws, the one-time
        // setting has not been cleared and the index is untouched.
        const auto rewritten = droppingProvider(*store.dictionary(), provider);
        // A one-time setting goes before the store changes, so whoever sees the rewritten store
        // also sees the setting gone (and a start that ends half-way never rewrites twice).
        if (mode == dropProviderOnce)
            clear();
        foundation::writeFileAtomically(
            storePath(), foundation::writePropertyList(rewritten, foundation::PropertyListFormat::Binary));
        // True means the index was written, even when no choice named the provider and its content
        // is the same as before.
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WallpaperAgent: the store rewrite at start failed: %s\n", error.what());
        return false;
    }
}

} // namespace platform::host
