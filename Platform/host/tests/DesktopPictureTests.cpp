/*
 * Checks how a desktop picture is set per display and remembered in a JSON record, with a
 * simulated host and with one that runs an outside tool. The fixture gives each test a temporary
 * folder, a record path in it and small files to use as pictures. The tests set a picture, then
 * ask the same host, or a second one over the same record, which picture a display has. The last
 * test covers how the tool's command is read from an environment variable.
 */
#include "Platform/host/DesktopPicture.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace platform::host;
namespace fs = std::filesystem;

namespace {

struct DesktopPictureTest : ::testing::Test {
    platform::foundation::TemporaryDirectory temp{"desktop-picture"};
    // Neither the record nor its folders exist at first, so the first picture set has to create
    // them. The path is built from `temp`, which must therefore be declared before it.
    fs::path record = temp / "Library/Preferences/pictures.json";

    // The content is not an image; these tests need a file that exists, not one that can be
    // decoded.
    fs::path picture(const std::string& name) {
        auto file = temp / name;
        std::ofstream(file) << "png";
        return file;
    }
    std::string read(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace

TEST_F(DesktopPictureTest, SimulatedHostRecordsEachDisplaysPictureAndRefusesMissingFiles) {
    SimulatedDesktopPicture host(record);
    EXPECT_EQ(host.desktopImage("A"), std::nullopt);

    host.setDesktopImage(picture("one.png"), "A");
    host.setDesktopImage(picture("two.png"), "B");
    // The second picture for "A" replaces the first, so the record ends with two displays, not
    // three entries.
    host.setDesktopImage(picture("three.png"), "A");

    // A second host over the same record (another process) sees the same pictures.
    SimulatedDesktopPicture other(record);
    EXPECT_EQ(other.desktopImage("A"), temp / "three.png");
    EXPECT_EQ(other.desktopImage("B"), temp / "two.png");
    EXPECT_EQ(other.desktopImages().size(), 2u);

    // A missing file and a relative path are both refused, and the refusal leaves the display's
    // earlier picture in place.
    EXPECT_THROW(host.setDesktopImage(temp / "missing.png", "A"), DesktopPictureError);
    EXPECT_THROW(host.setDesktopImage("relative.png", "A"), DesktopPictureError);
    EXPECT_EQ(host.desktopImage("A"), temp / "three.png");
}

TEST_F(DesktopPictureTest, UnreadableRecordReadsAsNoPictures) {
    fs::create_directories(record.parent_path());
    std::ofstream(record) << "{ not json";
    SimulatedDesktopPicture host(record);
    EXPECT_TRUE(host.desktopImages().empty());
    // A broken record does not block later use: setting a picture writes a readable one over it.
    host.setDesktopImage(picture("one.png"), "A");
    EXPECT_EQ(host.desktopImage("A"), temp / "one.png");
}

TEST_F(DesktopPictureTest, ToolGetsThePathAndDisplayAsSeparateArgumentsWithoutAShell) {
    auto out = temp / "args.txt";
    // The script sees the appended arguments as $0 and $1: a path with a space and shell
    // characters arrives whole and unexpanded.
    ToolDesktopPicture host({"/bin/sh", "-c", "printf '%s\\n' \"$0\" \"$1\" > '" + out.string() + "'"},
                            record);
    // A shell would split this name at its spaces and run "$(pic)" as a command if the path were
    // pasted into the command text.
    auto file = picture("my $(pic) one.png");
    host.setDesktopImage(file, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(read(out), file.string() + "\nE621E1F8-C36C-495A-93FC-0C247A3E6E5F\n");
    EXPECT_EQ(host.desktopImage("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), file);
}

TEST_F(DesktopPictureTest, FailingOrMissingToolIsReported) {
    // One tool runs and exits with a failure, the other cannot be started; both surface as the
    // same error type.
    ToolDesktopPicture failing({"/bin/false"}, record);
    EXPECT_THROW(failing.setDesktopImage(picture("a.png"), "A"), DesktopPictureError);
    ToolDesktopPicture missing({(temp / "no-such-tool").string()}, record);
    EXPECT_THROW(missing.setDesktopImage(picture("b.png"), "A"), DesktopPictureError);
}

TEST(DesktopPictureCommand, ReadsAnArgumentVectorOrOneExecutable) {
    struct Case {
        const char* value;
        std::optional<std::vector<std::string>> expected;
    };
    // A value that starts with "[" is read as a JSON array of strings and gives no command when it
    // is empty, holds a number or does not parse. Other non-empty text is one executable without
    // arguments.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"/usr/bin/set-picture", std::vector<std::string>{"/usr/bin/set-picture"}},
        {R"(["/usr/bin/tool", "--picture"])", std::vector<std::string>{"/usr/bin/tool", "--picture"}},
        {R"([])", std::nullopt},
        {R"(["/usr/bin/tool", 3])", std::nullopt},
        {R"([broken)", std::nullopt},
    };
    // The variable belongs to the whole process, so each case sets or clears it first, and it is
    // cleared after the loop for the tests that follow.
    for (const auto& c : cases) {
        if (c.value) {
            ::setenv("MARIVOLT_DESKTOP_PICTURE_TOOL", c.value, 1);
        } else {
            ::unsetenv("MARIVOLT_DESKTOP_PICTURE_TOOL");
        }
        EXPECT_EQ(ToolDesktopPicture::commandFromEnvironment(), c.expected) << (c.value ? c.value : "unset");
    }
    ::unsetenv("MARIVOLT_DESKTOP_PICTURE_TOOL");
}
