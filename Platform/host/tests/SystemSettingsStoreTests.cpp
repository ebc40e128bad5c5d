/*
 * Checks how `SystemSettingsStore` changes the wallpaper index on disk, within a system root in a
 * temporary folder. The tests put an index in place, or leave it missing, call the store's static
 * functions and read the file again. Together they hold it to three rules: a choice touches only
 * its own display, refused input or an unreadable index leaves the disk as it was, and a default
 * index is created only where none exists.
 */
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/host/SystemSettingsStore.hpp"
#include "Platform/host/WallpaperStoreChoice.hpp"

#include <gtest/gtest.h>

using namespace platform;
using foundation::PropertyList;
using host::SystemSettingsStore;
using host::SystemSettingsStoreError;

namespace {

constexpr const char* display = "9F6C2C6E-1111-4C3A-9E0B-5B1D2A3C4D5E";

class SystemSettingsStoreTest : public ::testing::Test {
protected:
    // Declared before `paths`, which needs its path; the override then also ends before the folder
    // is removed.
    foundation::TemporaryDirectory temporary;
    foundation::Paths::ScopedOverride paths{temporary.path()};

    // Reads the file anew on each call, so the checks see what was really written.
    static PropertyList index() {
        return foundation::readPropertyList(foundation::readFile(SystemSettingsStore::indexFile()));
    }
    // The temporary root starts without the index's folder, so it is created before the write.
    static void writeIndex(const foundation::Data& bytes) {
        std::filesystem::create_directories(SystemSettingsStore::indexFile().parent_path());
        foundation::writeFileAtomically(SystemSettingsStore::indexFile(), bytes);
    }
};

TEST_F(SystemSettingsStoreTest, AChoiceReplacesOnlyItsDisplaysEntry) {
    // One recognisable value stands in two places, under all displays and under another display,
    // so that a change to either shows up.
    const PropertyList kept = PropertyList::Dictionary{{"Type", "linked"}, {"Linked", "$null"}};
    writeIndex(foundation::writePropertyList(
        PropertyList::Dictionary{
            {"AllSpacesAndDisplays", kept},
            {"Displays", PropertyList::Dictionary{{"0A1B2C3D-2222-4E5F-8A9B-0C1D2E3F4A5B", kept}}}},
        foundation::PropertyListFormat::XML));
    SystemSettingsStore::chooseAerial(display, "AERIAL-1");

    const auto written = index();
    EXPECT_EQ(*written.find("AllSpacesAndDisplays"), kept);
    const auto* displays = written.find("Displays");
    ASSERT_TRUE(displays);
    EXPECT_EQ(*displays->find("0A1B2C3D-2222-4E5F-8A9B-0C1D2E3F4A5B"), kept);
    const auto* entry = displays->find(display);
    ASSERT_TRUE(entry);
    // The display had no entry before. Its new one is `individual`, with the aerial written out
    // for both surfaces rather than linked.
    EXPECT_EQ(*entry->find("Type")->string(), "individual");
    for (const char* surface : {"Desktop", "Idle"}) {
        SCOPED_TRACE(surface);
        const auto& choice = (*entry->find(surface)->find("Content")->find("Choices")->array())[0];
        EXPECT_EQ(*choice.find("Provider")->string(), "com.apple.wallpaper.choice.aerials");
        // The configuration is a property list serialised into a data value, so it is parsed and
        // compared by content, not by its bytes.
        EXPECT_EQ(foundation::readPropertyList(*choice.find("Configuration")->data()),
                  PropertyList(PropertyList::Dictionary{{"assetID", "AERIAL-1"}}));
    }
}

TEST_F(SystemSettingsStoreTest, RefusesBadInputAndLeavesAnUnreadableIndexAlone) {
    const auto garbage = foundation::Data::fromString("not a property list");
    writeIndex(garbage);
    EXPECT_THROW(SystemSettingsStore::chooseDefault(display), SystemSettingsStoreError);
    EXPECT_EQ(foundation::readFile(SystemSettingsStore::indexFile()), garbage);
    // This one parses, but its root is an array where the index needs a dictionary, so it has to
    // be refused as well.
    writeIndex(foundation::writePropertyList(PropertyList::Array{}, foundation::PropertyListFormat::Binary));
    EXPECT_THROW(SystemSettingsStore::chooseDefault(display), SystemSettingsStoreError);

    // With no index left, the last check can tell whether a refused call created one.
    std::filesystem::remove(SystemSettingsStore::indexFile());
    // In turn: empty, the hyphens missing, a last character `G` that is no hex digit, and a path
    // that climbs out of its folder.
    for (const char* bad : {"", "9F6C2C6E11114C3A9E0B5B1D2A3C4D5E", "9F6C2C6E-1111-4C3A-9E0B-5B1D2A3C4D5G",
                            "../../9F6C2C6E-1111-4C3A-9E0B-5B1D2A3C4D"}) {
        EXPECT_THROW(SystemSettingsStore::chooseDefault(bad), SystemSettingsStoreError) << bad;
    }
    // The display is valid here, so the refusal must come from the aerial's id: empty, a parent
    // folder, a path separator or a leading dot.
    for (const char* bad : {"", "..", "a/b", ".hidden"}) {
        EXPECT_THROW(SystemSettingsStore::chooseAerial(display, bad), SystemSettingsStoreError) << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(SystemSettingsStore::indexFile()));
}

TEST_F(SystemSettingsStoreTest, AFreshSystemGetsTheDefaultIndexOnceAndAnExistingOneIsKept) {
    ASSERT_TRUE(SystemSettingsStore::createIfMissing());
    const auto store = host::WallpaperStoreChoice::readStore(SystemSettingsStore::indexFile());
    for (auto surface : {host::WallpaperSurface::desktop, host::WallpaperSurface::idle}) {
        // `createIfMissing` is given no display, so the default must also come out for one it was
        // never told about.
        const auto choice = host::WallpaperStoreChoice::forDisplay(store, display, surface);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->provider, host::WallpaperStoreChoice::defaultProvider);
    }

    // A user's choice (or any index already there, even one that does not read) is never replaced.
    SystemSettingsStore::chooseAerial(display, "AERIAL-1");
    // The raw bytes are kept, so even rewriting the index with equal content in another form would
    // fail the comparison below.
    const auto chosen = foundation::readFile(SystemSettingsStore::indexFile());
    EXPECT_FALSE(SystemSettingsStore::createIfMissing());
    EXPECT_EQ(foundation::readFile(SystemSettingsStore::indexFile()), chosen);
    const auto garbage = foundation::Data::fromString("not a property list");
    writeIndex(garbage);
    EXPECT_FALSE(SystemSettingsStore::createIfMissing());
    EXPECT_EQ(foundation::readFile(SystemSettingsStore::indexFile()), garbage);
}

} // namespace
