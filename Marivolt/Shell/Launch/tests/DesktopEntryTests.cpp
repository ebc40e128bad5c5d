// The desktop entry and the scheme handlers, in a temporary folder.
#include "Marivolt/Shell/Launch/DesktopEntry.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace marivolt {
namespace {

namespace fs = std::filesystem;

// The whole file as text. A file that is missing or cannot be opened gives an empty string, so a
// check that something is absent should stand beside one that proves the file was read.
std::string read(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces the file's content and makes its folders first. The stream is a temporary, so the text
// is flushed and the file closed before the function returns.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Installs three times over the same file: fresh, over an entry of ours for another executable,
// and over one the user wrote. Just the last must be refused.
TEST(DesktopEntryTest, TheEntryNamesTheExecutableAndBothSchemesAndKeepsAUsersOwnFile) {
    platform::foundation::TemporaryDirectory folder{"desktop-entry"};
    const fs::path executable = "/opt/My Apps/Marivolt.app/Contents/MacOS/Marivolt";
    ASSERT_TRUE(DesktopEntry::install(folder.path(), executable));
    const auto text = read(folder.path() / DesktopEntry::fileName);
    // The path has a space, so Exec needs it in quotes; the later path without spaces is written
    // bare. The %u stays outside the quotes, as it stands for the link the desktop passes in.
    EXPECT_NE(text.find("Exec=\"/opt/My Apps/Marivolt.app/Contents/MacOS/Marivolt\" %u\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/marivolt;x-scheme-handler/marivolt-debug;\n"),
              std::string::npos);
    EXPECT_NE(text.find("X-Marivolt-Application=com.pelwarn.Marivolt\n"), std::string::npos);
    // The bundle's icon, by its path (spaces stay as they are in a string value).
    EXPECT_NE(text.find("\nIcon=/opt/My Apps/Marivolt.app/Contents/Resources/AppIcon.png\n"), std::string::npos)
        << text;
    // Ours is replaced when the executable moves; the user's own file never is. Outside a bundle
    // there is no icon to name.
    ASSERT_TRUE(DesktopEntry::install(folder.path(), "/elsewhere/Marivolt"));
    EXPECT_NE(read(folder.path() / DesktopEntry::fileName).find("Exec=/elsewhere/Marivolt %u"),
              std::string::npos);
    EXPECT_EQ(read(folder.path() / DesktopEntry::fileName).find("Icon="), std::string::npos);
    // Entries in this format are single lines, so a path with a line break cannot be written as a
    // value and no icon is named.
    EXPECT_EQ(DesktopEntry::iconPath("/a\nb/Marivolt.app/Contents/MacOS/Marivolt"), std::nullopt);
    // This file lacks the X-Marivolt-Application line checked above, so it counts as the user's
    // own and has to come through the install unchanged.
    write(folder.path() / DesktopEntry::fileName, "[Desktop Entry]\nExec=my-own %u\n");
    EXPECT_FALSE(DesktopEntry::install(folder.path(), executable));
    EXPECT_EQ(read(folder.path() / DesktopEntry::fileName), "[Desktop Entry]\nExec=my-own %u\n");
}

// Each case gives the file before, the schemes that should be claimed and the exact file after, so
// stray blank lines or reordered groups fail as well.
TEST(DesktopEntryTest, SchemesAreClaimedOnlyWhereNoHandlerIsSet) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::vector<std::string> claimed;
        std::string after;
    };
    // The cases cover a missing file, one scheme taken, both taken, and no group of defaults. With
    // one taken, the new line goes at the end of its group, ahead of the blank line and the next
    // group. In the last case the scheme under Added Associations does not count as a default
    // handler, so both are claimed in a new group at the end.
    const std::vector<Case> cases{
        {"no file",
         std::nullopt,
         {"marivolt", "marivolt-debug"},
         "[Default Applications]\nx-scheme-handler/marivolt=com.pelwarn.Marivolt.desktop\n"
         "x-scheme-handler/marivolt-debug=com.pelwarn.Marivolt.desktop\n"},
        {"one set by the user",
         std::string("[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                     "x-scheme-handler/marivolt=other.desktop;\n\n[Removed Associations]\n"),
         {"marivolt-debug"},
         "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/marivolt=other.desktop;\n"
         "x-scheme-handler/marivolt-debug=com.pelwarn.Marivolt.desktop\n\n[Removed Associations]\n"},
        {"both set",
         std::string("[Default Applications]\nx-scheme-handler/marivolt=a.desktop\n"
                     "x-scheme-handler/marivolt-debug=b.desktop\n"),
         {},
         "[Default "
         "Applications]\nx-scheme-handler/marivolt=a.desktop\nx-scheme-handler/marivolt-debug=b.desktop\n"},
        {"other groups only",
         std::string("[Added Associations]\nx-scheme-handler/marivolt=a.desktop;\n"),
         {"marivolt", "marivolt-debug"},
         "[Added Associations]\nx-scheme-handler/marivolt=a.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/marivolt=com.pelwarn.Marivolt.desktop\n"
         "x-scheme-handler/marivolt-debug=com.pelwarn.Marivolt.desktop\n"},
    };
    for (const auto& c : cases) {
        platform::foundation::TemporaryDirectory folder{"mimeapps"};
        if (c.before)
            write(folder.path() / "mimeapps.list", *c.before);
        EXPECT_EQ(DesktopEntry::claimSchemes(folder.path()), c.claimed) << c.name;
        EXPECT_EQ(read(folder.path() / "mimeapps.list"), c.after) << c.name;
        // A second run finds both schemes handled, by us or by another application, and claims
        // nothing.
        EXPECT_EQ(DesktopEntry::claimSchemes(folder.path()), std::vector<std::string>{})
            << c.name << ": again";
    }
}

// Replacing a file by renaming a new one over it would turn a link into a plain file. The test
// checks that edits reach the file at the end of the chain, and that each link on the way stays a
// link.
TEST(DesktopEntryTest, LinkedFilesAreEditedWhereTheyLiveAndTheLinksStay) {
    platform::foundation::TemporaryDirectory folder{"mimeapps-link"};
    const auto config = folder.path() / "config";
    const auto dotfiles = folder.path() / "dotfiles";
    // A dotfiles checkout: a relative link to a link to the file.
    write(dotfiles / "mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n");
    // Narrower than what a new file usually gets, so a rewrite that forgets to carry the
    // permissions over shows up below.
    fs::permissions(dotfiles / "mimeapps.list", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("mimeapps.list", dotfiles / "current");
    fs::create_directories(config);
    // A relative link is resolved from the folder that holds it, not from the working directory;
    // this one leads from config to dotfiles/current and on to the file beside it.
    fs::create_symlink("../dotfiles/current", config / "mimeapps.list");

    EXPECT_EQ(DesktopEntry::claimSchemes(config), (std::vector<std::string>{"marivolt", "marivolt-debug"}));
    EXPECT_TRUE(fs::is_symlink(config / "mimeapps.list"));
    // Compares the link's stored text, which would differ if the link had been made anew with an
    // absolute path.
    EXPECT_EQ(fs::read_symlink(config / "mimeapps.list"), "../dotfiles/current");
    EXPECT_TRUE(fs::is_symlink(dotfiles / "current"));
    EXPECT_EQ(read(dotfiles / "mimeapps.list"),
              "[Default Applications]\ntext/plain=editor.desktop\n"
              "x-scheme-handler/marivolt=com.pelwarn.Marivolt.desktop\n"
              "x-scheme-handler/marivolt-debug=com.pelwarn.Marivolt.desktop\n");
    EXPECT_EQ(fs::status(dotfiles / "mimeapps.list").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write)
        << "the file keeps its permissions";

    // A link to an entry of ours is brought up to date in its target; a dangling link gets its
    // target made.
    const auto apps = folder.path() / "applications";
    // Makes an entry of ours in the dotfiles folder first, so that the install through the link
    // finds something it may replace.
    ASSERT_TRUE(DesktopEntry::install(dotfiles, "/old/Marivolt"));
    fs::create_directories(apps);
    fs::create_symlink(dotfiles / DesktopEntry::fileName, apps / DesktopEntry::fileName);
    ASSERT_TRUE(DesktopEntry::install(apps, "/new/Marivolt"));
    EXPECT_TRUE(fs::is_symlink(apps / DesktopEntry::fileName));
    EXPECT_NE(read(dotfiles / DesktopEntry::fileName).find("Exec=/new/Marivolt %u"), std::string::npos);
    const auto elsewhere = folder.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The target does not exist yet; claiming has to create it there and leave the link in place.
    fs::create_symlink(dotfiles / "not-yet.list", elsewhere / "mimeapps.list");
    EXPECT_EQ(DesktopEntry::claimSchemes(elsewhere).size(), 2u);
    EXPECT_TRUE(fs::is_symlink(elsewhere / "mimeapps.list"));
    EXPECT_NE(read(dotfiles / "not-yet.list").find("x-scheme-handler/marivolt="), std::string::npos);
}

// A file that exists but cannot be read must not be taken for an empty one, since writing it anew
// would lose the user's settings. Both the handler list and the desktop entry are tried in each
// state.
TEST(DesktopEntryTest, AFileThatCannotBeReadIsLeftAsItIs) {
    struct Case {
        const char* name;
        // Puts the obstacle at the given path; the same function is used for the handler list and
        // for the entry.
        std::function<bool(const fs::path&)> make; // false: this case cannot be made here
    };
    const std::vector<Case> cases{
        {"no read permission",
         [](const fs::path& path) {
             write(path, "[Default Applications]\ntext/plain=editor.desktop\n");
             fs::permissions(path, fs::perms::none);
             // Some users, root among them, can open the file despite its permissions; the case
             // then proves nothing and is skipped.
             return !std::ifstream(path).is_open(); // root reads it anyway
         }},
        {"a folder in its place",
         [](const fs::path& path) {
             fs::create_directories(path / "inside");
             return true;
         }},
        {"a link to a folder",
         [](const fs::path& path) {
             fs::create_directories(path.parent_path() / "target");
             fs::create_symlink("target", path);
             return true;
         }},
    };
    for (const auto& c : cases) {
        platform::foundation::TemporaryDirectory folder{"mimeapps-unreadable"};
        const auto path = folder.path() / "mimeapps.list";
        if (!c.make(path))
            continue;
        // `symlink_status` looks at the link itself, so a link replaced by a file or folder would
        // be noticed.
        const auto before = fs::symlink_status(path).type();
        EXPECT_EQ(DesktopEntry::claimSchemes(folder.path()), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(fs::symlink_status(path).type(), before) << c.name;
        // Gives the owner access again, without which the content could not be read for the
        // comparison below.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
        // The file case compares the text. The others check that the folder is still there, either
        // empty, as the linked target is, or with its inner folder.
        if (fs::is_regular_file(path))
            EXPECT_EQ(read(path), "[Default Applications]\ntext/plain=editor.desktop\n") << c.name;
        else
            EXPECT_TRUE(fs::is_empty(path) || fs::exists(path / "inside")) << c.name;

        // The desktop entry in the same state is kept too.
        const auto entry = folder.path() / DesktopEntry::fileName;
        // Made after the first half is checked, so the entry's obstacle plays no part in the
        // claims above. For the linked folder the target exists already, which
        // `create_directories` accepts.
        if (c.make(entry)) {
            EXPECT_FALSE(DesktopEntry::install(folder.path(), "/opt/Marivolt")) << c.name;
            // Both paths were set up by the same function, so equal types mean that the refused
            // install left the entry's kind alone.
            EXPECT_EQ(fs::symlink_status(entry).type(), fs::symlink_status(path).type()) << c.name;
        }
    }
}

} // namespace
} // namespace marivolt
