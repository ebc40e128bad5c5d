// The object runtime, the system's payload objects read back as an extension reads them, and
// their coding across a connection with the decoder's class checks.
#include "Platform/host/PayloadCoding.hpp"
#include "Platform/host/WallpaperPayloads.hpp"
#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"
#include "Platform/host/tests/ExtensionRequestReader.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

namespace platform::host {
namespace {

using objc::Value;

// Builds payload objects through the shared class registry or the payload factories, then checks
// what a reader gets from them, directly and after encoding and decoding. The tests start from
// bare classes and instance variables, go on to whole identifiers and requests, and end with
// refused payloads and file-backed surfaces. The class registry is shared state that must be
// filled before an instance can be made by name, so the fixture registers the classes ahead of
// each test body. The round trip keeps the encoded plist together with the descriptors produced
// for it, as the decoder needs both.
class PayloadTest : public ::testing::Test {
protected:
    void SetUp() override { objc::registerWallpaperPayloadClasses(); }

    // Across a connection and back, decoded with every payload class allowed.
    static Value crossed(const Value& value) {
        std::vector<ipc::FileDescriptor> descriptors;
        const auto plist = PayloadCoder::encode(value, descriptors);
        // The basic set does not cover the payload classes, so their names are added to this copy;
        // a class left out would make decode throw PayloadRefused.
        auto allowed = basicAllowedClasses();
        for (const auto name : objc::wallpaperPayloadClassNames) {
            allowed.emplace(name);
        }
        return PayloadCoder::decode(plist, descriptors, allowed);
    }
};

TEST_F(PayloadTest, ClassesHaveBareInstancesIvarsAtOffsetsAndPropertiesInOrder) {
    auto& registry = objc::ClassRegistry::shared();
    for (const auto name : objc::wallpaperPayloadClassNames) {
        EXPECT_TRUE(registry.lookUp(std::string(name))) << name;
    }
    EXPECT_FALSE(registry.lookUp("WallpaperNoSuchXPC"));
    EXPECT_FALSE(registry.makeBareInstance("WallpaperNoSuchXPC"));

    auto context = registry.makeBareInstance("WallpaperRemoteContextXPC");
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->get("box").isNil()); // bare: nothing set
    const auto box = context->objectClass().instanceVariable("box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->offset, 8u); // right after the class pointer
    // Written by raw offset and read back by the payload reader: 77 comes out only if both mean
    // the same variable. A write at an offset where no variable starts returns false, as with 12
    // below.
    EXPECT_TRUE(context->setAtOffset(box->offset, objc::UInt32{77}));
    EXPECT_EQ(WallpaperPayloads::remoteContext(context), 77u);
    EXPECT_FALSE(context->setAtOffset(12, objc::UInt32{1})); // no instance variable there

    // The snapshot's surface is its first instance variable.
    auto snapshot = registry.makeBareInstance("WallpaperSnapshotXPC");
    const auto properties = snapshot->storedProperties();
    // Stops the test before the index below could run past an empty list.
    ASSERT_GE(properties.size(), 1u);
    EXPECT_EQ(properties[0].first, "surface");
    EXPECT_EQ(snapshot->objectClass().instanceVariable("surface")->offset, 8u);
}

// The identifier and the requests the service sends, read by the extension's rules: the UUID in
// the first stored property's description, the request's "destination" and the described
// presentation fields.
TEST_F(PayloadTest, IdentifierAndRequestsReadBackByTheExtensionsRules) {
    struct Case {
        const char* name;
        WallpaperPresentation presentation;
        bool update;
    };
    // The last row takes the less usual values: a fractional scale, and display ID 0x80000001,
    // which is 2147483649 unsigned but would turn negative in a signed 32-bit integer. The scales
    // 1, 1.5 and 2 are exact in binary, so they can be compared without a tolerance.
    const Case cases[] = {
        {"desktop", {false, 1512, 982, 2, 1, "default", "active", "light"}, false},
        {"preview", {true, 640, 360, 1, 7, "default", "active", "dark"}, false},
        {"locked update", {false, 3840, 2160, 1.5, 0x8000'0001u, "locked", "suspended", "dark"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto uuid = foundation::UUID();
        const Value identifier = WallpaperPayloads::identifier(uuid);
        const Value request = c.update ? WallpaperPayloads::updateRequest(c.presentation)
                                       : WallpaperPayloads::creationRequest(c.presentation);
        // Both forms go through the same checks, so a value lost in coding fails under "crossed"
        // while "built" still passes.
        for (const auto& [what, id, req] : {std::tuple{"built", identifier, request},
                                            std::tuple{"crossed", crossed(identifier), crossed(request)}}) {
            SCOPED_TRACE(what);
            const auto text = testing::wallpaperIdentifier(id);
            EXPECT_EQ(text, uuid.uuidString());
            // Case matters to the reader: a UUID in lower case is not cut out of the description,
            // and the whole description comes back instead.
            EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text; // upper-case digits
            const auto info = testing::readRequest(req);
            EXPECT_TRUE(info.hasDestination);
            EXPECT_EQ(info.width, c.presentation.width);
            EXPECT_EQ(info.height, c.presentation.height);
            EXPECT_EQ(info.scale, c.presentation.scaleFactor);
            EXPECT_EQ(info.displayID, c.presentation.displayID);
            // An update is expected to read as no preview, whatever its presentation holds.
            EXPECT_EQ(info.isPreview, c.update ? false : c.presentation.isPreview);
            EXPECT_EQ(info.mode, c.presentation.presentationMode);
            EXPECT_EQ(info.activity, c.presentation.activity);
            EXPECT_EQ(info.appearance, c.presentation.systemAppearance);
        }
    }
    // The content's description, as the extension cuts it.
    const Value request =
        WallpaperPayloads::creationRequest({false, 1512, 982, 2, 1, "locked", "suspended", "dark"});
    // Sizes and scale are described as floating point, so 1512 reads "1512.0", while the display
    // ID stays a plain "1". The last field, systemAppearance, ends at the parenthesis because no
    // comma follows it.
    const auto content = testing::storedProperties(request).front().second.description();
    EXPECT_EQ(content,
              "WallpaperCreationRequest(isPreview: false, destination: WallpaperDestination(size: (1512.0, "
              "982.0), scaleFactor: 2.0, directDisplayID: 1), presentationMode: locked, activity: "
              "suspended, systemAppearance: dark)");
}

TEST_F(PayloadTest, DescribedFieldCutsAtTheCommaElseTheParenthesis) {
    struct Case {
        const char* key;
        const char* text;
        std::optional<std::string> field;
    };
    // In the first text "locked" ends at the comma and "suspended" at the parenthesis. A missing
    // key gives nullopt, not an empty string. In the last row one space belongs to the separator
    // after the colon, so the second one stays in the result.
    const Case cases[] = {
        {"presentationMode", "R(presentationMode: locked, activity: suspended)", "locked"},
        {"activity", "R(presentationMode: locked, activity: suspended)", "suspended"},
        {"systemAppearance", "R(presentationMode: locked, activity: suspended)", std::nullopt},
        {"activity", "R(activity: active", std::nullopt},  // neither a comma nor a parenthesis
        {"activity", "R(activity:  spaced )", " spaced "}, // nothing trimmed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::describedField(c.key, c.text), c.field) << c.text;
    }
    // An identifier whose UUID is lower-case only is kept whole.
    auto object = objc::ClassRegistry::shared().makeBareInstance("WallpaperIDXPC");
    ASSERT_TRUE(object);
    object->set("box",
                objc::Structure::make("WallpaperID", {{"uuid", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"}}));
    EXPECT_EQ(testing::wallpaperIdentifier(object),
              "WallpaperID(uuid: 3f2504e0-4f89-11d3-9a0c-0305e82c3301)");
    EXPECT_EQ(testing::wallpaperIdentifier(Value()), "nil");
}

TEST_F(PayloadTest, DecoderRefusesClassesOutsideTheAllowedSetAndMalformedPayloads) {
    std::vector<ipc::FileDescriptor> descriptors;
    const auto snapshot = PayloadCoder::encode(
        objc::ClassRegistry::shared().makeBareInstance("WallpaperSnapshotXPC"), descriptors);
    // Only the class name changes in this copy. Its case also allows the new name, so the refusal
    // has to come from the class being unregistered, not from the allowed set.
    auto unknown = snapshot;
    (*unknown.dictionary())["$class"] = "WallpaperFromTheFutureXPC";
    const auto identifier =
        PayloadCoder::encode(WallpaperPayloads::identifier(foundation::UUID()), descriptors);
    struct Case {
        const char* name;
        foundation::PropertyList plist;
        AllowedClasses allowed;
    };
    // Each row has one reason to be refused. The identifier's own class is allowed, for example,
    // but the string inside it also needs NSString in the set.
    const Case cases[] = {
        {"a class outside the set", snapshot, allowedClasses({"WallpaperRemoteContextXPC"})},
        {"a class this process does not know", unknown, allowedClasses({"WallpaperFromTheFutureXPC"})},
        {"a string without NSString", identifier, AllowedClasses{"WallpaperIDXPC"}},
        {"a value type on its own",
         foundation::PropertyList::Dictionary{{"$size", foundation::PropertyList::Array{1.0, 2.0}}},
         basicAllowedClasses()},
        {"a surface that names no descriptor",
         foundation::PropertyList::Dictionary{
             {"$class", "WallpaperSnapshotXPC"},
             {"ivars",
              foundation::PropertyList::Array{foundation::PropertyList::Dictionary{
                  {"name", "surface"}, {"value", foundation::PropertyList::Dictionary{{"$surface", 3}}}}}}},
         allowedClasses({"WallpaperSnapshotXPC"})},
        {"a date", foundation::PropertyList(foundation::Date::now()), basicAllowedClasses()},
    };
    for (const auto& c : cases) {
        // No descriptors are passed, so the surface numbered 3 has nothing to refer to. An
        // exception of an unrelated type would fail the check too.
        EXPECT_THROW(PayloadCoder::decode(c.plist, {}, c.allowed), PayloadRefused) << c.name;
    }
    // The same snapshot decodes where its class is allowed.
    EXPECT_NO_THROW(PayloadCoder::decode(snapshot, {}, allowedClasses({"WallpaperSnapshotXPC"})));
}

TEST_F(PayloadTest, SurfacesTravelAsDescriptors) {
    const int fd = ::memfd_create("payload-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "pixels", 6), 6);
    auto snapshot = objc::ClassRegistry::shared().makeBareInstance("WallpaperSnapshotXPC");
    // Offset 8 is where the snapshot's surface variable lies, as the first test checks.
    snapshot->setAtOffset(8, objc::Surface::adopt(fd));
    const auto back = crossed(snapshot);
    const auto surface = WallpaperPayloads::snapshotSurface(back);
    ASSERT_GE(surface.descriptor(), 0);
    // The numbers can be compared because the original snapshot is still alive here; a closed
    // descriptor's number could be given out again.
    EXPECT_NE(surface.descriptor(), fd); // a descriptor of its own, to the same file
    char text[6] = {};
    // Reads from position 0 explicitly, since the write left the file offset at 6 and a duplicated
    // descriptor shares that offset. The buffer has no terminating null, hence the explicit length
    // below.
    EXPECT_EQ(::pread(surface.descriptor(), text, 6, 0), 6);
    EXPECT_EQ(std::string(text, 6), "pixels");
}

} // namespace
} // namespace platform::host
