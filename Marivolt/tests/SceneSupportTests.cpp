/*
 * Checks which scene kinds an application bundle supports, judged by the service bundles found
 * inside it. The tests write small service bundles, each an Info.plist and optionally a file that
 * starts like an ELF image, and then ask Availability::find for the kinds, the runtimes and their
 * ABI numbers. A service counts only if its executable could run on this machine, and the system
 * version is consulted as well. The last test uses a helper program, because the process-wide
 * answer is fixed once given and cannot be tried twice in one process.
 */
#include "Marivolt/SceneSupport/ExecutableMachine.hpp"
#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace marivolt;
using platform::foundation::PropertyList;
using platform::system::OperatingSystemVersion;
namespace fs = std::filesystem;
using Kinds = std::set<std::string, std::less<>>;

namespace {

// Picks a machine the host is not: AArch64 on an x86-64 host, and x86-64 on any other. The result
// differs from the host in each case, so the foreign machine case works on both architectures.
std::uint16_t foreignMachine() {
    return hostElfMachine() == elfMachineX86_64 ? elfMachineAArch64 : elfMachineX86_64;
}

// The first 64 bytes of a little-endian 64-bit ELF image of `machine`.
std::string elfHeader(std::uint16_t machine, std::uint16_t type = 3) {
    // The buffer starts as zeros, so the fields not set below read as 0.
    std::string header(64, '\0');
    header[0] = 0x7f;
    header[1] = 'E';
    header[2] = 'L';
    header[3] = 'F';
    header[4] = 2; // 64-bit
    header[5] = 1; // little-endian
    header[6] = 1; // version
    // Two-byte fields are written low byte first, to match the little-endian mark above. The
    // default type 3 is a shared object, the form of position-independent executables, and gives
    // the bytes 3 and 0; type 2 is an executable with fixed addresses.
    header[16] = static_cast<char>(type & 0xff);
    header[17] = static_cast<char>(type >> 8);
    // The machine takes up bytes 18 and 19. The truncated header case keeps 19 bytes, 0 to 18, and
    // so cuts this field in half.
    header[18] = static_cast<char>(machine & 0xff);
    header[19] = static_cast<char>(machine >> 8);
    return header;
}

// The two optionals describe absence, not emptiness: without executable bytes no file is written,
// though the Info.plist still names one, and without scene kinds the key is left out of the
// Info.plist.
struct ServiceSpec {
    std::string name;
    std::optional<std::string> executable;  // its bytes; nothing: no executable file
    std::optional<PropertyList> sceneKinds; // the "MarivoltSceneKinds" value, when listed
    fs::perms mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
};

// A service that is accepted as it stands, with an image for the host and no list of kinds. The
// cases start from it and spoil or add one property at a time.
ServiceSpec service(std::string name) {
    return {std::move(name), elfHeader(hostElfMachine()), std::nullopt};
}

// Lays out Contents/XPCServices/<name>.xpc/Contents below the bundle, with the Info.plist there
// and the executable in MacOS under the same name.
void writeService(const fs::path& bundle, const ServiceSpec& spec) {
    const fs::path root = bundle / "Contents" / "XPCServices" / (spec.name + ".xpc") / "Contents";
    fs::create_directories(root / "MacOS");
    PropertyList::Dictionary info;
    info["CFBundleIdentifier"] = "com.pelwarn." + spec.name;
    info["CFBundleExecutable"] = spec.name;
    if (spec.sceneKinds) {
        info[std::string(SceneSupport::sceneKindsInfoKey)] = *spec.sceneKinds;
    }
    platform::foundation::writeFileAtomically(
        root / "Info.plist",
        platform::foundation::writePropertyList(info, platform::foundation::PropertyListFormat::XML));
    if (spec.executable) {
        // The stream is a temporary and is closed at the end of this statement, before the
        // permissions change. Binary mode keeps the header bytes as given.
        std::ofstream(root / "MacOS" / spec.name, std::ios::binary) << *spec.executable;
        fs::permissions(root / "MacOS" / spec.name, spec.mode);
    }
}

PropertyList kindList(std::initializer_list<const char*> kinds) {
    PropertyList::Array list;
    for (const char* kind : kinds) {
        list.emplace_back(kind);
    }
    return list;
}

// The order of the members matters: app is built from temporary, and agent from app. Pinning the
// system version to 26.0.0 makes the results independent of the machine that runs the tests.
class SceneSupportTest : public ::testing::Test {
protected:
    platform::foundation::TemporaryDirectory temporary;
    fs::path app = temporary / "Marivolt.app";
    fs::path agent = app / "Contents" / "Resources" / "MarivoltWallpaper.app";
    OperatingSystemVersion::ScopedOverride system{{26, 0, 0}};

    void SetUp() override { fs::create_directories(app / "Contents" / "Resources"); }
    // Searches the bundles again on each call, so a test can change the files and see a new
    // answer.
    SceneSupport::Availability find() const {
        return SceneSupport::Availability::find(SceneSupport::candidateBundles(app));
    }
};

// A service without a list offers its built-in kinds, as MarivoltMetal gives shader and wescene. A
// list narrows them but cannot add to them, so fescene stays out even when listed. The kinds of
// several bundles are joined, which is why the agent's service brings wescene back although the
// app's own lists only shader.
TEST_F(SceneSupportTest, KindsFollowTheServicesPresent) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, ServiceSpec>>
            services; // bundle ("app", "agent", other) -> service
        Kinds expected;
    };
    auto withExecutable = [](std::string name, std::optional<std::string> bytes) {
        ServiceSpec spec = service(std::move(name));
        spec.executable = std::move(bytes);
        return spec;
    };
    ServiceSpec notExecutable = service("MarivoltMetal");
    // Leaves the bytes valid and takes away the execute permission, so the file mode is the sole
    // reason for refusal.
    notExecutable.mode = fs::perms::owner_read | fs::perms::owner_write;
    ServiceSpec shaderOnly = service("MarivoltMetal");
    shaderOnly.sceneKinds = kindList({"shader"});
    ServiceSpec listsFescene = service("MarivoltMetal");
    listsFescene.sceneKinds = kindList({"shader", "fescene", "wescene"});
    // A string where an array belongs. It counts as a list without entries, not as a missing list,
    // which would give the built-in kinds.
    ServiceSpec malformedList = service("MarivoltMetal");
    malformedList.sceneKinds = PropertyList("shader");
    ServiceSpec fixedAddress = withExecutable("MarivoltMetal", elfHeader(hostElfMachine(), 2));

    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"every runtime",
         {{"app", service("MarivoltEngine")},
          {"app", service("MarivoltRive")},
          {"app", service("MarivoltMetal")}},
         {"rive", "shader", "threejs", "wescene"}},
        {"metal alone: fescene never", {{"app", service("MarivoltMetal")}}, {"shader", "wescene"}},
        {"metal listing fescene: still never", {{"app", listsFescene}}, {"shader", "wescene"}},
        {"the shader runtime's own list", {{"app", shaderOnly}}, {"shader"}},
        {"a list that is no array lists nothing", {{"app", malformedList}}, {}},
        {"metal missing removes shader and wescene", {{"app", service("MarivoltEngine")}}, {"threejs"}},
        {"no executable", {{"app", withExecutable("MarivoltMetal", std::nullopt)}}, {}},
        {"a foreign machine", {{"app", withExecutable("MarivoltMetal", elfHeader(foreignMachine()))}}, {}},
        {"not an ELF file", {{"app", withExecutable("MarivoltMetal", "#!/bin/sh\nexit 0\n")}}, {}},
        {"a truncated header",
         {{"app", withExecutable("MarivoltMetal", elfHeader(hostElfMachine()).substr(0, 19))}},
         {}},
        {"not executable", {{"app", notExecutable}}, {}},
        {"an ET_EXEC image", {{"app", fixedAddress}}, {"shader", "wescene"}},
        {"the agent bundle in the resources", {{"agent", service("MarivoltRive")}}, {"rive"}},
        {"another application in the resources", {{"Other.app", service("MarivoltRive")}}, {}},
        {"one bundle's list does not hide another's service",
         {{"app", shaderOnly}, {"agent", service("MarivoltMetal")}},
         {"shader", "wescene"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the services of the previous case; otherwise their kinds would be joined to this
        // one's.
        fs::remove_all(app);
        fs::create_directories(app / "Contents" / "Resources");
        for (const auto& [where, spec] : c.services) {
            // A name other than "app" and "agent" becomes a bundle in the resources directory.
            // There "Other.app" holds a valid service that must not be found.
            const fs::path bundle = where == "app"     ? app
                                    : where == "agent" ? agent
                                                       : app / "Contents" / "Resources" / where;
            writeService(bundle, spec);
        }
        EXPECT_EQ(find().kinds(), c.expected);
    }
}

TEST_F(SceneSupportTest, RuntimeABIsAndTheSystemVersionDecideSupport) {
    writeService(app, service("MarivoltEngine"));
    writeService(app, service("MarivoltMetal"));
    const auto availability = find();

    // There is no rive entry, as no MarivoltRive service was written. Shader has ABI 1 alone,
    // while threejs and wescene have 1 and 2.
    const std::map<std::string, std::set<std::int64_t>, std::less<>> abis{
        {"shader", {1}}, {"threejs", {1, 2}}, {"wescene", {1, 2}}};
    EXPECT_EQ(availability.runtimeABIs(), abis);

    struct Case {
        const char* kind;
        std::int64_t abi;
        bool supported;
    };
    // The rows test both sides of the ABI limits, then kinds that have no runtime here at all.
    for (const auto& c : {Case{"shader", 1, true}, Case{"shader", 2, false}, Case{"wescene", 2, true},
                          Case{"threejs", 2, true}, Case{"threejs", 3, false}, Case{"rive", 1, false},
                          Case{"fescene", 1, false}, Case{"video", 1, false}}) {
        EXPECT_EQ(availability.supports(c.kind, c.abi), c.supported) << c.kind << " " << c.abi;
    }
    // Stops the test when there is no runtime, since the following lines dereference the result.
    ASSERT_TRUE(availability.runtime(MarivoltType::wescene()));
    EXPECT_EQ(availability.runtime(MarivoltType::wescene())->service, "com.pelwarn.MarivoltMetal");
    EXPECT_TRUE(availability.runtime(MarivoltType::wescene())->sharesDisplays);
    EXPECT_EQ(availability.runtime(MarivoltType::threejs())->name, "MarivoltEngine");
    EXPECT_FALSE(availability.runtime(MarivoltType::video()));
    EXPECT_FALSE(availability.runtime(MarivoltType::rive()));
    EXPECT_FALSE(availability.runtime(MarivoltType::unsupported("fescene")));

    // The availability object was found under 26.0.0 and is not searched again, yet it refuses
    // these kinds now. The version is thus looked up when a question is asked, not stored by find.
    // 25.9.9 lies just below the pinned 26.0.0.
    for (const auto& version : {OperatingSystemVersion{25, 9, 9}, OperatingSystemVersion{15, 0, 0}}) {
        OperatingSystemVersion::ScopedOverride older(version);
        SCOPED_TRACE(version.toString());
        for (const auto& type : {MarivoltType::threejs(), MarivoltType::shader(), MarivoltType::wescene()}) {
            EXPECT_FALSE(availability.isAvailable(type)) << type.rawValue();
            EXPECT_FALSE(availability.runtime(type)) << type.rawValue();
            EXPECT_FALSE(availability.supports(type.rawValue(), 1)) << type.rawValue();
        }
    }
    // The older overrides ended with their loop scope. A later version is accepted too, so the
    // pinned one is not required exactly.
    OperatingSystemVersion::ScopedOverride later({27, 1, 0});
    EXPECT_TRUE(availability.isAvailable(MarivoltType::shader()));
}

TEST_F(SceneSupportTest, TheAvailableKindsStayAsFirstFoundForTheProcess) {
    const fs::path helper = fs::path(MARIVOLT_TEST_HELPER_DIR) / "scene_support_once";
    const fs::path staged = temporary / "staged";
    // The service starts outside the application bundle, so the first run finds no kinds there.
    writeService(staged, service("MarivoltMetal"));
    const fs::path stagedService = staged / "Contents" / "XPCServices" / "MarivoltMetal.xpc";
    const fs::path placedService = app / "Contents" / "XPCServices" / "MarivoltMetal.xpc";

    struct Case {
        const char* name;
        fs::path from, to;
        std::string expected;
    };
    // Added after the first answer, then taken away after the first answer.
    for (const auto& c :
         {Case{"added", stagedService, placedService, "\n\n"},
          Case{"removed", placedService, stagedService, "shader,wescene\nshader,wescene\n"}}) {
        SCOPED_TRACE(c.name);
        platform::foundation::Process::Configuration run;
        run.executable = helper;
        // The helper gets the application to examine and the two ends of the move. Each case runs
        // it as a new process, so no earlier answer is carried over.
        run.arguments = {app.string(), c.from.string(), c.to.string()};
        auto result = platform::foundation::Process::run(run);
        ASSERT_TRUE(result.termination.succeeded()) << result.error;
        EXPECT_EQ(result.output, c.expected);
        EXPECT_TRUE(fs::exists(c.to)); // the move happened between the two answers
    }
}

} // namespace
