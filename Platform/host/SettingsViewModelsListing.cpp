/*
 * Walks the dictionary tree held in a view-models object and flattens it, pane by pane and group
 * by group, into one row per item; a second function turns the rows into text lines. The lookup
 * helpers accept null and return null or empty text, so a tree with missing or wrongly typed parts
 * yields fewer rows or blank fields instead of an error. The helpers hand out pointers into the
 * tree, which therefore has to outlive them.
 */
#include "Platform/host/SettingsViewModelsListing.hpp"

#include "Platform/foundation/URL.hpp"

namespace platform::host {

namespace {

// Null for a null value, a value of another type and an empty reference alike, which lets lookups
// be nested without a check at each level. The result is borrowed from the value.
const objc::Dictionary* dictionaryOf(const objc::Value* value) {
    if (!value) {
        return nullptr;
    }
    const auto* ref = value->get<objc::DictionaryRef>();
    return ref && *ref ? ref->get() : nullptr;
}

std::string textOf(const objc::Dictionary* dictionary, const char* key) {
    if (!dictionary) {
        return {};
    }
    const auto* value = dictionary->find(key);
    const auto* text = value ? value->get<std::string>() : nullptr;
    return text ? *text : std::string();
}

// {"id": text} of a group's identifier and sort identifier.
std::string idOf(const objc::Dictionary* dictionary, const char* key) {
    return textOf(dictionaryOf(dictionary ? dictionary->find(key) : nullptr), "id");
}

// The first key of a one-case enumeration dictionary.
std::string caseOf(const objc::Dictionary* dictionary) {
    return dictionary && !dictionary->entries.empty() ? dictionary->entries.begin()->first : std::string();
}

std::string thumbnailOf(const objc::Dictionary* item) {
    const auto* thumbnail = dictionaryOf(item ? item->find("thumbnail") : nullptr);
    if (!thumbnail) {
        return "-";
    }
    if (const auto* image = dictionaryOf(thumbnail->find("image"))) {
        const auto text = textOf(dictionaryOf(image->find("url")), "relative");
        const auto url = foundation::URL::parse(text);
        if (url && url->isFileURL()) {
            return url->path();
        }
        return text.empty() ? "-" : text;
    }
    if (const auto* button = dictionaryOf(thumbnail->find("customButton"))) {
        return "button:" + caseOf(dictionaryOf(button->find("_0")));
    }
    return "-";
}

} // namespace

std::vector<SettingsWallpaper> settingsWallpapers(const objc::Value& viewModels) {
    std::vector<SettingsWallpaper> out;
    const auto* object = viewModels.get<objc::ObjectRef>();
    if (!object || !*object) {
        return out;
    }
    // Kept in a local because the pointers used in the loops below point into this tree.
    const objc::Value tree = (*object)->get("box");
    const auto* models = dictionaryOf(&tree);
    if (!models) {
        return out;
    }
    // The order of this list fixes the order of the rows: desktop items come before screen saver
    // items.
    for (const char* pane : {"desktop", "screenSaver"}) {
        const auto* model = dictionaryOf(models->find(pane));
        const auto* groups =
            model && model->find("groups") ? model->find("groups")->get<objc::Array>() : nullptr;
        if (!groups) {
            continue;
        }
        for (const auto& groupValue : *groups) {
            const auto* group = dictionaryOf(&groupValue);
            const auto* items =
                group && group->find("items") ? group->find("items")->get<objc::Array>() : nullptr;
            if (!items) {
                continue;
            }
            // A sort order that is absent or not stored as a 64-bit integer is reported as 0.
            const auto* order =
                group->find("sortOrder") ? group->find("sortOrder")->get<std::int64_t>() : nullptr;
            for (const auto& itemValue : *items) {
                const auto* item = dictionaryOf(&itemValue);
                // An item that is not a dictionary still produces a row, with an empty name and
                // "-" as its thumbnail.
                out.push_back({pane, idOf(group, "id"), idOf(group, "sortID"), order ? *order : 0,
                               textOf(item, "localizedName"), thumbnailOf(item)});
            }
        }
    }
    return out;
}

std::vector<std::string> settingsListing(const std::string& extension, const objc::Value& viewModels) {
    const auto* object = viewModels.get<objc::ObjectRef>();
    const objc::Value tree = object && *object ? (*object)->get("box") : objc::Value();
    // Checked separately because an empty result from settingsWallpapers() is ambiguous: a tree
    // without items gives no lines at all, while a value without a tree gives the one line below.
    if (!dictionaryOf(&tree)) {
        return {extension + " no view models"};
    }
    std::vector<std::string> lines;
    for (const auto& wallpaper : settingsWallpapers(viewModels)) {
        lines.push_back(extension + " pane=" + wallpaper.pane + " group=" + wallpaper.group +
                        " sort=" + wallpaper.sortID + " order=" + std::to_string(wallpaper.sortOrder) +
                        " name=" + wallpaper.name + " thumbnail=" + wallpaper.thumbnail);
    }
    return lines;
}

} // namespace platform::host
