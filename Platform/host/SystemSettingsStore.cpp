/*
 * Edits the wallpaper index, a binary property list, by recording a choice for one display. The
 * public choose functions validate their identifier and build a choice dictionary, then share one
 * routine that loads the index, replaces that display's entry and writes the file back atomically.
 * Creating the index is a separate operation that leaves an existing file alone. Load and write
 * failures are rethrown as SystemSettingsStoreError.
 */
#include "Platform/host/SystemSettingsStore.hpp"

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/host/WallpaperAgentStoreRewrite.hpp"

namespace platform::host {

namespace fs = std::filesystem;
using foundation::Data;
using foundation::PropertyList;
using Dictionary = PropertyList::Dictionary;

namespace {

constexpr const char* aerialsProvider = "com.apple.wallpaper.choice.aerials";

// Also used for values nested inside the index: a configuration or a set of option values is
// stored as data that is itself a complete binary property list.
Data binary(PropertyList value) {
    return foundation::writePropertyList(value, foundation::PropertyListFormat::Binary);
}

// Wraps one choice in the shape shared by the "Desktop" and "Idle" entries. "Choices" is an array
// even though it holds a single choice, and the caller passes the time so that both entries carry
// the same one.
Dictionary surface(const Dictionary& choice, PropertyList optionValues, foundation::Date now) {
    return Dictionary{
        {"Content", Dictionary{{"Choices", PropertyList::Array{choice}},
                               {"EncodedOptionValues", std::move(optionValues)},
                               {"Shuffle", "$null"}}},
        {"LastSet", now},
        {"LastUse", now},
    };
}

Dictionary defaultChoice() {
    return Dictionary{{"Provider", "default"}, {"Files", PropertyList::Array{}}, {"Configuration", Data()}};
}

// An encoded dictionary with an empty "values" dictionary, unlike the other choices, which store
// the plain string "$null" in this place.
PropertyList defaultOptionValues() {
    return PropertyList(binary(Dictionary{{"values", Dictionary{}}}));
}

void writeDisplayEntry(const std::string& displayUUID, const Dictionary& choice,
                       const PropertyList& optionValues) {
    // Checked before the file is touched, since the text becomes a key in the index.
    if (!SystemSettingsStore::isDisplayUUID(displayUUID)) {
        throw SystemSettingsStoreError("not a display UUID: " + displayUUID);
    }
    const fs::path file = SystemSettingsStore::indexFile();
    // Without an existing file the index starts as an empty dictionary, so the first choice also
    // creates the store.
    PropertyList index = Dictionary{};
    std::error_code error;
    if (fs::exists(file, error)) {
        try {
            index = foundation::readPropertyList(foundation::readFile(file, 16 << 20));
        } catch (const std::exception& failure) {
            // An unreadable index stops the operation. Carrying on with an empty one would erase
            // the choices of the other displays.
            throw SystemSettingsStoreError("cannot read the wallpaper store " + file.string() + ": " +
                                           failure.what());
        }
        if (!index.dictionary()) {
            throw SystemSettingsStoreError("the wallpaper store " + file.string() + " is not a dictionary");
        }
    }
    Dictionary& root = *index.dictionary();
    // Indexing adds "Displays" if it is absent, and a value of another type is replaced by an
    // empty dictionary. Other keys of the root are kept as they were read.
    PropertyList& displays = root["Displays"];
    if (!displays.dictionary()) {
        displays = Dictionary{};
    }
    // The assignment that follows replaces the display's whole entry, so both surfaces get the new
    // choice and nothing of the former one remains.
    const auto now = foundation::Date::now();
    (*displays.dictionary())[displayUUID] = Dictionary{
        {"Type", "individual"},
        {"Desktop", surface(choice, optionValues, now)},
        {"Idle", surface(choice, optionValues, now)},
    };
    try {
        fs::create_directories(file.parent_path());
        foundation::writeFileAtomically(file, binary(index));
    } catch (const std::exception& failure) {
        throw SystemSettingsStoreError("cannot write the wallpaper store " + file.string() + ": " +
                                       failure.what());
    }
}

} // namespace

fs::path SystemSettingsStore::indexFile() {
    return WallpaperAgentStoreRewrite::storePath();
}

// Accepts hexadecimal digits of either case in groups of 8, 4, 4, 4 and 12, with dashes at indexes
// 8, 13, 18 and 23: 32 digits and 4 dashes make the 36 characters. Braces or surrounding spaces
// are refused.
bool SystemSettingsStore::isDisplayUUID(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) {
            return false;
        }
    }
    return true;
}

void SystemSettingsStore::chooseAerial(const std::string& displayUUID, const std::string& aerialID) {
    // Refused before the index is read, so a bad identifier leaves the store unchanged.
    if (!foundation::isSafeIdentifier(aerialID)) {
        throw SystemSettingsStoreError("not an aerial identifier: " + aerialID);
    }
    // The aerial is named inside "Configuration", as an encoded dictionary with the key "assetID";
    // the provider is the same for every aerial.
    const Dictionary choice{{"Provider", aerialsProvider},
                            {"Files", PropertyList::Array{}},
                            {"Configuration", binary(Dictionary{{"assetID", aerialID}})}};
    writeDisplayEntry(displayUUID, choice, PropertyList("$null"));
}

// Writes an explicit default entry for the display rather than removing the entry it has.
void SystemSettingsStore::chooseDefault(const std::string& displayUUID) {
    writeDisplayEntry(displayUUID, defaultChoice(), defaultOptionValues());
}

// True means that this call wrote the file. An existing index gives false, and so does a failed
// existence check, because then nothing shows that the place is free.
bool SystemSettingsStore::createIfMissing() {
    const fs::path file = indexFile();
    std::error_code error;
    if (fs::exists(file, error) || error) {
        return false;
    }
    const auto now = foundation::Date::now();
    // The new index holds just a "SystemDefault" entry; "Displays" is added by the first choice
    // made for a display.
    const Dictionary index{
        {"SystemDefault", Dictionary{
                              {"Type", "individual"},
                              {"Desktop", surface(defaultChoice(), defaultOptionValues(), now)},
                              {"Idle", surface(defaultChoice(), defaultOptionValues(), now)},
                          }}};
    try {
        fs::create_directories(file.parent_path());
        // Another process may write the index between the check above and here: its file stays.
        return foundation::writeFileIfAbsent(file, binary(index));
    } catch (const std::exception& failure) {
        throw SystemSettingsStoreError("cannot write the wallpaper store " + file.string() + ": " +
                                       failure.what());
    }
}

// Here the provider varies and "Configuration" is empty data, the reverse of an aerial choice,
// where the provider is fixed and the configuration names the item.
void SystemSettingsStore::chooseExtension(const std::string& displayUUID, const std::string& provider) {
    if (!foundation::isSafeIdentifier(provider)) {
        throw SystemSettingsStoreError("not a provider identifier: " + provider);
    }
    const Dictionary choice{
        {"Provider", provider}, {"Files", PropertyList::Array{}}, {"Configuration", Data()}};
    writeDisplayEntry(displayUUID, choice, PropertyList("$null"));
}

} // namespace platform::host
