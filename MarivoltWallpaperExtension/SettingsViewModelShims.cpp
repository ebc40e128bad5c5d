/*
 * Converts the settings view model, from its groups and items down to choices, thumbnails and
 * identifiers, to property lists and back. Writing and reading mirror each other: a container
 * calls the conversion of its parts, so one call on SettingsViewModels walks the whole tree. Keys
 * and value kinds have to agree between the two directions. Reading looks up only the keys it
 * knows and ignores others; a missing required key or a value of the wrong kind throws
 * ShimDecodingError, which passes up through the containers, so no half-read model is returned.
 * Optional fields are left out when unset.
 */
#include "MarivoltWallpaperExtension/SettingsViewModelShims.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace marivolt::extension {

using platform::foundation::Data;
using platform::foundation::URL;
using Dictionary = PropertyList::Dictionary;
using Array = PropertyList::Array;

namespace {

// Reading helpers: the coder's errors for a missing key or a value of the wrong kind.
const Dictionary& dictionaryOf(const PropertyList& value, std::string_view type) {
    // The type name serves only the error text. The result refers into the value passed in, so
    // that value has to outlive it.
    const auto* dictionary = value.dictionary();
    if (!dictionary) {
        throw ShimDecodingError("typeMismatch: expected a dictionary for " + std::string(type) + ", found " +
                                PropertyList::typeName(value.type()));
    }
    return *dictionary;
}

// A missing key is reported here, separately from a value of the wrong kind, which the typed
// readers below report.
const PropertyList& required(const Dictionary& dictionary, std::string_view key, std::string_view type) {
    const auto it = dictionary.find(key);
    if (it == dictionary.end()) {
        throw ShimDecodingError("keyNotFound: \"" + std::string(key) + "\" in " + std::string(type));
    }
    return it->second;
}

// Null means only that the key is absent. A key that is present with the wrong kind of value still
// throws once the caller reads it, so a damaged optional field is not taken for an unset one.
const PropertyList* optional(const Dictionary& dictionary, std::string_view key) {
    const auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

// Marked noreturn because the readers below dereference right after their check and rely on not
// coming back. An integer stored under "id" gives: typeMismatch: "id" expected a string, found,
// followed by the name of the integer type.
[[noreturn]] void mismatch(std::string_view key, const char* expected, const PropertyList& value) {
    throw ShimDecodingError("typeMismatch: \"" + std::string(key) + "\" expected " + expected + ", found " +
                            PropertyList::typeName(value.type()));
}

std::string text(const PropertyList& value, std::string_view key) {
    if (!value.string()) {
        mismatch(key, "a string", value);
    }
    return *value.string();
}

bool boolean(const PropertyList& value, std::string_view key) {
    if (!value.boolean()) {
        mismatch(key, "a boolean", value);
    }
    return *value.boolean();
}

// Gives the full 64-bit value; sortOrder is read through this.
std::int64_t integer(const PropertyList& value, std::string_view key) {
    if (!value.integer()) {
        mismatch(key, "an integer", value);
    }
    return *value.integer();
}

Data bytes(const PropertyList& value, std::string_view key) {
    if (!value.data()) {
        mismatch(key, "data", value);
    }
    return *value.data();
}

template <class T, class Read>
std::vector<T> arrayOf(const PropertyList& value, std::string_view key, Read read) {
    // Elements keep their order, and an empty array gives an empty vector. If read throws for one
    // element, the whole array fails; elements are not skipped.
    const auto* array = value.array();
    if (!array) {
        mismatch(key, "an array", value);
    }
    std::vector<T> out;
    out.reserve(array->size());
    for (const auto& element : *array) {
        out.push_back(read(element));
    }
    return out;
}

// Works for element types with a propertyListValue member; file URLs have none here and are
// written by a loop in ChoiceIDDescriptor.
template <class T> Array arrayValue(const std::vector<T>& values) {
    Array out;
    out.reserve(values.size());
    for (const auto& value : values) {
        out.push_back(value.propertyListValue());
    }
    return out;
}

// The plain enumerations: {"<case>": {}} written; the first case of the declared order present
// decides when read, none present reads as the first case.
template <class E, std::size_t N> PropertyList caseValue(E value, const std::array<const char*, N>& names) {
    Dictionary dictionary;
    // The enumerator's number is the index into the names, so it has to be below N. With the
    // content badge names, number 1 writes {"video": {}}.
    dictionary.emplace(names[static_cast<std::size_t>(value)], Dictionary{});
    return dictionary;
}

template <class E, std::size_t N>
E caseFrom(const PropertyList& value, const std::array<const char*, N>& names, std::string_view type) {
    const auto& dictionary = dictionaryOf(value, type);
    // Only the presence of a key counts; what is stored under it is not looked at. With the
    // disposability names, a dictionary holding both "purgeable" and "removable" reads as number
    // 1, removable, and one holding just an unknown name reads as number 0, none. A value that is
    // no dictionary still throws.
    for (std::size_t i = 0; i < N; ++i) {
        if (dictionary.contains(std::string_view(names[i]))) {
            return static_cast<E>(i);
        }
    }
    return static_cast<E>(0);
}

// In these four tables the position is the enumerator's number and the text is the stored key.
// Reordering the enumerators or a table without the other changes what is written and read, and
// the first entry is also what an unknown name reads as.
constexpr std::array<const char*, 3> customButtonNames{"addPhotoButton", "addColorButton",
                                                       "shuffleColorsButton"};
constexpr std::array<const char*, 3> contentBadgeNames{"none", "video", "dynamic"};
constexpr std::array<const char*, 3> disposabilityNames{"none", "removable", "purgeable"};
constexpr std::array<const char*, 1> refreshPolicyNames{"default"};

} // namespace

PropertyList urlPropertyList(const URL& url) {
    // The absolute string goes under the key "relative", so the entry holds the full address and
    // no separate base.
    return Dictionary{{"relative", url.absoluteString()}};
}

URL urlFromPropertyList(const PropertyList& value) {
    const auto& dictionary = dictionaryOf(value, "URL");
    const auto relative = text(required(dictionary, "relative", "URL"), "relative");
    // A string of the right kind can still fail to parse, which is reported as corrupt data and
    // not as a type mismatch.
    auto url = URL::parse(relative);
    if (!url) {
        throw ShimDecodingError("dataCorrupted: \"" + relative + "\" is no URL");
    }
    return *url;
}

// Written as a bare string, unlike GroupID and GroupSortID, which wrap theirs in a dictionary.
PropertyList ChoiceProviderID::propertyListValue() const {
    return rawValue;
}

ChoiceProviderID ChoiceProviderID::fromPropertyList(const PropertyList& value) {
    // There is no key at this level, so the type's name stands in its place in the error text.
    return {text(value, "ChoiceProviderID")};
}

// An option carries no content, so only the number of options survives writing and reading.
PropertyList WallpaperOption::propertyListValue() const {
    return Dictionary{};
}

// Accepts a value of any kind, even one that is no dictionary, so an options array fails only when
// it is not an array.
WallpaperOption WallpaperOption::fromPropertyList(const PropertyList&) {
    return {};
}

// These free overloads are told apart by the enumeration passed in. Members with the same name
// hide them, so calls from inside the structs are qualified with extension::.
PropertyList propertyListValue(CustomButton value) {
    return caseValue(value, customButtonNames);
}
PropertyList propertyListValue(ContentBadge value) {
    return caseValue(value, contentBadgeNames);
}
PropertyList propertyListValue(Disposability value) {
    return caseValue(value, disposabilityNames);
}
PropertyList propertyListValue(RefreshPolicy value) {
    return caseValue(value, refreshPolicyNames);
}
CustomButton customButtonFromPropertyList(const PropertyList& value) {
    return caseFrom<CustomButton>(value, customButtonNames, "CustomButton");
}
ContentBadge contentBadgeFromPropertyList(const PropertyList& value) {
    return caseFrom<ContentBadge>(value, contentBadgeNames, "ContentBadge");
}
Disposability disposabilityFromPropertyList(const PropertyList& value) {
    return caseFrom<Disposability>(value, disposabilityNames, "Disposability");
}
RefreshPolicy refreshPolicyFromPropertyList(const PropertyList& value) {
    // Called for its check alone: the value must be a dictionary, but its keys do not matter
    // because there is just one policy to return.
    dictionaryOf(value, "RefreshPolicy");
    return RefreshPolicy::default_;
}

PropertyList Thumbnail::propertyListValue() const {
    // The outer key tells which alternative is held: {"image": {"url": {"relative": ...}}} for a
    // picture, {"customButton": {"_0": {"addColorButton": {}}}} for a button.
    if (const auto* image = std::get_if<Image>(&value)) {
        return Dictionary{{"image", Dictionary{{"url", urlPropertyList(image->url)}}}};
    }
    return Dictionary{
        {"customButton", Dictionary{{"_0", extension::propertyListValue(std::get<CustomButton>(value))}}}};
}

Thumbnail Thumbnail::fromPropertyList(const PropertyList& value) {
    const auto& dictionary = dictionaryOf(value, "Thumbnail");
    // "image" is tried first and wins if both keys are present. Once a key is found its content
    // must be complete; a broken image does not fall through to the button.
    if (const auto* image = optional(dictionary, "image")) {
        return Thumbnail::image(urlFromPropertyList(required(dictionaryOf(*image, "image"), "url", "image")));
    }
    if (const auto* button = optional(dictionary, "customButton")) {
        return Thumbnail::customButton(customButtonFromPropertyList(
            required(dictionaryOf(*button, "customButton"), "_0", "customButton")));
    }
    // With neither key present, the result is an image pointing at the root directory instead of
    // an error, so an unknown kind of thumbnail does not fail the whole model.
    return Thumbnail::image(URL::fileURL("/"));
}

PropertyList ChoiceIDDescriptor::propertyListValue() const {
    Array urls;
    // The order of the files is kept, and a descriptor without files writes an empty array, since
    // the reader requires the key.
    for (const auto& file : files) {
        urls.push_back(urlPropertyList(file));
    }
    return Dictionary{{"provider", provider.propertyListValue()},
                      {"identifier", identifier},
                      {"files", std::move(urls)},
                      {"configuration", configuration}};
}

ChoiceIDDescriptor ChoiceIDDescriptor::fromPropertyList(const PropertyList& value) {
    constexpr const char* type = "ChoiceIDDescriptor";
    const auto& d = dictionaryOf(value, type);
    // The values fill the struct by position, so they must follow the order of its fields. Braced
    // lists are evaluated from left to right, so with several keys missing the error names the
    // first one here.
    return {ChoiceProviderID::fromPropertyList(required(d, "provider", type)),
            text(required(d, "identifier", type), "identifier"),
            arrayOf<URL>(required(d, "files", type), "files", urlFromPropertyList),
            bytes(required(d, "configuration", type), "configuration")};
}

PropertyList ChoiceID::propertyListValue() const {
    // The descriptor is nested whole beside the plain string, so a reader gets the provider, files
    // and configuration along with the ID.
    return Dictionary{{"id", id}, {"descriptor", descriptor.propertyListValue()}};
}

ChoiceID ChoiceID::fromPropertyList(const PropertyList& value) {
    constexpr const char* type = "ChoiceID";
    const auto& d = dictionaryOf(value, type);
    return {text(required(d, "id", type), "id"),
            ChoiceIDDescriptor::fromPropertyList(required(d, "descriptor", type))};
}

PropertyList ChoiceDescriptor::propertyListValue() const {
    Dictionary d{{"id", id.propertyListValue()},
                 {"provider", provider.propertyListValue()},
                 {"identifier", identifier},
                 {"localizedDescription", localizedDescription},
                 {"thumbnail", thumbnail.propertyListValue()},
                 {"isDownloaded", isDownloaded},
                 {"options", arrayValue(options)}};
    // The key is left out when there is no name, because the reader treats a present "name" as a
    // string and would reject a placeholder of another kind.
    if (name) {
        d.emplace("name", *name);
    }
    return d;
}

ChoiceDescriptor ChoiceDescriptor::fromPropertyList(const PropertyList& value) {
    constexpr const char* type = "ChoiceDescriptor";
    const auto& d = dictionaryOf(value, type);
    ChoiceDescriptor out;
    // Provider and identifier are stored here as well as inside the ID's descriptor. They are read
    // independently and not compared.
    out.id = ChoiceID::fromPropertyList(required(d, "id", type));
    out.provider = ChoiceProviderID::fromPropertyList(required(d, "provider", type));
    out.identifier = text(required(d, "identifier", type), "identifier");
    if (const auto* name = optional(d, "name")) {
        out.name = text(*name, "name");
    }
    out.localizedDescription = text(required(d, "localizedDescription", type), "localizedDescription");
    out.thumbnail = Thumbnail::fromPropertyList(required(d, "thumbnail", type));
    out.isDownloaded = boolean(required(d, "isDownloaded", type), "isDownloaded");
    out.options =
        arrayOf<WallpaperOption>(required(d, "options", type), "options", WallpaperOption::fromPropertyList);
    return out;
}

// Eight keys, all required by the reader, so a field added here also needs a line in
// fromPropertyList or it is lost on reading.
PropertyList SettingsItem::propertyListValue() const {
    return Dictionary{{"id", id.propertyListValue()},
                      {"localizedName", localizedName},
                      {"thumbnail", thumbnail.propertyListValue()},
                      {"choice", choice.propertyListValue()},
                      {"contentBadge", extension::propertyListValue(contentBadge)},
                      {"showInTopLevel", showInTopLevel},
                      {"sortOrder", sortOrder},
                      {"disposability", extension::propertyListValue(disposability)}};
}

SettingsItem SettingsItem::fromPropertyList(const PropertyList& value) {
    constexpr const char* type = "SettingsItem";
    const auto& d = dictionaryOf(value, type);
    SettingsItem out;
    // The item's own ID and the one inside its choice are separate entries and may differ; neither
    // is filled in from the other.
    out.id = ChoiceID::fromPropertyList(required(d, "id", type));
    out.localizedName = text(required(d, "localizedName", type), "localizedName");
    out.thumbnail = Thumbnail::fromPropertyList(required(d, "thumbnail", type));
    out.choice = ChoiceDescriptor::fromPropertyList(required(d, "choice", type));
    // An unknown badge reads as none and an unknown disposability as none, while a missing key for
    // either throws.
    out.contentBadge = contentBadgeFromPropertyList(required(d, "contentBadge", type));
    out.showInTopLevel = boolean(required(d, "showInTopLevel", type), "showInTopLevel");
    out.sortOrder = integer(required(d, "sortOrder", type), "sortOrder");
    out.disposability = disposabilityFromPropertyList(required(d, "disposability", type));
    return out;
}

PropertyList GroupID::propertyListValue() const {
    return Dictionary{{"id", id}};
}
GroupID GroupID::fromPropertyList(const PropertyList& value) {
    return {text(required(dictionaryOf(value, "GroupID"), "id", "GroupID"), "id")};
}
PropertyList GroupSortID::propertyListValue() const {
    return Dictionary{{"id", id}};
}
// Has the same stored shape as GroupID, {"id": text}, so a list written for one reads as the other
// without an error; the surrounding key tells them apart.
GroupSortID GroupSortID::fromPropertyList(const PropertyList& value) {
    return {text(required(dictionaryOf(value, "GroupSortID"), "id", "GroupSortID"), "id")};
}

PropertyList ContextMenuItem::propertyListValue() const {
    return Dictionary{{"identifier", identifier}, {"name", name}};
}
ContextMenuItem ContextMenuItem::fromPropertyList(const PropertyList& value) {
    constexpr const char* type = "ContextMenuItem";
    const auto& d = dictionaryOf(value, type);
    return {text(required(d, "identifier", type), "identifier"), text(required(d, "name", type), "name")};
}

PropertyList ContextMenu::propertyListValue() const {
    return Dictionary{{"items", arrayValue(items)}};
}
// An empty menu is {"items": []}; a dictionary without "items" throws. A group without a menu
// leaves out "contextMenu" altogether, so no menu and an empty menu stay distinct.
ContextMenu ContextMenu::fromPropertyList(const PropertyList& value) {
    return {arrayOf<ContextMenuItem>(required(dictionaryOf(value, "ContextMenu"), "items", "ContextMenu"),
                                     "items", ContextMenuItem::fromPropertyList)};
}

PropertyList SettingsGroup::propertyListValue() const {
    Dictionary d{{"id", id.propertyListValue()},
                 {"items", arrayValue(items)},
                 {"localizedName", localizedName},
                 {"disposability", extension::propertyListValue(disposability)},
                 {"sortOrder", sortOrder},
                 {"sortID", sortID.propertyListValue()},
                 {"shouldHideItemLabels", shouldHideItemLabels}};
    if (allChoiceID) {
        d.emplace("allChoiceID", allChoiceID->propertyListValue());
    }
    if (contextMenu) {
        d.emplace("contextMenu", contextMenu->propertyListValue());
    }
    // Raw data, not the image-or-button structure that items and choices store under the same key.
    if (thumbnail) {
        d.emplace("thumbnail", *thumbnail);
    }
    return d;
}

SettingsGroup SettingsGroup::fromPropertyList(const PropertyList& value) {
    constexpr const char* type = "SettingsGroup";
    const auto& d = dictionaryOf(value, type);
    SettingsGroup out;
    out.id = GroupID::fromPropertyList(required(d, "id", type));
    out.items = arrayOf<SettingsItem>(required(d, "items", type), "items", SettingsItem::fromPropertyList);
    out.localizedName = text(required(d, "localizedName", type), "localizedName");
    out.disposability = disposabilityFromPropertyList(required(d, "disposability", type));
    out.sortOrder = integer(required(d, "sortOrder", type), "sortOrder");
    out.sortID = GroupSortID::fromPropertyList(required(d, "sortID", type));
    // For the three optional keys, absence leaves the field unset, but a present one must read
    // completely: an "allChoiceID" without its "descriptor" fails the whole group.
    if (const auto* all = optional(d, "allChoiceID")) {
        out.allChoiceID = ChoiceID::fromPropertyList(*all);
    }
    out.shouldHideItemLabels = boolean(required(d, "shouldHideItemLabels", type), "shouldHideItemLabels");
    if (const auto* menu = optional(d, "contextMenu")) {
        out.contextMenu = ContextMenu::fromPropertyList(*menu);
    }
    // Read with bytes to match the writer; a thumbnail dictionary like an item's would be a type
    // mismatch here.
    if (const auto* thumbnail = optional(d, "thumbnail")) {
        out.thumbnail = bytes(*thumbnail, "thumbnail");
    }
    return out;
}

PropertyList SettingsViewModel::propertyListValue() const {
    // All three keys are written even when there are no groups, because the reader requires them;
    // an empty model has "groups" as an empty array.
    return Dictionary{{"groups", arrayValue(groups)},
                      {"refreshPolicy", extension::propertyListValue(refreshPolicy)},
                      {"isModificationDisabled", isModificationDisabled}};
}

SettingsViewModel SettingsViewModel::fromPropertyList(const PropertyList& value) {
    constexpr const char* type = "SettingsViewModel";
    const auto& d = dictionaryOf(value, type);
    SettingsViewModel out;
    out.groups =
        arrayOf<SettingsGroup>(required(d, "groups", type), "groups", SettingsGroup::fromPropertyList);
    // The key has to be present and hold a dictionary, though its content does not affect the
    // result.
    out.refreshPolicy = refreshPolicyFromPropertyList(required(d, "refreshPolicy", type));
    out.isModificationDisabled =
        boolean(required(d, "isModificationDisabled", type), "isModificationDisabled");
    return out;
}

PropertyList SettingsViewModels::propertyListValue() const {
    // Starts empty and gains a key per model that is set, so with neither set the result is {},
    // which the reader accepts.
    Dictionary d;
    if (desktop) {
        d.emplace("desktop", desktop->propertyListValue());
    }
    if (screenSaver) {
        d.emplace("screenSaver", screenSaver->propertyListValue());
    }
    return d;
}

SettingsViewModels SettingsViewModels::fromPropertyList(const PropertyList& value) {
    const auto& d = dictionaryOf(value, "SettingsViewModels");
    SettingsViewModels out;
    // The two models are independent: either may be missing, but an error inside one that is
    // present fails the whole read, and the other is not returned alone.
    if (const auto* desktop = optional(d, "desktop")) {
        out.desktop = SettingsViewModel::fromPropertyList(*desktop);
    }
    if (const auto* screenSaver = optional(d, "screenSaver")) {
        out.screenSaver = SettingsViewModel::fromPropertyList(*screenSaver);
    }
    return out;
}

} // namespace marivolt::extension
