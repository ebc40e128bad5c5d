// The move into the Applications folder on real folders: a temporary system root, home and Trash,
// bundles whose main programs run as real processes, the alerts answered by the test, the
// location given as input and the manual clock driving the waits.
#include "Marivolt/Shell/MoveToApplications.hpp"

#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/FileManager.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/RunningApplication.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt {
namespace {

namespace fs = std::filesystem;
using platform::analytics::TrackedEvent;
using platform::foundation::Paths;
using platform::foundation::Process;
using platform::foundation::PropertyList;
using platform::foundation::TemporaryDirectory;
namespace ModalResponse = platform::ui::ModalResponse;
using Strings = std::vector<std::string>;

// On Linux an ordinary process may set extended attributes only in the "user." namespace, and only
// on regular files and folders. That is why the name carries this prefix and why the links in
// makeBundle() have no flag of their own.
constexpr const char* quarantine = "user.com.apple.quarantine";

// Collects the properties of the flow's closing event. finished() takes a non-empty list as the
// end of the flow, so events of other types must stay out of it. The mutex allows track() to be
// called from a thread other than the test's.
class Events final : public platform::analytics::AnalyticsClient {
public:
    void track(TrackedEvent event) override {
        std::lock_guard lock(mutex_);
        if (event.eventType == "app_translocated")
            events_.push_back(event.eventProperties.value_or(platform::foundation::Json::object()));
    }
    void identify(platform::foundation::Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return "device"; }
    // Returns a copy made under the lock, so a caller can read it while track() adds further
    // events.
    std::vector<platform::foundation::Json> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<platform::foundation::Json> events_;
};

// Creates the bundle's folders on the way, so it can be the first call for a new bundle. The
// stream is a temporary object, which flushes and closes the file by the end of the statement.
void writeInfo(const fs::path& bundle, const PropertyList::Dictionary& info) {
    fs::create_directories(bundle / "Contents");
    const auto bytes = platform::foundation::writePropertyList(PropertyList(info),
                                                               platform::foundation::PropertyListFormat::XML);
    std::ofstream(bundle / "Contents/Info.plist").write(bytes.view().data(), std::streamsize(bytes.size()));
}

// Puts the same helper program under the given name, which has to match CFBundleExecutable.
// copy_file() throws when the target exists, so a bundle can take a given name just once.
void installProgram(const fs::path& bundle, const std::string& name) {
    fs::create_directories(bundle / "Contents/MacOS");
    fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/bundle_program", bundle / "Contents/MacOS" / name);
}

// With a size of 0, lgetxattr() returns the value's length without reading it, so even an empty
// value counts as present. A missing attribute and a missing path both give -1, hence false. The
// call looks at a link itself, not at what it leads to.
bool hasQuarantine(const fs::path& path) {
    return ::lgetxattr(path.c_str(), quarantine, nullptr, 0) >= 0;
}

// A missing bundle, an unreadable property list, an absent key and a value that is not a string
// all come back as nullopt. A caller that must tell "no bundle" from "no version" has to test for
// the file as well.
std::optional<std::string> versionOf(const fs::path& bundle) {
    try {
        const auto info = platform::foundation::readPropertyList(
            platform::foundation::readFile(bundle / "Contents/Info.plist"));
        if (const auto* version = info.find("CFBundleVersion"); version && version->string())
            return *version->string();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Sorted, because a folder is read in no particular order. Hidden names are included, so a
// leftover temporary copy shows up in the comparisons.
Strings names(const fs::path& folder) {
    Strings found;
    // With an error code the iterator does not throw on a missing folder but starts at its end. A
    // Trash that was never created thus reads as an empty one.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MoveToApplicationsTest : public ::testing::Test {
protected:
    MoveToApplicationsTest() {
        // Registered before setup(), so that the client made for this test is the collector that
        // finished() and outcome() read.
        pelwarn::Analytics::setClientFactory(
            [this](std::shared_ptr<platform::analytics::AnalyticsConfiguration>) { return events_; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        MoveToApplications::resetForTesting();
        // The members are initialised before this body runs, so the folder is made under the
        // temporary root that the paths override points at.
        fs::create_directories(systemApplications());
    }
    ~MoveToApplicationsTest() override {
        // Ends programs left running when a test stopped early at a failed assertion. This happens
        // before the members go, so the bundles' folder is still there. wait() collects the exit
        // status, which leaves no zombie behind.
        for (auto& process : processes) {
            process.kill();
            process.wait();
        }
        pelwarn::Analytics::resetForTesting();
        MoveToApplications::resetForTesting();
    }

    // These are functions and not stored paths because the table tests put a further override on
    // top for each case. Asking Paths at the time of the call gives the folder under the root then
    // in force.
    static fs::path systemApplications() { return Paths::systemPath("/Applications"); }
    static fs::path homeApplications() { return Paths::home() / "Applications"; }
    static fs::path trashFiles() { return Paths::applicationSupport() / "Trash/files"; }
    static fs::path trashInfo() { return Paths::applicationSupport() / "Trash/info"; }

    // The application with its agent nested in its resources. The bundle folder, its main
    // program and the agent carry the download flag; its resources and two links (one leading
    // nowhere) do not.
    static fs::path makeBundle(const fs::path& at, const std::optional<std::string>& version) {
        PropertyList::Dictionary info{{"CFBundleIdentifier", "com.pelwarn.Marivolt"},
                                      {"CFBundleExecutable", "Marivolt"}};
        // Without a version the key is left out altogether, which versionOf() reports as nullopt.
        if (version)
            info.emplace("CFBundleVersion", *version);
        writeInfo(at, info);
        installProgram(at, "Marivolt");
        // A bundle inside the bundle, so signature check, flag clearing and quitting have a nested
        // application to deal with.
        const fs::path agent = at / "Contents/Resources/MarivoltWallpaper.app";
        writeInfo(agent, {{"CFBundleIdentifier", "com.pelwarn.Marivolt.MarivoltWallpaper"},
                          {"CFBundleExecutable", "MarivoltWallpaper"}});
        installProgram(agent, "MarivoltWallpaper");
        std::ofstream(at / "Contents/Resources/petals.txt") << "petals";
        // A link's target is relative to the folder holding the link: Contents/Petals leads to
        // Contents/Resources/petals.txt.
        fs::create_symlink("Resources/petals.txt", at / "Contents/Petals");
        // A dangling link with an application's extension: a search for nested bundles that goes
        // by name comes across it, although nothing can be opened behind it.
        fs::create_symlink("Nowhere.app", at / "Contents/Gone.app");
        // The 8 is the length of the value "0081;1;x" without its terminating null. On the agent
        // it is the bundle folder that is flagged, not the program inside.
        for (const fs::path& flagged : {at, at / "Contents/MacOS/Marivolt", agent})
            ::lsetxattr(flagged.c_str(), quarantine, "0081;1;x", 8, 0);
        return at;
    }

    // Starts a bundle's program and returns once its signal handling is in place.
    void start(const fs::path& executable, bool ignoresTermination) {
        // The assertions below return from start() alone and do not end the calling test.
        Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = {"--wait"};
        if (ignoresTermination)
            configuration.arguments.push_back("--ignore-term");
        // The pipe carries the line by which the program tells that it is ready. Without that
        // wait, a termination request could arrive before --ignore-term has taken effect and end a
        // program meant to stay.
        configuration.standardOutput = platform::foundation::ProcessStream::pipe();
        // It runs in the case's simulated system, as the copies a user runs do.
        configuration.environment = Process::currentEnvironment();
        (*configuration.environment)["MARIVOLT_SYSTEM_ROOT"] = Paths::systemRoot().string();
        // Stored before the readiness checks, so the destructor still ends the program when one of
        // them fails.
        processes.push_back(Process::start(configuration));
        pollfd ready{processes.back().outputFd(), POLLIN, 0};
        // Waits up to 5 seconds. poll() also returns 1 when the program has exited and closed its
        // end.
        ASSERT_EQ(::poll(&ready, 1, 5000), 1);
        char line[16] = {};
        // Reading at least one byte rules out an early exit, where read() returns 0. The text
        // itself is not examined.
        ASSERT_GT(::read(ready.fd, line, sizeof line - 1), 0);
    }

    // The callbacks capture the fixture and the clock is passed by address, so the fixture has to
    // outlive the flow. Fields not set here, such as moveItem, keep their defaults, and tests
    // change single fields of the returned value.
    MoveToApplications::Environment environment(const fs::path& bundle, ApplicationLocation location) {
        MoveToApplications::Environment environment;
        environment.bundle = bundle;
        environment.location = location;
        environment.clock = &clock;
        // Stands in for the alert on screen: it records the texts and answers at once. Answers are
        // taken from the front of the queue, and an empty queue means the first button. With
        // {first, second} queued, the move is accepted and the replacement declined. On the
        // failure alert the first button is Quit, its sole one.
        environment.presentAlert = [this](std::shared_ptr<platform::ui::Alert> alert,
                                          std::function<void(long)> done) {
            alerts.push_back(alert->messageText);
            informative.push_back(alert->informativeText);
            buttons.push_back(alert->buttonTitles());
            long response = ModalResponse::firstButton;
            if (!answers.empty()) {
                response = answers.front();
                answers.pop_front();
            }
            // Called last, because it may lead straight to the next alert and so back into this
            // function. By then this alert's texts are recorded and its answer is off the queue.
            done(response);
        };
        environment.runningApplications = [this] { return workspace.runningApplications(); };
        // This and the next two callbacks only count or record, so the test process is neither
        // ended nor replaced by the moved application.
        environment.activate = [this] { ++activations; };
        environment.terminate = [this] { ++terminations; };
        environment.relaunch = [this](const fs::path& application) { relaunched.push_back(application); };
        return environment;
    }

    // True as soon as a closing event has been recorded. A test that runs several flows must clear
    // the events between them, or the next flow would count as finished before it began.
    bool finished() { return !events_->events().empty(); }

    // Offers the move and drives the flow to its finish: the main executor, and the manual clock
    // in 0.1 s steps with a little real time between them for the real processes.
    void offer(MoveToApplications::Environment environment) {
        ASSERT_TRUE(MoveToApplications::offerIfNeeded(std::move(environment)));
        EXPECT_TRUE(MoveToApplications::wasOffered());
        platform::core::MainExecutor::shared().runUntilIdle();
        // Gives up after 200 steps, which is 20 seconds on the manual clock but little more than 1
        // second of real time. The condition is tested before each advance, so once the finish is
        // seen the clock stands still and the 0.5 second wait before termination can be measured
        // by the test.
        for (int step = 0; step < 200 && !finished(); ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            clock.advance(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(finished());
    }

    // Needs at least one recorded event, as back() on an empty list is undefined.
    std::string outcome() { return events_->events().back().value("outcome", ""); }

    std::shared_ptr<Events> events_ = std::make_shared<Events>();
    // Declared before the override and the workspace, which take their paths from it. Members are
    // destroyed in reverse order, so both are gone before the folder is.
    TemporaryDirectory temporary;
    Paths::ScopedOverride paths{temporary.path()};
    platform::core::ManualClock clock;
    platform::system::Workspace workspace{{nullptr, temporary.path() / "records", {}}};
    std::vector<Process> processes;
    // Responses still to be given, the next one at the front. When it runs out, alerts get their
    // first button.
    std::deque<long> answers;
    // Together with buttons, these gain one entry per alert, in the order of showing.
    Strings alerts, informative;
    std::vector<Strings> buttons;
    std::vector<fs::path> relaunched;
    int activations = 0;
    int terminations = 0;
};

const std::string kAskMove = "Move Marivolt to Applications";
const std::string kAskReplace = "Replace Marivolt in Applications?";
// The apostrophe is U+2019, not the ASCII one. Texts are compared exactly, so the two are not
// interchangeable.
const std::string kFailed = "Marivolt Couldn\u2019t Be Moved";

// ---- where the application runs from, and what is installed ----

TEST_F(MoveToApplicationsTest, RunnableLocationsLetTheLaunchGoOn) {
    const fs::path bundle = makeBundle(systemApplications() / "Marivolt.app", "1");
    EXPECT_FALSE(MoveToApplications::offerIfNeeded(environment(bundle, ApplicationLocation::runnable())));
    // Detected: a writable folder is runnable.
    auto detected = environment(bundle, ApplicationLocation::runnable());
    // With no location given, the flow has to work it out from the bundle's own folder.
    detected.location.reset();
    EXPECT_FALSE(MoveToApplications::offerIfNeeded(std::move(detected)));
    // Runs whatever was queued, so an alert put off to the main executor would be caught by the
    // check on alerts below.
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(MoveToApplications::wasOffered());
    EXPECT_TRUE(alerts.empty());
}

// Each row of the table sets up a fresh system root, the running bundle and perhaps an installed
// copy. It then runs the whole flow and compares the event, the alerts, the files, the Trash and
// the processes with the row.
TEST_F(MoveToApplicationsTest, EdgeCases) {
    // Where the running bundle lies. From a volume there is no known original. A download has its
    // original outside the Applications folder, which the flow may trash. In the last case the
    // original already is the destination, so there is nothing to copy.
    enum class From { volume, downloads, installedTranslocated };
    // Which programs of the installed copy are running. The agent ignores the termination request
    // in both running cases; mainStays makes the main program ignore it too.
    enum class Running { none, mainQuits, mainStays };
    // The members have defaults, so a row names only what differs from them. A version of nullopt
    // stands for a bundle without the key, and an empty answers list presses the first button
    // throughout.
    struct Case {
        const char* name;
        From from;
        std::optional<std::string> runningVersion{};
        bool installed = false;
        std::optional<std::string> installedVersion{};
        Running running = Running::none;
        std::vector<long> answers{};
        bool systemFolderWritable = true;
        // expected
        std::string outcome{};
        Strings alerts{};
        std::string location{};
        bool relaunches = true;
        bool copied = false;                         // the destination now holds the running bundle's copy
        std::optional<std::string> installedAfter{}; // CFBundleVersion at the destination after
        Strings trashed{};                           // names in the Trash
    };
    // Versions have to be compared number by number. As text "1.10" sorts before "1.9", but as
    // numbers 10 is above 9. So 1.9 running beside 1.10 installed opens the installed copy, while
    // 1.10 running beside 1.9 installed leads to the replace question. A plain text comparison
    // would fail both rows.
    const std::vector<Case> cases{
        {.name = "disk image, moved into the system folder",
         .from = From::volume,
         .runningVersion = "1.10",
         .outcome = "moved",
         .alerts = {kAskMove},
         .location = "read_only_volume",
         .copied = true,
         .installedAfter = "1.10"},
        {.name = "disk image, no writable system folder: the home folder's",
         .from = From::volume,
         .runningVersion = "1.10",
         .systemFolderWritable = false,
         .outcome = "moved",
         .alerts = {kAskMove},
         .location = "read_only_volume",
         .copied = true,
         .installedAfter = "1.10"},
        {.name = "the user quits at the first question",
         .from = From::volume,
         .runningVersion = "1.10",
         .answers = {ModalResponse::secondButton},
         .outcome = "quit",
         .alerts = {kAskMove},
         .location = "read_only_volume",
         .relaunches = false},
        {.name = "translocated download: moved, the download trashed",
         .from = From::downloads,
         .runningVersion = "1.10",
         .outcome = "moved",
         .alerts = {kAskMove},
         .location = "translocated",
         .copied = true,
         .installedAfter = "1.10",
         .trashed = {"Marivolt.app"}},
        {.name = "translocated although installed: only the flag goes",
         .from = From::installedTranslocated,
         .runningVersion = "1.10",
         .outcome = "moved",
         .alerts = {kAskMove},
         .location = "translocated",
         .installedAfter = "1.10"},
        {.name = "the same version installed: opened",
         .from = From::volume,
         .runningVersion = "1.10",
         .installed = true,
         .installedVersion = "1.10",
         .outcome = "opened_installed",
         .alerts = {kAskMove},
         .location = "read_only_volume",
         .installedAfter = "1.10"},
        {.name = "a newer version installed (1.10 above 1.9): opened, the download trashed",
         .from = From::downloads,
         .runningVersion = "1.9",
         .installed = true,
         .installedVersion = "1.10",
         .outcome = "opened_installed",
         .alerts = {kAskMove},
         .location = "translocated",
         .installedAfter = "1.10",
         .trashed = {"Marivolt.app"}},
        {.name = "an older version running: replaced, the stubborn agent forced",
         .from = From::volume,
         .runningVersion = "1.10",
         .installed = true,
         .installedVersion = "1.9",
         .running = Running::mainQuits,
         .outcome = "moved",
         .alerts = {kAskMove, kAskReplace},
         .location = "read_only_volume",
         .copied = true,
         .installedAfter = "1.10",
         .trashed = {"Marivolt.app"}},
        {.name = "an older version whose main program stays: still open, nothing forced",
         .from = From::volume,
         .runningVersion = "1.10",
         .installed = true,
         .installedVersion = "1.9",
         .running = Running::mainStays,
         .outcome = "failed",
         .alerts = {kAskMove, kAskReplace, kFailed},
         .location = "read_only_volume",
         .relaunches = false,
         .installedAfter = "1.9"},
        {.name = "no version installed: the replace question, declined",
         .from = From::volume,
         .runningVersion = "1.10",
         .installed = true,
         .answers = {ModalResponse::firstButton, ModalResponse::secondButton},
         .outcome = "quit",
         .alerts = {kAskMove, kAskReplace},
         .location = "read_only_volume",
         .relaunches = false,
         .installedAfter = std::nullopt},
        {.name = "no version running: the replace question, replaced",
         .from = From::volume,
         .runningVersion = std::nullopt,
         .installed = true,
         .installedVersion = "9",
         .outcome = "moved",
         .alerts = {kAskMove, kAskReplace},
         .location = "read_only_volume",
         .copied = true,
         .installedAfter = std::nullopt,
         .trashed = {"Marivolt.app"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root;
        // Takes over from the fixture's override for this case, so nothing one case leaves on disk
        // reaches the next.
        Paths::ScopedOverride casePaths(root.path());
        fs::create_directories(systemApplications());
        // The whole table runs in one fixture object, and the offer is remembered for the process.
        // Both kinds of state therefore have to be put back before each case.
        MoveToApplications::resetForTesting();
        // Leftover events would make offer() stop at once and outcome() report the previous case.
        events_->clear();
        alerts.clear();
        informative.clear();
        relaunched.clear();
        terminations = 0;
        answers.assign(c.answers.begin(), c.answers.end());
        // Without a writable system folder (here: none at all, which root cannot write either).
        if (!c.systemFolderWritable)
            fs::remove(systemApplications());
        // The folder in the home is not created here, so in that case the flow itself has to
        // provide it.
        const fs::path target = c.systemFolderWritable ? systemApplications() : homeApplications();
        const fs::path destination = target / "Marivolt.app";

        fs::path running;
        ApplicationLocation location = ApplicationLocation::readOnlyVolume();
        std::optional<fs::path> original;
        switch (c.from) {
        case From::volume:
            running = makeBundle(root.path() / "Volume/Marivolt.app", c.runningVersion);
            break;
        case From::downloads:
            // Translocation runs an application from a different path than the one it was
            // downloaded to, so there are two bundles. The original is the one expected in the
            // Trash; the running one must stay in place.
            original = makeBundle(Paths::home() / "Downloads/Marivolt.app", c.runningVersion);
            running = makeBundle(root.path() / "Translocation/D5A1/Marivolt.app", c.runningVersion);
            location = ApplicationLocation::translocated(original);
            break;
        case From::installedTranslocated:
            // The original sits at the destination, so the flow has to clear the flag there
            // instead of copying the running bundle over it.
            original = makeBundle(destination, c.runningVersion);
            running = makeBundle(root.path() / "Translocation/D5A1/Marivolt.app", c.runningVersion);
            location = ApplicationLocation::translocated(original);
            break;
        }
        if (c.installed) {
            // An installed copy has already been opened by the user, so the flag on its bundle
            // folder is taken off again. The marker file then tells this old copy from a new one
            // with the same name.
            makeBundle(destination, c.installedVersion);
            ::lremovexattr(destination.c_str(), quarantine);
            std::ofstream(destination / "Contents/Resources/installed-marker") << "old";
        }
        // The checks further down rely on the order of starting: index 0 is the main program,
        // index 1 the agent.
        processes.clear();
        if (c.running != Running::none) {
            start(destination / "Contents/MacOS/Marivolt", c.running == Running::mainStays);
            // The agent ignores the termination request, so it goes away only if the flow forces
            // it.
            start(destination / "Contents/Resources/MarivoltWallpaper.app/Contents/MacOS/MarivoltWallpaper",
                  true);
        }

        offer(environment(running, location));
        EXPECT_EQ(outcome(), c.outcome);
        EXPECT_EQ(events_->events().back().value("location", ""), c.location);
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_GE(activations, 1);
        if (!c.alerts.empty()) {
            EXPECT_EQ(buttons.front(), (Strings{"Move to Applications", "Quit"}));
        }
        if (c.relaunches) {
            EXPECT_EQ(relaunched, (std::vector<fs::path>{destination}));
        } else {
            EXPECT_TRUE(relaunched.empty());
        }

        // The version alone cannot show whether a bundle is there. When the replacement of a copy
        // without a version is declined, versionOf() gives nullopt although the bundle must still
        // exist. When the user quits at the first question, all three conditions are false and
        // nothing may be there.
        EXPECT_EQ(fs::exists(destination / "Contents/Info.plist"),
                  c.installedAfter.has_value() || c.installed || c.copied);
        EXPECT_EQ(versionOf(destination), c.installedAfter);
        // The marker survives only where an old copy was installed and not replaced. Rows that
        // install none have no marker, and the expectation is false for them too.
        const bool replacedOld = fs::exists(destination / "Contents/Resources/installed-marker");
        EXPECT_EQ(replacedOld, c.installed && !c.copied) << "the old copy is still at the destination";
        if (c.copied || c.from == From::installedTranslocated) {
            // Cleared everywhere, the items that never had the flag included.
            EXPECT_FALSE(hasQuarantine(destination));
            EXPECT_FALSE(hasQuarantine(destination / "Contents/MacOS/Marivolt"));
            EXPECT_FALSE(hasQuarantine(destination / "Contents/Resources/MarivoltWallpaper.app"));
            // A link has to arrive as a link. A copy that followed it would leave a regular file
            // here.
            EXPECT_TRUE(fs::is_symlink(destination / "Contents/Petals"));
            // The copied main program must still be executable, or the relaunch could not start
            // it.
            EXPECT_EQ(::access((destination / "Contents/MacOS/Marivolt").c_str(), X_OK), 0);
        }
        // Nothing but the installed bundle in the target folder: no temporary copy is left.
        Strings expectedTarget;
        if (fs::exists(destination))
            expectedTarget.push_back("Marivolt.app");
        // names() lists hidden entries as well, so a temporary copy would make this fail.
        EXPECT_EQ(names(target), expectedTarget);
        // The running bundle stays where it is; a trashed original is in the Trash with its origin.
        EXPECT_TRUE(fs::exists(running / "Contents/Info.plist"));
        // Covers the rows that expect an empty Trash too, since a missing folder gives an empty
        // list.
        EXPECT_EQ(names(trashFiles()), c.trashed);
        for (const std::string& name : c.trashed) {
            // The Trash keeps a record beside each item, named after it with ".trashinfo" added,
            // whose Path line says where the item came from.
            const std::string info = read(trashInfo() / (name + ".trashinfo"));
            // The download went there, or else the copy it replaced.
            const fs::path from = c.from == From::downloads ? *original : destination;
            // The newline is part of the search, so a longer path that merely begins with this one
            // does not match.
            EXPECT_NE(info.find("Path=" + from.string() + "\n"), std::string::npos) << info;
        }
        if (original && c.from == From::downloads) {
            EXPECT_FALSE(fs::exists(*original));
        }

        // The processes of the copy being replaced.
        if (c.running == Running::mainQuits) {
            // Asserted before the entries are used by index.
            ASSERT_EQ(processes.size(), 2u);
            // Death by SIGTERM shows that the main program was asked to quit and did so, without
            // being forced.
            EXPECT_EQ(processes[0].waitFor(std::chrono::seconds(2)),
                      (platform::foundation::ProcessTermination{
                          platform::foundation::ProcessTermination::Reason::UncaughtSignal, SIGTERM}));
            // SIGKILL cannot be ignored, so it is what ends the agent that held out against
            // SIGTERM.
            EXPECT_EQ(processes[1].waitFor(std::chrono::seconds(2)),
                      (platform::foundation::ProcessTermination{
                          platform::foundation::ProcessTermination::Reason::UncaughtSignal, SIGKILL}));
        }
        if (c.running == Running::mainStays) {
            // Forcing the agent has to wait until the main program has quit. Otherwise a failed
            // move would leave the user's open copy without its agent.
            EXPECT_TRUE(processes[0].isRunning());
            EXPECT_TRUE(processes[1].isRunning()) << "the agent was forced although the move failed";
            EXPECT_NE(
                informative.back().find("The copy of Marivolt in Applications is still open. Quit it and "
                                        "try again."),
                std::string::npos);
        }

        // The process ends 0.5 seconds after the finish, whatever the outcome.
        EXPECT_EQ(terminations, 0);
        // The wait is measured from both sides: at 499 ms nothing may have happened, and 1 ms more
        // completes the 500.
        clock.advance(std::chrono::milliseconds(499));
        EXPECT_EQ(terminations, 0);
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(terminations, 1);
        // In the mainStays case both programs are still alive here. They are ended before the
        // case's folder, which holds their bundles, is removed.
        for (auto& process : processes) {
            process.kill();
            process.wait();
        }
        processes.clear();
    }
}

// Leaves out the test's own alert callback, so the question appears as a real message box, which
// is found among the application's widgets and answered with a click.
TEST_F(MoveToApplicationsTest, TheQuestionsArePlatformAlertsByDefault) {
    // A process can have just one application object, and another test may already have made it.
    if (!platform::ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt refers to argc and argv for as long as the application lives. That is longer than
        // this test, so they are static.
        static int argc = 1;
        static char name[] = "MarivoltTests";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
    const fs::path bundle = makeBundle(temporary.path() / "Volume/Marivolt.app", "1");
    auto env = environment(bundle, ApplicationLocation::readOnlyVolume());
    env.presentAlert = nullptr;
    // offer() is not used here: it expects the flow to reach its finish unaided, while this one
    // waits for a click.
    ASSERT_TRUE(MoveToApplications::offerIfNeeded(std::move(env)));
    platform::core::MainExecutor::shared().runUntilIdle();

    QMessageBox* shown = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The list of top-level widgets also holds hidden ones, so visibility picks out the box
        // that is on screen.
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            shown = box;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), kAskMove);
    QAbstractButton* quit = nullptr;
    Strings titles;
    for (QAbstractButton* button : shown->buttons()) {
        titles.push_back(button->text().toStdString());
        if (button->text() == "Quit")
            quit = button;
    }
    // The order of a message box's buttons depends on the platform's layout, so the titles are
    // compared sorted.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (Strings{"Move to Applications", "Quit"}));
    ASSERT_NE(quit, nullptr);
    quit->click();
    // The click delivers the answer; the remaining steps of the flow may be queued and run here.
    platform::core::MainExecutor::shared().runUntilIdle();
    ASSERT_TRUE(finished());
    EXPECT_EQ(outcome(), "quit");
    EXPECT_TRUE(relaunched.empty());
    EXPECT_EQ(names(systemApplications()), Strings{});
}

// ---- failures: the alert, and what is put right ----

TEST_F(MoveToApplicationsTest, FailuresShowTheAlertAndLeaveNoCopyBehind) {
    // Each fault strikes at a later step than the one before: checking the copy, clearing its
    // flag, and moving it to its final name.
    enum class Fault { nestedWithoutExecutable, readOnlyFlaggedFile, finalMoveFails };
    struct Case {
        const char* name;
        Fault fault;
        std::string description;
    };
    const std::vector<Case> cases{
        {"an agent without its executable", Fault::nestedWithoutExecutable,
         "The copied app didn\u2019t pass macOS\u2019s signature check."},
        {"a flagged file the flag cannot be taken from", Fault::readOnlyFlaggedFile,
         "macOS wouldn\u2019t let Marivolt clear its download flag."},
        {"the final move fails after the old copy went to the Trash", Fault::finalMoveFails,
         "The file \u201cMarivolt.app\u201d couldn\u2019t be saved because there isn\u2019t enough space."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root is not bound by file permissions, so the read-only file would not stop the flag
        // from being cleared.
        if (c.fault == Fault::readOnlyFlaggedFile && ::geteuid() == 0)
            continue; // root may change the attributes of any file
        TemporaryDirectory root;
        Paths::ScopedOverride casePaths(root.path());
        fs::create_directories(systemApplications());
        MoveToApplications::resetForTesting();
        events_->clear();
        alerts.clear();
        informative.clear();
        relaunched.clear();

        // Version 2 over an installed version 1 makes the flow ask for the replacement, so an old
        // copy is at stake in each fault.
        const fs::path running = makeBundle(root.path() / "Volume/Marivolt.app", "2");
        const fs::path destination = systemApplications() / "Marivolt.app";
        makeBundle(destination, "1");
        auto env = environment(running, ApplicationLocation::readOnlyVolume());
        switch (c.fault) {
        case Fault::nestedWithoutExecutable:
            // The agent's Info.plist still names the program that is now gone, which is what the
            // check of the copied application trips over.
            fs::remove(running / "Contents/Resources/MarivoltWallpaper.app/Contents/MacOS/MarivoltWallpaper");
            break;
        case Fault::readOnlyFlaggedFile: {
            const fs::path file = running / "Contents/Resources/petals.txt";
            ::lsetxattr(file.c_str(), quarantine, "0081;1;x", 8, 0);
            // Comes after the flag is set, because changing a user attribute needs write
            // permission on the file. The copy keeps this mode, so taking the flag from it is
            // refused for the same reason.
            fs::permissions(file, fs::perms::owner_read);
            break;
        }
        case Fault::finalMoveFails:
            // Replaces the flow's move operation so that one particular step can fail.
            env.moveItem = [](const fs::path& from, const fs::path& to) {
                // The new copy waits under a hidden name starting with ".Marivolt-" until its
                // final move. Only moves from such a name fail; the others go through to the real
                // function, so the old copy can be put back.
                if (from.filename().string().starts_with(".Marivolt-"))
                    throw platform::foundation::CocoaError(
                        platform::foundation::CocoaError::fileWriteOutOfSpace, to, ENOSPC);
                platform::foundation::FileManager::moveItem(from, to);
            };
            break;
        }
        // No answers are queued, so both questions get their first button and the flow goes on to
        // the fault.
        offer(std::move(env));

        EXPECT_EQ(outcome(), "failed");
        EXPECT_EQ(alerts, (Strings{kAskMove, kAskReplace, kFailed}));
        // The alert's text is the general advice, an empty line and then the reason for this
        // failure.
        EXPECT_EQ(informative.back(),
                  "Drag Marivolt into your Applications folder in Finder, then open it from "
                  "there.\n\n" +
                      c.description);
        EXPECT_EQ(buttons.back(), Strings{"Quit"});
        EXPECT_TRUE(relaunched.empty());
        // The old copy is where it was (put back from the Trash when it had gone there), and
        // neither the Trash nor the Applications folder keeps anything else.
        EXPECT_EQ(versionOf(destination), "1");
        // The program is checked as well as the version, to show that the bundle came back whole
        // and not just its Info.plist.
        EXPECT_TRUE(fs::exists(destination / "Contents/MacOS/Marivolt"));
        EXPECT_EQ(names(systemApplications()), Strings{"Marivolt.app"});
        EXPECT_EQ(names(trashFiles()), Strings{});
        // Putting the old copy back must also remove its record, or the Trash would list an item
        // it no longer holds.
        EXPECT_EQ(names(trashInfo()), Strings{});
    }
}

// ---- in processes of their own: a real read-only mount, and the relaunch ----

class MoveToApplicationsProcessTest : public MoveToApplicationsTest {
protected:
    // Sets up the move_flow program, which runs the flow in its own process and reports each step
    // as a line of output. The changes go into a copy of the environment, so the test process
    // keeps its own.
    Process::Configuration helper(Strings arguments) {
        Process::Configuration configuration;
        configuration.executable = MARIVOLT_TEST_HELPER_DIR "/move_flow";
        configuration.arguments = std::move(arguments);
        auto environment = Process::currentEnvironment();
        // Names the tool that opens applications, so the relaunch uses the one built for these
        // tests.
        environment["MARIVOLT_OPEN"] = MARIVOLT_BINARY_DIR "/host-tools/open";
        environment["MOVE_TEST_MARKER"] = marker.string();
        configuration.environment = environment;
        return configuration;
    }
    // getline() drops the line ends and gives no extra entry after a final newline, so the size of
    // the list is the number of lines printed.
    static Strings lines(const std::string& text) {
        Strings found;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            found.push_back(line);
        return found;
    }
    // Its existence shows that the moved application was started; it holds that program's process
    // id and path. Built from the base class's folder, which exists by the time this member is
    // initialised.
    const fs::path marker = temporary.path() / "started";
};

TEST_F(MoveToApplicationsProcessTest, FromAReadOnlyVolumeIntoTheSystemFolder) {
    const fs::path volume = temporary.path() / "Volume";
    const fs::path original = makeBundle(volume / "Marivolt.app", "3.1");
    const auto result = Process::run(helper({"read-only", temporary.path().string(), volume.string()}));
    // The helper uses status 77 to say that it could not make the mount. This is looked at before
    // success is asserted, so such a machine skips the test and does not fail it.
    if (result.termination.status == 77)
        GTEST_SKIP() << "private mount namespaces are not permitted here, so no read-only volume can be made";
    ASSERT_TRUE(result.termination.succeeded()) << result.output << result.error;

    const fs::path destination = systemApplications() / "Marivolt.app";
    // The whole output is compared, so an additional alert, a missing step or a different order
    // fails here.
    EXPECT_EQ(lines(result.output),
              (Strings{"location read_only_volume", "alert " + kAskMove,
                       "informative Marivolt needs to be in your Applications folder to play "
                       "wallpapers.",
                       "relaunch " + destination.string(), "terminating"}));
    EXPECT_EQ(names(systemApplications()), Strings{"Marivolt.app"});
    EXPECT_EQ(versionOf(destination), "3.1");
    EXPECT_FALSE(hasQuarantine(destination / "Contents/MacOS/Marivolt"));
    // The volume's copy is left alone, download flag and all.
    EXPECT_EQ(versionOf(original), "3.1");
    // Also shows that the flag was really set on the source, which gives the check for its absence
    // on the copy its meaning.
    EXPECT_TRUE(hasQuarantine(original / "Contents/MacOS/Marivolt"));
    EXPECT_EQ(names(trashFiles()), Strings{});
}

TEST_F(MoveToApplicationsProcessTest, AFlagOnAReadOnlyVolumeCannotBeCleared) {
    // Translocated from the system folder, which is mounted read-only: the flag stays, the move fails.
    const fs::path installed = makeBundle(systemApplications() / "Marivolt.app", "3.1");
    // The running copy lies outside the mounted folder and is passed as an extra argument, since
    // here the read-only part is the system folder with the original.
    const fs::path running = makeBundle(temporary.path() / "Translocation/Marivolt.app", "3.1");
    const auto result = Process::run(
        helper({"read-only", temporary.path().string(), systemApplications().string(), running.string()}));
    if (result.termination.status == 77)
        GTEST_SKIP() << "private mount namespaces are not permitted here, so no read-only volume can be made";
    ASSERT_TRUE(result.termination.succeeded()) << result.output << result.error;
    const Strings output = lines(result.output);
    // Location, question with its text, failure with its text, and the termination make six lines.
    // There is no room for a relaunch line.
    ASSERT_EQ(output.size(), 6u) << result.output;
    EXPECT_EQ(output[0], "location translocated");
    EXPECT_EQ(output[3], "alert " + kFailed);
    // The helper prints a text on one line, so "||" stands here for the two newlines between
    // advice and reason.
    EXPECT_EQ(output[4],
              "informative Drag Marivolt into your Applications folder in Finder, then open it from "
              "there.||macOS wouldn\u2019t let Marivolt clear its download flag.");
    EXPECT_EQ(output[5], "terminating");
    EXPECT_TRUE(hasQuarantine(installed));
}

TEST_F(MoveToApplicationsProcessTest, TheInstalledCopyStartsOnceTheProcessHasExited) {
    const fs::path running = makeBundle(temporary.path() / "Volume/Marivolt.app", "3.1");
    auto configuration = helper({"relaunch", temporary.path().string(), running.string()});
    // The helper stays alive after its flow has finished until this pipe is closed, which lets the
    // test choose the moment of its exit.
    configuration.standardInput = platform::foundation::ProcessStream::pipe();
    configuration.standardOutput = platform::foundation::ProcessStream::pipe();
    Process flow = Process::start(configuration);
    std::string output;
    // A read may end in the middle of a line, so the search goes over everything received so far.
    while (output.find("terminating\n") == std::string::npos) {
        pollfd readable{flow.outputFd(), POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, 10'000), 1) << output;
        char buffer[512];
        const ssize_t n = ::read(flow.outputFd(), buffer, sizeof buffer);
        // A result of 0 would mean that the helper closed its output before reaching the end of
        // the flow.
        ASSERT_GT(n, 0) << output;
        output.append(buffer, std::size_t(n));
    }
    // The flow has finished, but its process still lives: nothing is started yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(fs::exists(marker));
    flow.closeInput();
    // wait() is needed for more than the result: an exited child that has not been waited for
    // still answers "kill -0", and the script would go on waiting for it.
    EXPECT_TRUE(flow.wait().succeeded());

    // Starting happens in processes the test has no handle on, so it looks for the marker for
    // about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream started(read(marker));
    // Stays 0 when the marker is missing or empty, which the first check below catches.
    pid_t pid = 0;
    std::string executable;
    started >> pid >> executable;
    EXPECT_GT(pid, 0);
    // The application has to run as a new process, not inside the one that did the move.
    EXPECT_NE(pid, flow.pid());
    // Compared with all links resolved, as the temporary root may itself be reached through one.
    EXPECT_EQ(fs::path(executable),
              fs::canonical(systemApplications() / "Marivolt.app/Contents/MacOS/Marivolt"));
}

// Needs no fixture, as it only looks at the arguments built. The path contains a quote and "$(x)",
// which a shell would act on if they were pasted into the script's text.
TEST(MoveToApplicationsRelaunch, ThePathAndTheToolAreArgumentsNeverScriptText) {
    const auto arguments =
        MoveToApplications::relaunchArguments(4242, "/Apps/Mari\"volt $(x).app", "/opt/tools/open");
    // With "sh -c", the word after the script becomes $0, so "sh" fills that place and $1 is 4242,
    // $2 the application and $3 the tool. "kill -0" sends no signal and merely tells whether the
    // process exists. The quotes around "$2" and "$3" keep a path with spaces in one piece.
    EXPECT_EQ(arguments,
              (Strings{"-c", R"(while /bin/kill -0 "$1" 2>/dev/null; do /bin/sleep 0.2; done; "$3" "$2")",
                       "sh", "4242", "/Apps/Mari\"volt $(x).app", "/opt/tools/open"}));
}

} // namespace
} // namespace marivolt
