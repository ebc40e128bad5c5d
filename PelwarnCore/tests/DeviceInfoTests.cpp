// The device record: its coding, its description, the version text read from os-release files
// and the kernel release, the model, and the application-specific machine identifier.

#include "PelwarnCore/Services/DeviceInfo.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/HostInformation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <unordered_set>

using namespace pelwarn;
using platform::foundation::Json;
using platform::foundation::JsonError;
namespace fs = std::filesystem;

namespace {

// The host information sources are shared by the whole process, so each test gives them back.
// TearDown also runs after a failed assertion or a skip, and before the folder with the
// substituted files is deleted.
class PelwarnDeviceInfo : public ::testing::Test {
protected:
    void TearDown() override { platform::system::setHostInformationSources(std::nullopt); }
    platform::foundation::TemporaryDirectory folder;
};

TEST_F(PelwarnDeviceInfo, CodingEqualityAndDescription) {
    const DeviceInfo info{"UUID-1", "Linux Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)", "ThinkPad"};
    const Json json = info.toJSON();
    // Pins the exact text: the key order uuid, osVersion, model, no spaces, and the slash written
    // as \/.
    EXPECT_EQ(
        platform::foundation::writeJson(json),
        R"j({"uuid":"UUID-1","osVersion":"Linux Debian GNU\/Linux 12 (bookworm) (6.1.0-18-amd64)","model":"ThinkPad"})j");
    EXPECT_EQ(DeviceInfo::fromJSON(json), info);
    EXPECT_EQ(std::hash<DeviceInfo>{}(DeviceInfo::fromJSON(json)), std::hash<DeviceInfo>{}(info));
    // The second record differs from the first only in its model, so the model counts for
    // equality; the third is a duplicate. Three entries leave two.
    std::unordered_set<DeviceInfo> set{info, DeviceInfo{"UUID-1", info.osVersion, ""}, info};
    EXPECT_EQ(set.size(), 2u);

    // A missing key, a number for a string, a null and an array in place of the object: each is an
    // error, and no field falls back to a default.
    for (const char* broken : {R"({"uuid":"u","osVersion":"v"})", R"({"uuid":"u","osVersion":"v","model":7})",
                               R"({"uuid":null,"osVersion":"v","model":"m"})", R"(["u","v","m"])"}) {
        EXPECT_THROW(DeviceInfo::fromJSON(platform::foundation::parseJson(broken)), JsonError) << broken;
    }

    const std::string description = info.debugDescription();
    EXPECT_EQ(description, "DeviceInfo:\nUUID: UUID-1\nOS Version: " + info.osVersion + "\nModel: ThinkPad");
    // Four lines and no newline after the last.
    EXPECT_EQ(std::count(description.begin(), description.end(), '\n'), 3);
}

TEST_F(PelwarnDeviceInfo, VersionTextFromOsReleaseAndTheKernel) {
    struct Case {
        const char* what;
        const char* etc; // nullptr: no such file
        const char* usr;
        const char* expected;
    };
    // Values follow shell quoting. Adjacent quoted pieces join, so 'It''s' gives Its; inside
    // double quotes a backslash goes only before a quote, a backslash or a dollar sign, so \n
    // stays two characters. In "none at all" the first file exists without the key and the second
    // is not consulted: the first file present decides, not the first with a name.
    const Case cases[] = {
        {"quoted", "NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", nullptr,
         "Linux Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)"},
        {"unquoted", "# comment\nPRETTY_NAME=Arch\n", nullptr, "Linux Arch (6.1.0-18-amd64)"},
        {"single quoted", "PRETTY_NAME='It''s \"fine\"'\n", nullptr, "Linux Its \"fine\" (6.1.0-18-amd64)"},
        {"escaped", "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME \\n\"\n", nullptr,
         "Linux Say \"hi\" \\ $HOME \\n (6.1.0-18-amd64)"},
        {"unquoted escape", "PRETTY_NAME=Mint\\ 21\n", nullptr, "Linux Mint 21 (6.1.0-18-amd64)"},
        {"none at all", "NAME=Debian\n", "PRETTY_NAME=\"From usr\"\n", "Linux (6.1.0-18-amd64)"},
        {"empty", "PRETTY_NAME=\"\"\n", nullptr, "Linux (6.1.0-18-amd64)"},
        {"fallback file", nullptr, "PRETTY_NAME=\"From usr\"\n", "Linux From usr (6.1.0-18-amd64)"},
        {"no file", nullptr, nullptr, "Linux (6.1.0-18-amd64)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path etc = folder.path() / "etc-os-release", usr = folder.path() / "usr-os-release";
        // The cases share one folder. A file left by an earlier case would be read in a later one
        // that expects none.
        fs::remove(etc);
        fs::remove(usr);
        if (c.etc) {
            // The temporary stream is closed at the end of the statement, so the text is on disk
            // before init() reads it.
            std::ofstream(etc) << c.etc;
        }
        if (c.usr) {
            std::ofstream(usr) << c.usr;
        }
        platform::system::HostInformationSources sources;
        sources.osReleaseFiles = {etc, usr};
        sources.productNameFile = folder.path() / "no-product";
        // A fixed release keeps the expected texts independent of the machine running the test.
        sources.kernelRelease = "6.1.0-18-amd64";
        platform::system::setHostInformationSources(sources);
        auto info = DeviceInfo::init();
        // The version and model can be substituted, the machine id is not, and without one init()
        // gives no record at all.
        if (!info) {
            GTEST_SKIP() << "this machine has no machine id";
        }
        EXPECT_EQ(info->osVersion, c.expected);
        EXPECT_EQ(info->model, "") << "an unreadable product name is empty";
    }
}

TEST_F(PelwarnDeviceInfo, ModelFromTheFirmwaresProductName) {
    platform::system::HostInformationSources sources;
    sources.productNameFile = folder.path() / "product_name";
    std::ofstream(sources.productNameFile) << "20XW0055GE\n";
    platform::system::setHostInformationSources(sources);
    auto info = DeviceInfo::init();
    if (!info) {
        GTEST_SKIP() << "this machine has no machine id";
    }
    // The file ends in a newline, the model must not.
    EXPECT_EQ(info->model, "20XW0055GE");
    // The real kernel's release when none is set.
    EXPECT_NE(info->osVersion.find(" (" + platform::system::kernelRelease() + ")"), std::string::npos);
    // An empty release would let the search above succeed on a bare " ()".
    EXPECT_FALSE(platform::system::kernelRelease().empty());
}

std::string machineID() {
    std::ifstream in("/etc/machine-id");
    // Extraction stops at white space, so the newline is left out. A missing file gives an empty
    // string, the same as an empty one.
    std::string id;
    in >> id;
    return id;
}

TEST_F(PelwarnDeviceInfo, IdentifierIsStableAcrossProcessesAndIsNotTheMachineID) {
    auto info = DeviceInfo::init();
    if (machineID().empty()) {
        EXPECT_FALSE(info) << "without a machine id there is no identifier";
        GTEST_SKIP() << "this machine has no /etc/machine-id";
    }
    ASSERT_TRUE(info);
    // Checked with ASSERT because the parsed value is dereferenced further down.
    ASSERT_TRUE(platform::foundation::UUID::fromString(info->uuid)) << info->uuid;
    EXPECT_EQ(DeviceInfo::init()->uuid, info->uuid);

    // A second process computes its own record, so a value merely cached in this one would not
    // pass.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(MARIVOLT_TEST_HELPER_DIR "/device-info", "r"),
                                               ::pclose);
    ASSERT_TRUE(pipe);
    char line[4096] = {};
    // If the helper is missing, popen still succeeds because the shell starts, and it is this read
    // that fails. The helper has to print its JSON on one line.
    ASSERT_TRUE(std::fgets(line, sizeof line, pipe.get()));
    const auto other = DeviceInfo::fromJSON(platform::foundation::parseJson(line));
    EXPECT_EQ(other.uuid, info->uuid);

    // The machine id itself never leaves: the identifier is keyed for this application.
    std::string plain = platform::foundation::UUID::fromString(info->uuid)->lowercaseString();
    // The machine id file holds 32 lower-case digits without dashes. The UUID is brought to the
    // same form first, or the two would differ by spelling alone.
    plain.erase(std::remove(plain.begin(), plain.end(), '-'), plain.end());
    EXPECT_NE(plain, machineID());
    // Same machine, another application id: the result must change with it.
    auto otherApplication = platform::system::appSpecificMachineID(
        *platform::foundation::UUID::fromString("11111111-2222-4333-8444-555555555555"));
    ASSERT_TRUE(otherApplication);
    EXPECT_NE(otherApplication->uuidString(), info->uuid);
}

} // namespace
