/*
 * Checks two separate things: the three-part label built from a list of driven slots and the known
 * displays, and the store that copies, finds and deletes still images. The label test is a table
 * of slots and displays compared as plain values. The store test works on real files in a
 * temporary folder and depends on its order: import, look up, read back, then remove.
 */
#include "Marivolt/PlayerManager/StillImages.hpp"
#include "Marivolt/PlayerManager/SurfaceName.hpp"
#include "Marivolt/tests/PlayerManagerFixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace marivolt;
using marivolt::testing::displayID;

namespace {

const std::vector<SurfaceName::Display> three = {
    {displayID(1), "Studio"}, {displayID(2), "Side"}, {displayID(3), "Third"}};

SlotKey desk(int n) {
    return {displayID(n), SlotRole::desktop};
}
SlotKey lock(int n) {
    return {displayID(n), SlotRole::lockScreen};
}

} // namespace

TEST(SurfaceName, NamesTheSlotsASurfaceDrives) {
    struct Case {
        const char* what;
        std::vector<SlotKey> slots;
        std::vector<SurfaceName::Display> displays;
        SurfaceName expected;
    };
    const std::vector<SurfaceName::Display> one = {three[0]};
    const std::vector<SurfaceName::Display> two = {three[0], three[1]};
    // Names are spelled out when the slots cover part of the displays and dropped when they cover
    // them all. Desktop 1 of three gives "Studio Desktop", desktops 1 to 3 give just "Desktops".
    // The second string is the tightest: two displays become the first name plus a count, "Studio
    // +1".
    const std::vector<Case> cases = {
        {"nothing driven", {}, three, {"Desktop", "Desktop", ""}},
        {"one display, both roles",
         {desk(1), lock(1)},
         one,
         {"Desktop and Lock Screen", "Desktop and Lock Screen", "Desktop and Lock Screen"}},
        {"one desktop of three", {desk(1)}, three, {"Studio Desktop", "Studio", "Desktop on Studio"}},
        {"two Lock Screens of three",
         {lock(1), lock(2)},
         three,
         {"Studio + Side Lock Screens", "Studio +1", "Lock Screen, screen saver and login on Studio + Side"}},
        {"all desktops of three",
         {desk(1), desk(2), desk(3)},
         three,
         {"Desktops", "Desktops", "Desktop on all 3 displays"}},
        {"everything on two",
         {desk(1), desk(2), lock(1), lock(2)},
         two,
         {"All displays", "All displays", "Desktop and Lock Screen on both displays"}},
        {"a desktop followed by another Lock Screen",
         {desk(1), lock(2)},
         three,
         {"Studio + Side", "Studio +1", "Desktop on Studio \u00B7 Lock Screen on Side"}},
        {"everything on three",
         {desk(1), desk(2), desk(3), lock(1), lock(2), lock(3)},
         three,
         {"All displays", "All displays", "Desktop and Lock Screen on all 3 displays"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SurfaceName(c.slots, c.displays), c.expected) << c.what;
    EXPECT_EQ(SurfaceName::displayList({"A", "B", "C"}), "3 displays");
    // An empty list gives no value, not "0 displays".
    EXPECT_FALSE(SurfaceName::displayList({}));
}

TEST(StillImages, ImportNamesTheSlotAndKeepsTheSource) {
    platform::foundation::TemporaryDirectory folder;
    // Declared after the folder, so the override is undone before the folder is deleted.
    platform::foundation::Paths::ScopedOverride paths(folder.path() / "root");
    const auto source = folder.path() / "Beach.HEIC";
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // import reads them.
    std::ofstream(source) << "bytes";
    const auto name = StillImages::importImage(source, lock(1));
    const std::string prefix = displayID(1).uuidString() + "-lockScreen-";
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    EXPECT_TRUE(name.ends_with(".heic"));
    // A UUID in text form has 36 characters, so this cuts out the part between the prefix and the
    // extension.
    EXPECT_TRUE(platform::foundation::UUID::fromString(name.substr(prefix.size(), 36)));
    EXPECT_TRUE(std::filesystem::exists(source));
    const auto file = *StillImages::url(name);
    EXPECT_EQ(file.parent_path().filename(), "StillImages");
    EXPECT_EQ(file.parent_path().parent_path().filename(), "Application Support");
    std::ifstream in(file);
    std::string copied;
    in >> copied;
    EXPECT_EQ(copied, "bytes");
    EXPECT_NE(StillImages::importImage(source, lock(1)), name);

    for (const std::string bad : {"", ".", "..", "a/b", "/etc/passwd", "../x"}) {
        EXPECT_FALSE(StillImages::url(bad)) << bad;
        StillImages::remove(bad); // nothing happens, nothing is reported
    }
    // A well-formed name gets a path even when no such file exists; a caller must check for the
    // file itself.
    EXPECT_TRUE(StillImages::url("never-stored.png"));
    StillImages::remove("never-stored.png");
    StillImages::remove(name);
    EXPECT_FALSE(std::filesystem::exists(file));
}
