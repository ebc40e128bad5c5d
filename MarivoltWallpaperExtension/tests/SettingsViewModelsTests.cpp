/*
 * Checks the settings tree the extension hands to the wallpaper system, from building it to the
 * object the system receives. Trees from the builder, or a fuller variant of them, are written as
 * property lists and as keyed archives, then read back both by the C++ readers and by Python's
 * plistlib, which shares no code with the writers. The later tests send trees through the remap
 * step, which depends on a process-wide class registry, so its outcome changes with what has been
 * registered beforehand. Failures are observed through null results, thrown decoding errors and
 * the fixture's collected messages.
 */
#include "MarivoltWallpaperExtension/SettingsViewModelShims.hpp"
#include "MarivoltWallpaperExtension/SettingsViewModelsBuilder.hpp"
#include "MarivoltWallpaperExtension/ShimViewModelsXPC.hpp"
#include "MarivoltWallpaperExtension/tests/ExtensionProcessTestSupport.hpp"
#include "Platform/foundation/KeyedArchive.hpp"
#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"

#include <gtest/gtest.h>

using namespace marivolt::extension;
using platform::foundation::Data;
using platform::foundation::PropertyList;
using platform::foundation::URL;
namespace objc = platform::host::objc;

namespace {

class SettingsViewModelsTests : public extension_tests::ExtensionFixture {
protected:
    void TearDown() override {
        // The registry belongs to the whole process, so classes registered by one test would still
        // be there for the next. The remap test starts by expecting the class not to be found,
        // which holds only if the registry is empty.
        objc::ClassRegistry::shared().removeAll();
        ExtensionFixture::TearDown();
    }
    // Writes the bytes under the fixture's root folder and returns the path, which the Python
    // scripts receive as their first argument.
    std::filesystem::path save(const std::string& name, const Data& bytes) {
        const auto path = root.path() / name;
        extension_tests::writeFile(path, bytes);
        return path;
    }
    static Data binary(const PropertyList& tree) {
        return platform::foundation::writePropertyList(tree,
                                                       platform::foundation::PropertyListFormat::Binary);
    }
};

const URL thumbnailURL = URL::fileURL("/home/user/.cache/marivolt-thumbnail.png");

SettingsViewModels built() {
    return marivoltSettingsViewModels("com.pelwarn.Marivolt.WallpaperExtension", "Marivolt", thumbnailURL);
}

// A tree with every optional field set and every kind of thumbnail, for reading back.
SettingsViewModels everything() {
    auto models = built();
    auto& group = models.desktop->groups.front();
    // The fields set from here on bring the group to ten keys in the written form, against seven
    // for the group as built.
    group.allChoiceID = group.items.front().id;
    group.contextMenu = ContextMenu{{{"remove", "Remove"}, {"show", "Show"}}};
    group.thumbnail = Data{1, 2, 3};
    group.disposability = Disposability::purgeable;
    // This is a copy, not a reference, so the changes below leave the first item as built, and the
    // push into the same vector cannot invalidate it. The test can then compare a plain item with
    // a fully altered one.
    auto second = group.items.front();
    second.thumbnail = Thumbnail::customButton(CustomButton::shuffleColorsButton);
    second.contentBadge = ContentBadge::dynamic;
    second.disposability = Disposability::removable;
    // An absent name is left out of the written choice altogether: the second choice has 7 keys
    // where the first has 8.
    second.choice.name.reset();
    second.choice.options = {WallpaperOption{}, WallpaperOption{}};
    // The space in the path shows that URLs are written percent-encoded, as a%20b.mov.
    second.choice.id.descriptor.files = {URL::fileURL("/tmp/a b.mov")};
    group.items.push_back(second);
    // With this pane gone, "desktop" is the only key expected at the top of the written tree.
    models.screenSaver.reset();
    return models;
}

} // namespace

TEST_F(SettingsViewModelsTests, BuiltTreeReadsBackWithPlistlibAsTheSystemExpects) {
    if (::access(extension_tests::python, X_OK) != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const auto file = save("models.plist", binary(everything().propertyListValue()));
    // Key lists are sorted before printing so that the comparison does not depend on the order in
    // which the dictionary was written.
    const auto out = extension_tests::runPython(R"(
import plistlib, sys
t = plistlib.load(open(sys.argv[1], 'rb'))
print(sorted(t))
d = t['desktop']
print(sorted(d), d['refreshPolicy'], d['isModificationDisabled'])
g = d['groups'][0]
print(g['id'], g['sortOrder'], g['sortID'], g['localizedName'], g['disposability'], len(g))
print(g['allChoiceID']['id'], g['contextMenu'], g['thumbnail'])
first, second = g['items']
print(sorted(first))
print(first['id'] == first['choice']['id'], first['thumbnail'], first['contentBadge'], first['showInTopLevel'])
c = first['choice']
print(len(c), c['provider'], c['identifier'], c['name'], c['localizedDescription'], c['isDownloaded'], c['options'])
desc = c['id']['descriptor']
print(desc['provider'], desc['identifier'], desc['files'], desc['configuration'].hex(' ').upper())
print(len(second['choice']), 'name' in second['choice'], second['choice']['options'], second['choice']['id']['descriptor']['files'])
print(second['thumbnail'], second['contentBadge'], second['disposability'])
)",
                                                {file.string()});
    // Enum cases are written as a dictionary with the case name as its one key, such as
    // {'purgeable': {}}, and a case carrying a value nests it under '_0', as the custom button
    // does. The whole output is compared as text, so a change to the script's prints must be
    // matched here.
    EXPECT_EQ(
        out,
        "['desktop']\n"
        "['groups', 'isModificationDisabled', 'refreshPolicy'] {'default': {}} False\n"
        "{'id': 'marivolt-group'} -50 {'id': 'com.apple.wallpaper.aerials'} Marivolt {'purgeable': {}} 10\n"
        "marivolt {'items': [{'identifier': 'remove', 'name': 'Remove'}, {'identifier': 'show', 'name': "
        "'Show'}]} b'\\x01\\x02\\x03'\n"
        "['choice', 'contentBadge', 'disposability', 'id', 'localizedName', 'showInTopLevel', 'sortOrder', "
        "'thumbnail']\n"
        "True {'image': {'url': {'relative': 'file:///home/user/.cache/marivolt-thumbnail.png'}}} "
        "{'none': {}} True\n"
        "8 com.pelwarn.Marivolt.WallpaperExtension marivolt Marivolt Marivolt live wallpaper True []\n"
        "com.pelwarn.Marivolt.WallpaperExtension marivolt [] 6D 61 72 69 76 6F 6C 74\n"
        "7 False [{}, {}] [{'relative': 'file:///tmp/a%20b.mov'}]\n"
        "{'customButton': {'_0': {'shuffleColorsButton': {}}}} {'dynamic': {}} {'removable': {}}\n");

    // The built group, without its optionals, writes exactly seven keys; empty panes write none.
    EXPECT_EQ(built().desktop->groups.front().propertyListValue().dictionary()->size(), 7u);
    EXPECT_EQ(SettingsViewModels{}.propertyListValue(), PropertyList(PropertyList::Dictionary{}));
    // A pane that is nullopt has its key omitted, rather than written with an empty value.
    EXPECT_EQ((SettingsViewModels{built().desktop, std::nullopt}.propertyListValue().dictionary()->count(
                  "screenSaver")),
              0u);
}

TEST_F(SettingsViewModelsTests, TreesReadBackEqualAndReadingKeepsTheSystemsTolerances) {
    // The last two differ: emptySettingsViewModels() has panes that hold no groups, while
    // SettingsViewModels{} has no panes at all. Both must survive the round trip unchanged.
    for (const auto& models : {built(), everything(), emptySettingsViewModels(), SettingsViewModels{}}) {
        EXPECT_EQ(SettingsViewModels::fromPropertyList(models.propertyListValue()), models);
    }
    using D = PropertyList::Dictionary;
    const D empty;
    // Declared order decides among several case keys; none present reads as the first case.
    EXPECT_EQ(contentBadgeFromPropertyList(D{{"dynamic", empty}, {"video", empty}}), ContentBadge::video);
    EXPECT_EQ(contentBadgeFromPropertyList(empty), ContentBadge::none);
    EXPECT_EQ(disposabilityFromPropertyList(empty), Disposability::none);
    EXPECT_EQ(customButtonFromPropertyList(empty), CustomButton::addPhotoButton);
    // The refresh policy reads as default_ even from an unknown key with a value that is no
    // dictionary.
    EXPECT_EQ(refreshPolicyFromPropertyList(D{{"anything", 1}}), RefreshPolicy::default_);
    EXPECT_EQ(Thumbnail::fromPropertyList(empty), Thumbnail::image(URL::fileURL("/")));

    // Keys match exactly; a missing required key or a provider that is no text fails.
    const auto pane = built().desktop->propertyListValue();
    // "screensaver" differs from "screenSaver" only in case, yet it is ignored. Panes are
    // optional, so the result is an empty pane and not an error.
    EXPECT_FALSE(
        SettingsViewModels::fromPropertyList(D{{"desktop", pane}, {"screensaver", pane}}).screenSaver);
    // A copy of the dictionary, so that erasing the flag leaves every other key in place and the
    // missing one alone causes the throw.
    auto withoutFlag = *pane.dictionary();
    withoutFlag.erase("isModificationDisabled");
    EXPECT_THROW(SettingsViewModel::fromPropertyList(withoutFlag), ShimDecodingError);
    EXPECT_THROW(ChoiceProviderID::fromPropertyList(D{{"rawValue", "x"}}), ShimDecodingError);
    EXPECT_THROW(SettingsViewModels::fromPropertyList(PropertyList::Array{}), ShimDecodingError);
}

TEST_F(SettingsViewModelsTests, CarrierArchivesOneKeyUnderItsClassNameEvenWithEmptyPanes) {
    if (::access(extension_tests::python, X_OK) != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    // Archived objects refer to each other by UID, an index into '$objects'. The script follows
    // '$top' to the root object, then resolves its one key recursively, turning archived
    // dictionaries, arrays and data back into Python values and giving just the class name for
    // other class instances.
    const auto reader = R"(
import plistlib, sys
a = plistlib.load(open(sys.argv[1], 'rb'))
o = a['$objects']
root = o[a['$top']['root'].data]
cls = o[root['$class'].data]
print(cls['$classname'], cls['$classes'], [k for k in root if k != '$class'])
ref = root['WallpaperSettingsViewModels']
print(type(ref).__name__)
def value(u):
    x = o[u.data]
    if not isinstance(x, dict):
        return x
    name = o[x['$class'].data]['$classname']
    if name == 'NSDictionary':
        return {value(k): value(v) for k, v in zip(x['NS.keys'], x['NS.objects'])}
    if name == 'NSArray':
        return [value(v) for v in x['NS.objects']]
    if name == 'NSData':
        return x['NS.bytes']
    return name
v = value(ref)
print(v if not v else (v['desktop']['groups'][0]['id'], v['screenSaver']['groups'][0]['sortOrder']))
)";
    const auto empty =
        platform::foundation::KeyedArchiver::archivedData(ShimViewModelsXPC(SettingsViewModels{}), false);
    // "UID" shows that the tree is stored as a reference to an archived object and not inline;
    // without panes it resolves to an empty dictionary, so the key is present even then.
    EXPECT_EQ(
        extension_tests::runPython(reader, {save("empty.archive", empty).string()}),
        "ShimViewModelsXPC ['ShimViewModelsXPC', 'NSObject'] ['WallpaperSettingsViewModels']\nUID\n{}\n");
    const auto full = platform::foundation::KeyedArchiver::archivedData(ShimViewModelsXPC(built()), true);
    // The group id is taken from the desktop pane and the sort order from the screen saver pane,
    // so both must have been archived.
    EXPECT_EQ(extension_tests::runPython(reader, {save("full.archive", full).string()}),
              "ShimViewModelsXPC ['ShimViewModelsXPC', 'NSObject'] ['WallpaperSettingsViewModels']\nUID\n"
              "({'id': 'marivolt-group'}, -50)\n");
}

TEST_F(SettingsViewModelsTests, CarrierWritesNothingForACoderThatIsNoKeyedArchiver) {
    struct OtherCoder : platform::foundation::Coder {};
    OtherCoder coder;
    // The wrong kind of coder is reported as a message and the call returns normally, without
    // throwing.
    ShimViewModelsXPC(built()).encodeWithCoder(coder);
    EXPECT_EQ(messages(), std::vector<std::string>{"  [ShimXPC] encode error: coder is not NSKeyedArchiver"});
}

TEST_F(SettingsViewModelsTests, RemapGivesTheSystemObjectHoldingTheTreeOnceTheFrameworkIsLoaded) {
    EXPECT_EQ(remapSettingsViewModels(built()), nullptr);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"  [Remap] WallpaperSettingsViewModelsXPC class not found"});

    // From here the class lookup succeeds, so the same call that gave null above now yields an
    // object.
    objc::registerWallpaperPayloadClasses();
    for (const auto& models : {built(), emptySettingsViewModels()}) {
        const auto object = remapSettingsViewModels(models);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->className(), "WallpaperSettingsViewModelsXPC");
        const auto tree = object->get("box");
        ASSERT_TRUE(tree.get<objc::DictionaryRef>());
        const auto* desktop = (*tree.get<objc::DictionaryRef>())->find("desktop");
        ASSERT_TRUE(desktop && desktop->get<objc::DictionaryRef>());
        const auto* groups = (*desktop->get<objc::DictionaryRef>())->find("groups");
        ASSERT_TRUE(groups && groups->get<objc::Array>());
        // One comparison covers both trees: the built one keeps its groups, and the empty one
        // still has a groups array, of size 0.
        EXPECT_EQ(groups->get<objc::Array>()->size(), models.desktop->groups.size());
    }
    // The single message is the one from the failed lookup above; successful remaps log nothing.
    EXPECT_EQ(messages().size(), 1u);

    // A class that cannot be unarchived leaves the unarchiver's error and no object.
    objc::ClassRegistry::shared().removeAll();
    // A bare class with the right name gets past the lookup, which moves the failure on to the
    // unarchiving step. The registry is cleared first so that the full class registered earlier is
    // not the one found.
    objc::ClassRegistry::shared().registerClass(objc::Class("WallpaperSettingsViewModelsXPC", {"box"}));
    EXPECT_EQ(remapSettingsViewModels(built()), nullptr);
    EXPECT_EQ(messages().back(),
              "  [Remap] Unarchive error: the class WallpaperSettingsViewModelsXPC cannot be unarchived");
}

TEST_F(SettingsViewModelsTests, BuilderNamesAndPicturesTheOneWallpaper) {
    // The "-debug" part of the bundle identifier is what adds "(Debug)" to the name.
    EXPECT_EQ(displayNameFor("com.pelwarn.Marivolt-debug.WallpaperExtension"), "Marivolt (Debug)");
    EXPECT_EQ(displayNameFor("com.pelwarn.Marivolt.WallpaperExtension"), "Marivolt");

    // The builder's result is such a remapped object, so the payload classes have to be registered
    // before it is asked for.
    objc::registerWallpaperPayloadClasses();
    // Without any still the fixed thumbnail pictures the item.
    const auto object = makeSettingsViewModels();
    ASSERT_TRUE(object);
    const auto models = object->get("box").description();
    EXPECT_NE(models.find("marivolt-thumbnail.png"), std::string::npos) << models;
    EXPECT_NE(models.find("marivolt-group"), std::string::npos);

    // A caches folder that cannot exist: no thumbnail, so both panes come with no groups.
    const auto blocker = root.path() / "blocker";
    // The blocker is a regular file, so no folder can be created beneath it, whatever the
    // permissions of the user running the test.
    extension_tests::writeFile(blocker, Data::fromString("x"));
    platform::foundation::Paths::setOverride(platform::foundation::Paths::Folder::Caches, blocker / "caches");
    const auto empty = makeSettingsViewModels();
    // A missing thumbnail is logged but still gives an object, not null, so the caller receives a
    // valid tree with nothing to choose.
    ASSERT_TRUE(empty);
    EXPECT_EQ(messages().back(), "  [Settings] Failed to generate thumbnail");
    EXPECT_EQ(
        empty->get("box").description(),
        "[desktop: [groups: [], isModificationDisabled: false, refreshPolicy: [default: [:]]], screenSaver: "
        "[groups: [], isModificationDisabled: false, refreshPolicy: [default: [:]]]]");
}
