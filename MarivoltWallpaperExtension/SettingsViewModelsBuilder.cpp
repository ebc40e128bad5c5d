/*
 * Builds the settings view models as plain value types and turns them into an object of a class
 * looked up by name, by way of a keyed archive. makeSettingsViewModels picks the filled or the
 * empty models, and both go through remapSettingsViewModels, which archives them in a carrier and
 * decodes the archive with another class mapped to the carrier's name. During that decode the
 * factory from decodable runs the class's own keyed initialiser, and RuntimeCoder feeds it the
 * archived trees as runtime values.
 */
#include "MarivoltWallpaperExtension/SettingsViewModelsBuilder.hpp"

#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "MarivoltWallpaperExtension/ExtensionStills.hpp"
#include "MarivoltWallpaperExtension/ShimViewModelsXPC.hpp"
#include "Platform/foundation/KeyedArchive.hpp"

#include <exception>

namespace marivolt::extension {

using platform::foundation::PropertyList;
namespace objc = platform::host::objc;
namespace fnd = platform::foundation;

namespace {

// A property-list tree as the object runtime's values (data as its bytes in a text, dates as
// their seconds since 2001).
objc::Value runtimeValue(const PropertyList& value) {
    switch (value.type()) {
    case PropertyList::Type::Dictionary: {
        std::map<std::string, objc::Value, std::less<>> entries;
        for (const auto& [key, member] : *value.dictionary()) {
            // Recurses into each member, so nested records convert to the same shape: {"image":
            // {"url": {"relative": "..."}}} becomes three nested runtime dictionaries around one
            // text.
            entries.emplace(key, runtimeValue(member));
        }
        return objc::Dictionary::make(std::move(entries));
    }
    case PropertyList::Type::Array: {
        objc::Array elements;
        for (const auto& element : *value.array()) {
            elements.push_back(runtimeValue(element));
        }
        return elements;
    }
    case PropertyList::Type::String:
        return *value.string();
    case PropertyList::Type::Integer:
        return *value.integer();
    case PropertyList::Type::Real:
        return *value.real();
    case PropertyList::Type::Boolean:
        return *value.boolean();
    case PropertyList::Type::Data:
        // The size is passed explicitly, so zero bytes inside the data do not cut the text short.
        // After this step, data and text look alike to the initialiser.
        return std::string(reinterpret_cast<const char*>(value.data()->data()), value.data()->size());
    case PropertyList::Type::Date:
        return value.date()->timeIntervalSinceReferenceDate();
    }
    return objc::Nil{};
}

// What a runtime class's keyed initialiser reads, over the unarchiver.
class RuntimeCoder : public objc::KeyedCoder {
public:
    explicit RuntimeCoder(fnd::KeyedUnarchiver& unarchiver) : unarchiver_(unarchiver) {}
    objc::Value decodeObject(const std::string& key) override {
        const auto tree = unarchiver_.decodePropertyList(key);
        // A key with no tree reads as Nil rather than throwing, which leaves it to the initialiser
        // to accept or refuse a left-out optional field.
        return tree ? runtimeValue(*tree) : objc::Value(objc::Nil{});
    }

private:
    fnd::KeyedUnarchiver& unarchiver_;
};

fnd::DecodableClass decodable(const std::shared_ptr<const objc::Class>& cls) {
    // The lambda holds its own shared pointer to the class, so the class stays alive for as long
    // as the unarchiver keeps the factory.
    return {cls->name(), cls->supportsSecureCoding(), [cls](fnd::KeyedUnarchiver& unarchiver) -> std::any {
                if (!cls->keyedInitializer()) {
                    throw fnd::KeyedArchiveError("the class " + cls->name() + " cannot be unarchived");
                }
                RuntimeCoder coder(unarchiver);
                auto object = cls->keyedInitializer()(coder);
                if (!object) {
                    throw fnd::KeyedArchiveError("the archive holds no object the class " + cls->name() +
                                                 " can be made from");
                }
                return object;
            }};
}

} // namespace

std::string displayNameFor(std::string_view bundleIdentifier) {
    // The closing dot is part of the match: "x.marivolt-debug.wallpaper" gives the debug name,
    // while "x.marivolt-debug" gives the plain one.
    return bundleIdentifier.find("-debug.") != std::string_view::npos ? "Marivolt (Debug)" : "Marivolt";
}

const std::string& extensionDisplayName() {
    static const std::string name = displayNameFor(extensionBundleIdentifier());
    return name;
}

SettingsViewModels emptySettingsViewModels() {
    const SettingsViewModel empty{{}, RefreshPolicy::default_, false};
    // Both optionals are set, so each pane is still written, with an empty group list. A
    // default-constructed SettingsViewModels would leave both keys out.
    return {empty, empty};
}

SettingsViewModels marivoltSettingsViewModels(const std::string& bundleIdentifier,
                                              const std::string& displayName, const fnd::URL& thumbnail) {
    const auto configuration = fnd::Data::fromString(marivoltChoiceIdentifier);
    // These aggregates are filled by position, so reordering fields in the structs changes what is
    // set here. The same choiceID goes into the item and its choice, which keeps the two equal.
    const ChoiceID choiceID{
        marivoltChoiceIdentifier,
        {ChoiceProviderID{bundleIdentifier}, marivoltChoiceIdentifier, {}, configuration}};
    const ChoiceDescriptor choice{choiceID,
                                  ChoiceProviderID{bundleIdentifier},
                                  marivoltChoiceIdentifier,
                                  displayName,
                                  "Marivolt live wallpaper",
                                  Thumbnail::image(thumbnail),
                                  true,
                                  {}};
    // After the badge, true is showInTopLevel and 0 is sortOrder.
    const SettingsItem item{choiceID, displayName, Thumbnail::image(thumbnail), choice, ContentBadge::none,
                            true,     0,           Disposability::none};
    // The three nullopt values are allChoiceID, contextMenu and thumbnail, whose keys are
    // therefore left out; the false between them is shouldHideItemLabels.
    const SettingsGroup group{GroupID{marivoltGroupIdentifier},
                              {item},
                              displayName,
                              Disposability::none,
                              marivoltGroupSortOrder,
                              GroupSortID{aerialsSortIdentifier},
                              std::nullopt,
                              false,
                              std::nullopt,
                              std::nullopt};
    const SettingsViewModel model{{group}, RefreshPolicy::default_, false};
    return {model, model};
}

objc::ObjectRef makeSettingsViewModels() {
    const std::string bundleIdentifier = extensionBundleIdentifier();
    const auto thumbnail = makeSettingsThumbnail();
    if (!thumbnail) {
        extensionLog("  [Settings] Failed to generate thumbnail");
        return remapSettingsViewModels(emptySettingsViewModels());
    }
    return remapSettingsViewModels(
        marivoltSettingsViewModels(bundleIdentifier, extensionDisplayName(), fnd::URL::fileURL(*thumbnail)));
}

objc::ObjectRef remapSettingsViewModels(const SettingsViewModels& models) {
    const ShimViewModelsXPC carrier(models);
    fnd::Data archive;
    try {
        archive = fnd::KeyedArchiver::archivedData(carrier, false);
    } catch (const std::exception& error) {
        extensionLog(std::string("  [Remap] Archive failed: ") + error.what());
        return nullptr;
    }
    const auto cls = objc::ClassRegistry::shared().lookUp(systemSettingsViewModelsClassName);
    if (!cls) {
        extensionLog("  [Remap] WallpaperSettingsViewModelsXPC class not found");
        return nullptr;
    }
    std::unique_ptr<fnd::KeyedUnarchiver> unarchiver;
    try {
        unarchiver = fnd::KeyedUnarchiver::forReadingFrom(archive);
    } catch (const std::exception&) {
        extensionLog("  [Remap] Failed to create unarchiver");
        return nullptr;
    }
    unarchiver->setRequiresSecureCoding(false);
    unarchiver->setDecodingFailurePolicy(fnd::DecodingFailurePolicy::SetErrorAndReturn);
    // Must precede the decode: the archive names the carrier's class, and this mapping makes that
    // name build an object of cls instead.
    unarchiver->setClass(decodable(cls), shimViewModelsClassName);
    auto decoded = unarchiver->decodeTopLevelObject("root");
    // An error is logged without returning, so finishDecoding still runs and the result depends on
    // what decoded holds.
    if (unarchiver->error()) {
        extensionLog("  [Remap] Unarchive error: " + *unarchiver->error());
    }
    unarchiver->finishDecoding();
    // The pointer form of any_cast gives null instead of throwing when decoded is empty or holds
    // another type, which leads to the null return below.
    if (auto* object = std::any_cast<objc::ObjectRef>(&decoded)) {
        return *object;
    }
    return nullptr;
}

} // namespace marivolt::extension
