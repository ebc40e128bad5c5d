/*
 * Runs the submission service against a real record server process, to show that two signed-in
 * users each see only what they published. The server has to be started first, because signing in
 * and building a client both read its URL. Signing in adds the user on the server and leaves a
 * token file, which actAs then uses to build a new cloud manager and service for that user.
 * Publishing and listing go through whichever service actAs built last, so the order of those
 * calls decides whose submissions are written or read.
 */
#include "ProfileTestSupport.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/SubmissionService.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace marivolt;
using namespace profiletest;
namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;
namespace fs = std::filesystem;

namespace {

// Two users of one record server, each signed in with the client tool under a token file of
// their own, publish and list submissions.
class SubmissionServerTests : public ::testing::Test {
protected:
    // The service was built on a reference to the manager, so it goes first; clearing the shared
    // container and its default settings keeps this test's server and token out of later tests.
    void TearDown() override {
        service_.reset();
        manager_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    foundation::Process::Result run(const fs::path& executable, std::vector<std::string> arguments) {
        foundation::Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        // The inherited environment is kept, but home and the XDG folders point into the temporary
        // folder, so the tools do not touch the real user's configuration.
        auto environment = foundation::Process::currentEnvironment();
        environment["HOME"] = (folder_.path() / "home").string();
        environment["XDG_CONFIG_HOME"] = (folder_.path() / "home/config").string();
        environment["XDG_DATA_HOME"] = (folder_.path() / "home/data").string();
        configuration.environment = environment;
        return foundation::Process::run(configuration);
    }
    // Adds a user and signs them in under their own token file; gives the user record name.
    std::string signIn(const std::string& label) {
        auto added = run(cloudtest::ServerProcess::executable(),
                         {"--folder", (folder_.path() / "server").string(), "user", "add", label});
        // A fatal assertion needs a function returning void, so failures in this helper are
        // recorded without stopping it.
        EXPECT_TRUE(added.termination.succeeded()) << added.error;
        std::istringstream words(added.output);
        // The output is read as four words, of which the second is the user record name and the
        // fourth the login code; the other two land in a throwaway variable.
        std::string word, user, code;
        words >> word >> user >> word >> code;
        auto login = run(fs::path(MARIVOLT_BINARY_DIR) / "bin/marivolt-cloud",
                         {"--token-file", tokenFile(label).string(), "login", server_->url(), code});
        EXPECT_TRUE(login.termination.succeeded()) << login.error;
        return user;
    }
    fs::path tokenFile(const std::string& label) const {
        return folder_.path() / ("token-" + label + ".json");
    }

    // A cloud manager and submission service acting for one signed-in user.
    void actAs(const std::string& label) {
        service_.reset();
        manager_.reset();
        cloud::ContainerSettings settings;
        settings.serverURL = server_->url();
        settings.tokenFile = tokenFile(label);
        // Each label has its own client folder, so local files of one user do not mix with the
        // other's.
        settings.folder = folder_.path() / ("client-" + label);
        settings.sleep = [](double) {};
        // The defaults are set before the shared container is dropped, and the manager is made
        // after both, so that it works on a container with this user's token.
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        manager_ = std::make_unique<CloudKitManager>();
        runOnMain<bool>([this]() -> core::Task<bool> {
            co_await manager_->checkAvailability(1);
            co_return true;
        });
        ASSERT_TRUE(manager_->canWriteUserProfile());
        service_ = std::make_unique<SubmissionService>(*manager_);
    }
    void publish(const std::string& name) {
        std::vector<fs::path> files;
        // The order matches the file parameters of createSubmission, and each file has its own
        // content, such as "ada-1 video".
        for (const char* kind : {"video", "thumb", "large-thumb", "preview", "large-preview"}) {
            files.push_back(folder_.path() / (name + "-" + kind));
            std::ofstream(files.back(), std::ios::binary) << name << " " << kind;
        }
        SubmissionRecord record(cloud::Record::make("Submission", cloud::RecordID(name)));
        record.setTitle(name);
        SubmissionService::Progress progress = [](double) {};
        // Capturing by reference works because runOnMain returns only once it has the task's
        // outcome.
        auto outcome = runOnMain<bool>([&]() -> core::Task<bool> {
            co_await service_->createSubmission(record, files[0], files[1], files[2], files[3], files[4],
                                                progress);
            co_return true;
        });
        ASSERT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
    }
    std::vector<std::string> listed() {
        auto outcome =
            runOnMain<std::vector<SubmissionRecord>>([this]() -> core::Task<std::vector<SubmissionRecord>> {
                co_return co_await service_->fetchUserSubmissions();
            });
        EXPECT_TRUE(outcome.value) << CloudKitError::describe(outcome.error);
        std::vector<std::string> names;
        // A failed listing has no value; it is reported above and then read as an empty list.
        for (const auto& record : outcome.value.value_or(std::vector<SubmissionRecord>{})) {
            names.push_back(record.record()->recordID().recordName);
        }
        return names;
    }

    // Declared first and so destroyed last, after the server and clients that keep files in it.
    foundation::TemporaryDirectory folder_{"kit-submissions-server"};
    std::optional<cloudtest::ServerProcess> server_;
    std::unique_ptr<CloudKitManager> manager_;
    std::unique_ptr<SubmissionService> service_;
};

TEST_F(SubmissionServerTests, EachUserListsOnlyTheirOwnSubmissions) {
    server_.emplace(folder_.path() / "server", "");
    const std::string ada = signIn("Ada");
    const std::string bob = signIn("Bob");
    ASSERT_NE(ada, bob);

    actAs("Ada");
    publish("ada-1");
    publish("ada-2");
    actAs("Bob");
    publish("bob-1");
    // Ada's two records are already on the server at this point, so a listing without a filter by
    // user would give three names.
    EXPECT_EQ(listed(), std::vector<std::string>{"bob-1"});
    actAs("Ada");
    const auto own = listed();
    // Compared as sets, because this test checks whose records are listed and not their order.
    EXPECT_EQ(std::set<std::string>(own.begin(), own.end()), (std::set<std::string>{"ada-1", "ada-2"}));
}

} // namespace
