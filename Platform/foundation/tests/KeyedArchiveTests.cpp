#include "Platform/foundation/KeyedArchive.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/tests/ExternalTool.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform::foundation;

namespace {

// A small archivable object: one property-list tree under a key, and an optional child.
class Holder : public ArchivableObject {
public:
    Holder(std::string name, PropertyList tree, bool secure = true)
        : name_(std::move(name)), tree_(std::move(tree)), secure_(secure) {}
    std::vector<std::string> archivedClassNames() const override { return {name_, "NSObject"}; }
    bool supportsSecureCoding() const override { return secure_; }
    void encodeWithCoder(Coder& coder) const override {
        auto& archiver = dynamic_cast<KeyedArchiver&>(coder);
        archiver.encodePropertyList(tree_, "Tree");
        archiver.encodeInt64(7, "Count");
        if (child) {
            archiver.encodeObject(*child, "Child");
        }
    }
    std::shared_ptr<Holder> child;

private:
    std::string name_;
    PropertyList tree_;
    bool secure_ = true;
};

PropertyList sampleTree() {
    return PropertyList::Dictionary{
        {"name", "Marivolt"},
        {"order", std::int64_t{-50}},
        {"flag", true},
        {"ratio", 1.5},
        {"bytes", Data::fromString("marivolt")},
        {"empty", PropertyList::Dictionary{}},
        {"list", PropertyList::Array{"a", "a", PropertyList::Dictionary{{"k", "a"}}}},
    };
}

// What the test reads back of a decoded Holder.
struct Decoded {
    PropertyList tree;
    std::int64_t count = 0;
};

DecodableClass holderClass(std::string name, bool secure = true) {
    return {std::move(name), secure, [](KeyedUnarchiver& coder) -> std::any {
                Decoded decoded;
                decoded.tree = coder.decodePropertyList("Tree").value_or(PropertyList());
                decoded.count =
                    coder.decodePropertyList("Count").value_or(PropertyList(0)).integer().value_or(0);
                return decoded;
            }};
}

std::string python(const std::filesystem::path& file, const std::string& body) {
    const std::string script = "import plistlib, sys\n"
                               "a = plistlib.load(open(sys.argv[1], 'rb'))\n"
                               "o = a['$objects']\n"
                               "def at(u): return o[u.data]\n" +
                               body;
    return foundation_tests::runTool({foundation_tests::kPython, "-c", script, file.string()}).output;
}

} // namespace

TEST(KeyedArchiveTests, ArchiveReadsBackWithPlistlibAsObjectsReferredToByUIDs) {
    if (!foundation_tests::toolExists(foundation_tests::kPython)) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const Data bytes = KeyedArchiver::archivedData(Holder("ShimThing", sampleTree()), true);
    TemporaryDirectory folder;
    const auto file = folder.path() / "archive.plist";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const auto out = python(file, R"(
root = at(a['$top']['root'])
print(a['$archiver'], a['$version'], o[0])
print(at(root['$class'])['$classname'], at(root['$class'])['$classes'])
print(sorted(k for k in root if k != '$class'), root['Count'])
tree = at(root['Tree'])
print(at(tree['$class'])['$classname'], type(root['Tree']).__name__)
keys = [at(k) for k in tree['NS.keys']]
values = dict(zip(keys, tree['NS.objects']))
print(sorted(keys))
print(at(values['order']), at(values['flag']), at(values['ratio']), at(values['bytes'])['NS.bytes'])
e = at(values['empty'])
print(at(e['$class'])['$classname'], e['NS.keys'], e['NS.objects'])
l = at(values['list'])
print(at(l['$class'])['$classname'], [type(x).__name__ for x in l['NS.objects']], l['NS.objects'][0] == l['NS.objects'][1])
)");
    EXPECT_EQ(out, "NSKeyedArchiver 100000 $null\n"
                   "ShimThing ['ShimThing', 'NSObject']\n"
                   "['Count', 'Tree'] 7\n"
                   "NSDictionary UID\n"
                   "['bytes', 'empty', 'flag', 'list', 'name', 'order', 'ratio']\n"
                   "-50 True 1.5 b'marivolt'\n"
                   "NSDictionary [] []\n"
                   "NSArray ['UID', 'UID', 'UID'] True\n");
}

TEST(KeyedArchiveTests, SubstitutedClassDecodesTheTreeBackEqual) {
    auto root = Holder("ShimThing", sampleTree());
    root.child = std::make_shared<Holder>("Other", PropertyList::Array{1, 2});
    const Data bytes = KeyedArchiver::archivedData(root, true);

    auto unarchiver = KeyedUnarchiver::forReadingFrom(bytes);
    unarchiver->setRequiresSecureCoding(true);
    unarchiver->setClass(holderClass("SystemThing"), "ShimThing");
    auto value = unarchiver->decodeTopLevelObject();
    ASSERT_TRUE(std::any_cast<Decoded>(&value));
    EXPECT_EQ(std::any_cast<Decoded>(value).tree, sampleTree());
    EXPECT_EQ(std::any_cast<Decoded>(value).count, 7);
    EXPECT_FALSE(unarchiver->error());
}

TEST(KeyedArchiveTests, FailuresFollowThePolicyAndSecureCoding) {
    const Data bytes = KeyedArchiver::archivedData(Holder("ShimThing", sampleTree()), false);
    struct Case {
        const char* what;
        bool mapped;
        bool classSecure;
        bool requireSecure;
    };
    for (const Case& c : {Case{"no class for the archived name", false, true, false},
                          Case{"a class without secure coding while it is required", true, false, true}}) {
        SCOPED_TRACE(c.what);
        auto quiet = KeyedUnarchiver::forReadingFrom(bytes);
        quiet->setRequiresSecureCoding(c.requireSecure);
        quiet->setDecodingFailurePolicy(DecodingFailurePolicy::SetErrorAndReturn);
        if (c.mapped) {
            quiet->setClass(holderClass("SystemThing", c.classSecure), "ShimThing");
        }
        EXPECT_FALSE(quiet->decodeTopLevelObject().has_value());
        ASSERT_TRUE(quiet->error());

        auto raising = KeyedUnarchiver::forReadingFrom(bytes);
        raising->setRequiresSecureCoding(c.requireSecure);
        if (c.mapped) {
            raising->setClass(holderClass("SystemThing", c.classSecure), "ShimThing");
        }
        EXPECT_THROW(raising->decodeTopLevelObject(), KeyedArchiveError);
    }
    // Archiving a class without secure coding when it is required fails as a whole.
    EXPECT_THROW(KeyedArchiver::archivedData(Holder("Plain", sampleTree(), false), true), KeyedArchiveError);
}

TEST(KeyedArchiveTests, RefusesWhatIsNoArchive) {
    EXPECT_THROW(KeyedUnarchiver::forReadingFrom(Data::fromString("not a plist")), KeyedArchiveError);
    const Data plain = writePropertyList(PropertyList::Dictionary{{"a", 1}}, PropertyListFormat::Binary);
    EXPECT_THROW(KeyedUnarchiver::forReadingFrom(plain), KeyedArchiveError);

    KeyedArchiver archiver(false);
    archiver.encodeRootObject(Holder("ShimThing", sampleTree()));
    auto unarchiver = KeyedUnarchiver::forReadingFrom(archiver.encodedData());
    unarchiver->setDecodingFailurePolicy(DecodingFailurePolicy::SetErrorAndReturn);
    unarchiver->setClass(holderClass("SystemThing"), "ShimThing");
    EXPECT_FALSE(unarchiver->decodeTopLevelObject("missing").has_value());
    EXPECT_FALSE(unarchiver->error()); // an absent top-level key is no failure
}

TEST(KeyedArchiveTests, OrdinaryPropertyListsStillRefuseUIDs) {
    // The archive reads back with its UIDs; the general reader keeps refusing them.
    const Data bytes = KeyedArchiver::archivedData(Holder("ShimThing", sampleTree()), false);
    EXPECT_THROW(readPropertyList(bytes), PropertyListError);
}
