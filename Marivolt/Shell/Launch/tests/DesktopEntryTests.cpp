// The desktop entry and the scheme handlers, in a temporary folder.
#include "Marivolt/Shell/Launch/DesktopEntry.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace marivolt {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(DesktopEntryTest, TheEntryNamesTheExecutableAndBothSchemesAndKeepsAUsersOwnFile) {
    platform::foundation::TemporaryDirectory folder{"desktop-entry"};
    const fs::path executable = "/opt/My Apps/Marivolt.app/Contents/MacOS/Marivolt";
    ASSERT_TRUE(DesktopEntry::install(folder.path(), executable));
    const auto text = read(folder.path() / DesktopEntry::fileName);
    EXPECT_NE(text.find("Exec=\"/opt/My Apps/Marivolt.app/Contents/MacOS/Marivolt\" %u\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/marivolt;x-scheme-handler/marivolt-debug;\n"),
              std::string::npos);
    EXPECT_NE(text.find("X-Marivolt-Application=com.pelwarn.Marivolt\n"), std::string::npos);
    // Ours is replaced when the executable moves; the user's own file never is.
    ASSERT_TRUE(DesktopEntry::install(folder.path(), "/elsewhere/Marivolt"));
    EXPECT_NE(read(folder.path() / DesktopEntry::fileName).find("Exec=/elsewhere/Marivolt %u"),
              std::string::npos);
    write(folder.path() / DesktopEntry::fileName, "[Desktop Entry]\nExec=my-own %u\n");
    EXPECT_FALSE(DesktopEntry::install(folder.path(), executable));
    EXPECT_EQ(read(folder.path() / DesktopEntry::fileName), "[Desktop Entry]\nExec=my-own %u\n");
}

TEST(DesktopEntryTest, SchemesAreClaimedOnlyWhereNoHandlerIsSet) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::vector<std::string> claimed;
        std::string after;
    };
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
        EXPECT_EQ(DesktopEntry::claimSchemes(folder.path()), std::vector<std::string>{})
            << c.name << ": again";
    }
}

} // namespace
} // namespace marivolt
