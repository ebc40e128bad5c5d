/*
 * Turns a described profile edit into changes of a cloud record, in two steps that may lie far
 * apart: a factory packs the edit into a value, and apply later carries it out on whichever record
 * the profile write holds. Nothing here keeps state or saves; apply edits the record passed in and
 * tells through its result whether there is something to save. Favourite and library edits work
 * from the list the record holds at that moment, so one value can be applied again to a different
 * base. The plain fields are overwritten without comparing old and new.
 */
#include "MarivoltKit/Profile/ProfileMutation.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace marivolt {

namespace cloud = platform::cloud;

namespace {

// The references under the key; anything but a list of references reads as none.
std::vector<cloud::Reference> referenceList(const cloud::Record& record, const char* key) {
    std::vector<cloud::Reference> result;
    const cloud::FieldValue* value = record.valueForKey(key);
    if (!value || !value->list())
        return result;
    for (const auto& element : *value->list()) {
        if (!element.reference())
            return {};
        result.push_back(*element.reference());
    }
    return result;
}

cloud::Reference referenceTo(const std::string& id) {
    return cloud::Reference(cloud::RecordID(id), cloud::ReferenceAction::none);
}

// Compares record names alone, so two references to the same name count as one entry whatever else
// they carry.
bool names(const std::vector<cloud::Reference>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const cloud::Reference& reference) {
        return reference.recordID.recordName == id;
    });
}

// Appends at the end and keeps the existing order: c added to [a, b] gives [a, b, c], while b
// added to it returns false and leaves the record untouched. That makes a second application to
// the same record harmless.
bool add(cloud::Record& record, const char* key, const std::string& id) {
    auto list = referenceList(record, key);
    if (names(list, id))
        return false;
    list.push_back(referenceTo(id));
    record.setValue(key, list);
    return true;
}

// Erases each entry of that name, so a list holding an id twice is rid of it in one call. The
// field is written back only when something went.
bool remove(cloud::Record& record, const char* key, const std::string& id) {
    auto list = referenceList(record, key);
    const auto removed = std::erase_if(
        list, [&](const cloud::Reference& reference) { return reference.recordID.recordName == id; });
    if (removed == 0)
        return false;
    record.setValue(key, list);
    return true;
}

// Reconciles a wanted order with the stored favourites, which may have changed since the order was
// made. With [a, b, c] stored and [c, x, a] wanted, x is dropped because it is not stored, and b,
// which the order does not name, goes to the end: [c, a, b].
bool reorder(cloud::Record& record, const std::vector<std::string>& order) {
    const auto list = referenceList(record, "favorites");
    std::vector<std::string> current;
    std::map<std::string, cloud::Reference> byName;
    for (const auto& reference : list) {
        current.push_back(reference.recordID.recordName);
        // Keeps the stored references so that the reordered list is built from them and not from
        // new ones. For a name stored twice the later reference is the one kept.
        byName.insert_or_assign(reference.recordID.recordName, reference);
    }
    const std::unordered_set<std::string> stored(current.begin(), current.end());
    const std::unordered_set<std::string> requested(order.begin(), order.end());
    std::vector<std::string> result;
    // Ids missing from the record are skipped, so reordering never brings back a favourite that
    // has been removed meanwhile. It also guarantees that the byName.at lookup below finds its
    // key.
    for (const auto& id : order) {
        if (stored.contains(id))
            result.push_back(id);
    }
    // Favourites the order does not know, such as one added after it was made, survive behind the
    // ordered ones in their stored sequence.
    for (const auto& id : current) {
        if (!requested.contains(id))
            result.push_back(id);
    }
    if (result == current)
        return false;
    std::vector<cloud::Reference> references;
    references.reserve(result.size());
    for (const auto& id : result)
        references.push_back(byName.at(id));
    record.setValue("favorites", references);
    return true;
}

// None deletes the key instead of storing an empty text, so an unset value and a cleared one look
// the same in the record.
void setOptional(cloud::Record& record, const char* key, const std::optional<std::string>& text) {
    if (text)
        record.setValue(key, *text);
    else
        record.removeValue(key);
}

// The other fields keep their defaults; each factory then fills just those that apply reads for
// its case. A new case needs its factory and its branch in apply to agree on the fields.
ProfileMutation make(ProfileMutation::Case kind) {
    ProfileMutation mutation;
    mutation.kind = kind;
    return mutation;
}

ProfileMutation withID(ProfileMutation::Case kind, std::string id) {
    ProfileMutation mutation = make(kind);
    mutation.id = std::move(id);
    return mutation;
}

} // namespace

ProfileMutation ProfileMutation::addFavorite(std::string id) {
    return withID(Case::addFavorite, std::move(id));
}
ProfileMutation ProfileMutation::removeFavorite(std::string id) {
    return withID(Case::removeFavorite, std::move(id));
}
ProfileMutation ProfileMutation::setFavorite(std::string id, bool present) {
    ProfileMutation mutation = withID(Case::setFavorite, std::move(id));
    mutation.flag = present;
    return mutation;
}
ProfileMutation ProfileMutation::reorderFavorites(std::vector<std::string> order) {
    ProfileMutation mutation = make(Case::reorderFavorites);
    mutation.list = std::move(order);
    return mutation;
}
ProfileMutation ProfileMutation::addLibraryItem(std::string id) {
    return withID(Case::addLibraryItem, std::move(id));
}
ProfileMutation ProfileMutation::removeLibraryItem(std::string id) {
    return withID(Case::removeLibraryItem, std::move(id));
}
ProfileMutation ProfileMutation::setDisplayName(std::string name) {
    ProfileMutation mutation = make(Case::setDisplayName);
    mutation.text = std::move(name);
    return mutation;
}
// Holds the paths, not the image data, so the files must stay in place until the write that uses
// this value has ended.
ProfileMutation ProfileMutation::setAvatar(std::filesystem::path smallURL, std::filesystem::path largeURL) {
    ProfileMutation mutation = make(Case::setAvatar);
    mutation.smallURL = std::move(smallURL);
    mutation.largeURL = std::move(largeURL);
    return mutation;
}
ProfileMutation ProfileMutation::setPublic(bool isPublic) {
    ProfileMutation mutation = make(Case::setPublic);
    mutation.flag = isPublic;
    return mutation;
}
ProfileMutation ProfileMutation::setBio(std::optional<std::string> bio) {
    ProfileMutation mutation = make(Case::setBio);
    mutation.text = std::move(bio);
    return mutation;
}
ProfileMutation ProfileMutation::setWebsite(std::optional<std::string> website) {
    ProfileMutation mutation = make(Case::setWebsite);
    mutation.text = std::move(website);
    return mutation;
}
ProfileMutation ProfileMutation::setInterests(std::vector<std::string> rawValues) {
    ProfileMutation mutation = make(Case::setInterests);
    mutation.list = std::move(rawValues);
    return mutation;
}
ProfileMutation ProfileMutation::clearAvatar() {
    return make(Case::clearAvatar);
}

// The result decides whether a save is worthwhile, so a branch must return false only if it left
// the record as it was.
bool ProfileMutation::apply(cloud::Record& record) const {
    switch (kind) {
    case Case::addFavorite:
        return !isSceneID(id) && add(record, "favorites", id);
    case Case::addLibraryItem:
        return !isSceneID(id) && add(record, "library", id);
    // Removal has no scene check, unlike adding, so a scene id that is somehow in the list can
    // still be taken out.
    case Case::removeFavorite:
        return remove(record, "favorites", id);
    case Case::removeLibraryItem:
        return remove(record, "library", id);
    case Case::setFavorite:
        if (flag)
            return !isSceneID(id) && add(record, "favorites", id);
        return remove(record, "favorites", id);
    case Case::reorderFavorites:
        return reorder(record, list);
    case Case::setDisplayName:
        // The name is stored even when empty; unlike bio and website, this field is never removed
        // here.
        record.setValue("displayName", text.value_or(std::string()));
        return true;
    case Case::setAvatar:
        record.setValue("avatarSmall", cloud::Asset(smallURL));
        record.setValue("avatarLarge", cloud::Asset(largeURL));
        return true;
    case Case::setPublic:
        record.setValue("public", flag);
        return true;
    case Case::setBio:
        setOptional(record, "bio", text);
        return true;
    case Case::setWebsite:
        setOptional(record, "website", text);
        return true;
    case Case::setInterests:
        record.setValue("interests", list);
        return true;
    case Case::clearAvatar:
        // Both sizes go together, as they are set together, so the record is not left with one
        // avatar of a pair.
        record.removeValue("avatarSmall");
        record.removeValue("avatarLarge");
        return true;
    }
    // Reached only with a kind outside the enumerators; such a value changes nothing.
    return false;
}

// Gives the enumerator's own spelling as a string literal, so the pointer stays valid for the
// whole run and must not be freed.
const char* toString(ProfileMutation::Case kind) {
    using Case = ProfileMutation::Case;
    switch (kind) {
    case Case::addFavorite:
        return "addFavorite";
    case Case::removeFavorite:
        return "removeFavorite";
    case Case::setFavorite:
        return "setFavorite";
    case Case::reorderFavorites:
        return "reorderFavorites";
    case Case::addLibraryItem:
        return "addLibraryItem";
    case Case::removeLibraryItem:
        return "removeLibraryItem";
    case Case::setDisplayName:
        return "setDisplayName";
    case Case::setAvatar:
        return "setAvatar";
    case Case::setPublic:
        return "setPublic";
    case Case::setBio:
        return "setBio";
    case Case::setWebsite:
        return "setWebsite";
    case Case::setInterests:
        return "setInterests";
    case Case::clearAvatar:
        return "clearAvatar";
    }
    return "clearAvatar";
}

} // namespace marivolt
