/*
 * Starts the record server as a separate process and drives it from three sides: client containers
 * in this process, the administrator's commands of the server's executable, and the marivolt-cloud
 * tool. The fixture launches the server on a temporary folder and enrols two users, which turns a
 * one-time code into a token file and builds a container on that file. Container, tool and sign-in
 * calls meet in the token file, so a change made by one is seen by the others. A test that needs
 * other server options destroys the running server before it starts the next on the same folder.
 */
#include "CloudTestSupport.hpp"

#include "Platform/cloud/ClientEngine.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/net/URLSession.hpp"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace cloudtest;
using platform::foundation::Json;
namespace fs = std::filesystem;
namespace net = platform::net;

namespace {

constexpr const char* kContainer = "iCloud.com.pelwarn.Marivolt";

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record server without a development user: writes need the tokens of its users, Alice and
// Bob, who signed in with the marivolt-cloud tool. Every process's files stay in the test's folder.
class RecordServerUsersTests : public ::testing::Test {
protected:
    // One enrolled user. The name is taken from the output of the add command, not from the label
    // passed to enrol(), because it is the one that revoking takes and the server reports as
    // userRecordName.
    struct Person {
        std::string name;
        fs::path tokenFile;
        std::string output; // of the administrator's command and the sign-in
        std::shared_ptr<Container> container;
        Database& database() { return container->publicCloudDatabase(); }
    };

    void SetUp() override { start({}); }

    // Replaces the server and both users, so an engine reference taken before the call must be
    // fetched again. make_unique runs before the old pointer is released, so a caller that already
    // has a server resets it first; otherwise two processes would share the folder.
    void start(std::vector<std::string> extra) {
        server = std::make_unique<ServerProcess>(folder / "server", "", std::move(extra));
        alice = enrol("Alice");
        bob = enrol("Bob");
    }

    platform::foundation::Process::Result run(const fs::path& executable,
                                              std::vector<std::string> arguments) {
        platform::foundation::Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        // Keeps the inherited variables and redirects the home and XDG folders into the test's
        // folder, so that paths a child process derives from them stay off the real home folder.
        auto environment = platform::foundation::Process::currentEnvironment();
        environment["HOME"] = (folder / "home").string();
        environment["XDG_CONFIG_HOME"] = (folder / "home/config").string();
        environment["XDG_DATA_HOME"] = (folder / "home/data").string();
        configuration.environment = environment;
        return platform::foundation::Process::run(configuration);
    }
    platform::foundation::Process::Result cloudd(std::vector<std::string> arguments) {
        // The folder is the running server's own, so these commands act on its accounts while it
        // runs. The option goes in front of the command: user add Alice becomes --folder, the
        // path, user add Alice.
        arguments.insert(arguments.begin(), {"--folder", (folder / "server").string()});
        return run(ServerProcess::executable(), std::move(arguments));
    }
    platform::foundation::Process::Result tool(const Person& person, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--token-file", person.tokenFile.string()});
        return run(fs::path(MARIVOLT_BINARY_DIR) / "bin/marivolt-cloud", std::move(arguments));
    }

    // Makes a user and signs in: the add command prints a code, the tool exchanges it at the
    // server, and the token lands in the person's file. The server must already run. EXPECT is
    // used because ASSERT returns without a value and does not compile in a function that returns
    // one.
    Person enrol(const std::string& label) {
        Person person;
        auto added = cloudd({"user", "add", label});
        EXPECT_TRUE(added.termination.succeeded()) << added.error;
        std::istringstream lines(added.output);
        std::string word, code;
        // The output is read as four words separated by white space: the second is the name, the
        // fourth the code, and the first and third are read into the same variable and dropped.
        lines >> word >> person.name >> word >> code;
        person.tokenFile = folder / "home/config/Marivolt" / (label + ".json");
        auto login = tool(person, {"login", server->url(), code});
        EXPECT_TRUE(login.termination.succeeded()) << login.error;
        person.output = added.output + login.output + login.error;
        person.container = container(person.tokenFile);
        return person;
    }

    std::shared_ptr<Container> container(const fs::path& tokenFile) {
        ContainerSettings settings;
        settings.serverURL = server->url();
        settings.tokenFile = tokenFile;
        settings.sleep = [](double) {};
        return Container::make(kContainer, settings);
    }

    static std::string token(const Person& person) { return CloudCredentials::read(person.tokenFile)->token; }

    // Declared first and so destroyed last: the containers go, then the server process, and the
    // folder they work in is removed after them.
    platform::foundation::TemporaryDirectory folder{"cloud-users"};
    std::unique_ptr<ServerProcess> server;
    Person alice;
    Person bob;
};

// The conformance suite's two-user cases run on every engine (RecordUsersTests); these are the
// server's own: where a token goes, enrolment codes, signing out.
TEST_F(RecordServerUsersTests, ATokenGoesOnlyToItsServerAndACodeWorksOnce) {
    // Alice's token in a file that names another server is not sent to this one.
    auto copied = *CloudCredentials::read(alice.tokenFile);
    // The token itself stays valid. Alice's own file, holding the same token, still gives an
    // account below, so the name of the server alone makes the difference.
    copied.server = "https://elsewhere.example";
    CloudCredentials::write(folder / "elsewhere.json", copied);
    EXPECT_EQ(container(folder / "elsewhere.json")->accountStatus(), AccountStatus::noAccount);
    EXPECT_EQ(alice.container->accountStatus(), AccountStatus::available);

    // An enrolment code is used up by its first exchange.
    auto added = cloudd({"user", "add", "Carol"});
    std::istringstream lines(added.output);
    std::string word, name, code;
    lines >> word >> name >> word >> code;
    EXPECT_NO_THROW(CloudCredentials::login(server->url(), code, folder / "carol.json"));
    EXPECT_EQ(codeOf([&] { CloudCredentials::login(server->url(), code, folder / "again.json"); }),
              Error::Code::notAuthenticated);
    EXPECT_FALSE(fs::exists(folder / "again.json"));
    // A revoked token is no account for reads either, and signing out forgets the token.
    ASSERT_TRUE(cloudd({"user", "revoke", alice.name}).termination.succeeded());
    // Revoking leaves Alice's file in place. No step of this test saves s1, and the answer is
    // notAuthenticated all the same, not unknownItem: the refused token outweighs the missing
    // record.
    EXPECT_EQ(codeOf([&] { alice.database().record(RecordID("s1")); }), Error::Code::notAuthenticated);
    EXPECT_TRUE(tool(bob, {"logout"}).termination.succeeded());
    EXPECT_EQ(bob.container->accountStatus(), AccountStatus::noAccount);
}

// The server's own files (the accounts in "users.sqlite", the cursor key) are no containers:
// an anonymous request naming one is refused and opens nothing, so the administrator's commands
// beside the running server go on working on the same accounts.
TEST_F(RecordServerUsersTests, TheServersOwnFilesAreNoContainersAndTheAdministratorsCommandsKeepWorking) {
    net::URLSession session;
    // Sends plain HTTP past the client engine, so that the status code and the error's JSON can be
    // checked as they arrive. An empty token means an anonymous request. The body is parsed
    // whatever the status, so a refusal has to be JSON too.
    auto call = [&](const std::string& method, const std::string& path, const std::string& body = {},
                    const std::string& token = {}) {
        net::URLRequest request(*platform::foundation::URL::parse(server->url() + path));
        request.httpMethod = method;
        if (method == "POST") {
            request.httpBody = platform::foundation::Data::fromString(body);
            request.setValue("application/json", "Content-Type");
        }
        if (!token.empty())
            request.setValue("Bearer " + token, "Authorization");
        auto [data, response] = session.dataSync(request);
        return std::make_pair(response.statusCode, platform::foundation::parseJson(data.view()));
    };
    for (const char* name : {"users", "users.sqlite", "users.sqlite-wal", "users.sqlite-shm", "cursor-key"}) {
        const std::string prefix = std::string("/v1/") + name;
        for (auto [status, json] :
             {call("GET", prefix + "/account"),
              call("POST", prefix + "/public/fetch", R"({"recordIDs": [{"recordName": "a"}]})"),
              call("POST", prefix + "/public/query", R"({"query": {"recordType": "T"}})")}) {
            EXPECT_EQ(status, 404) << name;
            EXPECT_EQ(json.at("error").at("code"), static_cast<int>(Error::Code::badContainer)) << name;
            EXPECT_NE(json.at("error").at("description").get<std::string>().find("server's own files"),
                      std::string::npos)
                << name;
        }
    }
    EXPECT_FALSE(fs::exists(folder / "server/users.assets"));

    // A code made beside the running server is exchanged; a revoked token is refused.
    auto added = cloudd({"user", "add", "Carol"});
    ASSERT_TRUE(added.termination.succeeded()) << added.error;
    std::istringstream lines(added.output);
    std::string word, name, code;
    lines >> word >> name >> word >> code;
    auto [issuedStatus, issued] =
        call("POST", "/v1/tokens", platform::foundation::writeJson(Json{{"code", code}}));
    ASSERT_EQ(issuedStatus, 200) << issued.dump();
    const std::string carol = issued.at("token");
    EXPECT_EQ(issued.at("userRecordName"), name);
    const std::string save = platform::foundation::writeJson(
        Json{{"saves", Json::array({wire::encodeRecord(*Record::make("Submission", RecordID("c1")))})}});
    // The same body is sent before and after the revocation. It is accepted with 200 here, which
    // shows that the later 401 is about the token and not about the request.
    EXPECT_EQ(call("POST", std::string("/v1/") + kContainer + "/public/modify", save, carol).first, 200);
    auto revoked = cloudd({"user", "revoke", name});
    ASSERT_TRUE(revoked.termination.succeeded()) << revoked.error;
    EXPECT_NE(revoked.output.find("revoked 1 tokens"), std::string::npos) << revoked.output;
    auto [refusedStatus, refused] =
        call("POST", std::string("/v1/") + kContainer + "/public/modify", save, carol);
    EXPECT_EQ(refusedStatus, 401);
    EXPECT_EQ(refused.at("error").at("code"), static_cast<int>(Error::Code::notAuthenticated));
    // The other users go on.
    EXPECT_NO_THROW(alice.database().save(*Record::make("Submission", RecordID("a1"))));
}

TEST_F(RecordServerUsersTests, ATokenAppearsOnlyInItsPrivateFile) {
    alice.database().save(*Record::make("Submission", RecordID("s1")));
    auto status = tool(alice, {"status"});
    EXPECT_TRUE(status.termination.succeeded()) << status.error;
    EXPECT_NE(status.output.find(alice.name), std::string::npos);
    // Stopped before its files are read, so that they no longer change under the search.
    server->stop();

    const std::string secret = token(alice);
    // The length matters for the searches below: an empty string is found in any text, and a very
    // short one could turn up by chance.
    ASSERT_GE(secret.size(), 43u);
    EXPECT_EQ(fs::status(alice.tokenFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(alice.output.find(secret), std::string::npos);
    EXPECT_EQ(status.output.find(secret), std::string::npos);
    // Nowhere else in the test's folder: the server's log and store, the defaults, the data.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        if (!entry.is_regular_file() || entry.path() == alice.tokenFile)
            continue;
        EXPECT_EQ(contents(entry.path()).find(secret), std::string::npos) << entry.path();
    }
    // The server keeps the token's hash.
    auto store = contents(folder / "server/users.sqlite") + contents(folder / "server/users.sqlite-wal");
    auto hash = platform::foundation::Sha256::hash(secret);
    EXPECT_NE(store.find(std::string(hash.view())), std::string::npos);
}

TEST_F(RecordServerUsersTests, ATokensRequestBudgetIsAnsweredWithRateLimitedAndRetryAfter) {
    server.reset();
    start({"--rate-limit", "3"});
    // The record x is not saved, but a fetch of a list reports that per record and does not throw,
    // so the loop sees whether the request itself was let through. With a limit of 3, requests 0,
    // 1 and 2 pass and the fourth is refused.
    for (int i = 0; i < 3; ++i)
        EXPECT_NO_THROW(alice.database().records({RecordID("x")})) << i;
    try {
        alice.database().records({RecordID("x")});
        FAIL() << "expected requestRateLimited";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::requestRateLimited);
        ASSERT_TRUE(error.retryAfterSeconds());
        EXPECT_GT(*error.retryAfterSeconds(), 0);
        EXPECT_LE(*error.retryAfterSeconds(), 60);
    }
    // Another user's budget is their own.
    EXPECT_NO_THROW(bob.database().records({RecordID("x")}));
}

// A page read ahead that the server refuses (past the token's budget) is refused to the request
// that asks for it, once, as that request is refused without read-ahead; the same cursor asked
// for again is a new request, answered by a server without the budget.
TEST_F(RecordServerUsersTests, AReadAheadPagesErrorIsReportedOnceAsWithoutReadAhead) {
    std::vector<RecordPtr> saved;
    // Fourteen records, r100 to r113, read three to a page give five pages of 3, 3, 3, 3 and 2.
    // They are stored before the walks restart the server and survive because the folder stays the
    // same.
    for (int i = 0; i < 14; ++i)
        saved.push_back(Record::make("Marivolt", RecordID("r" + std::to_string(100 + i))));
    bob.database().modifyRecords(saved, {});
    struct Outcome {
        std::vector<std::string> names;
        int pages = 0;
        int pagesBeforeTheError = -1;
        std::string error;
    };
    // Reads all pages on a new server that allows four requests for a token. Pages one to four use
    // up the budget, the fifth request is refused, the server is replaced by one without the
    // limit, and the same cursor then brings the last two records.
    auto walk = [&](bool readAhead) {
        server.reset();
        start({"--rate-limit", "4"});
        // Taken after start(), which replaces Alice and her container; a reference from before
        // could dangle. The cast throws if the engine is of another type.
        auto& engine = dynamic_cast<ClientEngine&>(alice.database().engine());
        engine.setReadAhead(readAhead);
        Outcome outcome;
        auto take = [&](const QueryResponse& response) {
            for (const auto& [id, result] : response.matchResults)
                outcome.names.push_back(id.recordName);
            ++outcome.pages;
            return response.cursor;
        };
        auto cursor = take(alice.database().records(Query("Marivolt", Predicate(), {{"creationDate", true}}),
                                                    std::nullopt, std::nullopt, 3));
        while (cursor) {
            // Each page read ahead is answered (or refused) before it is asked for, so the
            // refusal is the read-ahead's when there is one.
            if (readAhead && outcome.pages >= 2 && outcome.error.empty()) {
                // Reached from the second page on, until the refusal has been seen. After page
                // four the answer waited for is the refusal of page five. The deadline keeps a
                // missing read-ahead from hanging the test; the checks after the loop then fail.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (engine.readAheadsHeld(true) == 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                EXPECT_EQ(engine.readAheadsHeld(true), 1u);
                EXPECT_EQ(engine.readAheadsHeld(), 1u) << "one page ahead of the query";
            }
            try {
                cursor = take(alice.database().records(*cursor, std::nullopt, 3));
            } catch (const Error& error) {
                // A throw leaves the cursor unchanged, so the loop asks for the same page again. A
                // second error is passed on, because repeating the request could go on without
                // end.
                if (!outcome.error.empty())
                    throw;
                outcome.error = Error::codeName(error.code()) + ": " + error.localizedDescription();
                outcome.pagesBeforeTheError = outcome.pages;
                // The port is read while the server still exists, and the next one is given the
                // same number: Alice's container keeps the URL it was made with. Her token stays
                // valid too, since the accounts lie in the folder.
                const int port = server->port();
                server.reset();
                server = std::make_unique<ServerProcess>(folder / "server", "", std::vector<std::string>{}, port);
            }
        }
        return outcome;
    };
    const Outcome without = walk(false);
    const Outcome with = walk(true);
    EXPECT_EQ(without.error, "requestRateLimited: Too many requests; try again later");
    EXPECT_EQ(with.error, without.error);
    EXPECT_EQ(with.pagesBeforeTheError, without.pagesBeforeTheError);
    EXPECT_EQ(without.pagesBeforeTheError, 4);
    EXPECT_EQ(with.names, without.names);
    EXPECT_EQ(without.names.size(), 14u);
}

// Counts the account-changed notifications of one container identifier.
class AccountChanges {
public:
    AccountChanges() {
        // The callback may run on another thread, so the count is changed under the mutex. It
        // captures this, which is why the destructor has to remove the observer.
        token_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            Container::kAccountChangedNotification, std::string(kContainer), nullptr,
            [this](const platform::foundation::Notification&) {
                std::lock_guard lock(mutex_);
                ++count_;
                changed_.notify_all();
            });
    }
    ~AccountChanges() { platform::foundation::NotificationCenter::defaultCenter().removeObserver(token_); }
    // Waits until `count` arrived, then a little longer to see that no more do.
    int settle(int count) {
        // The argument is the total since construction, not an increase: after settle(1) the next
        // change is awaited with settle(2). The lock is released while waiting, which lets the
        // callback count. If too few arrive, the first wait ends after five seconds and the
        // smaller number is returned; a surplus one ends the second wait early and is included.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return count_ >= count; });
        changed_.wait_for(lock, std::chrono::milliseconds(150), [&] { return count_ > count; });
        return count_;
    }

private:
    platform::foundation::NotificationObserverToken token_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST_F(RecordServerUsersTests, TheAccountChangedNotificationComesOncePerChangeOfTheSignedInUser) {
    auto tokenFile = folder / "home/config/Marivolt/Shared.json";
    Person shared;
    shared.tokenFile = tokenFile;
    AccountChanges changes;
    auto watched = container(tokenFile);
    auto code = [&](const std::string& label) {
        std::istringstream lines(cloudd({"user", "add", label}).output);
        std::string word, name, value;
        lines >> word >> name >> word >> value;
        return value;
    };
    // A sign-in in this process, a sign-out, and a sign-in of another user by another process.
    CloudCredentials::login(server->url(), code("Dora"), tokenFile);
    EXPECT_EQ(changes.settle(1), 1);
    EXPECT_EQ(watched->accountStatus(), AccountStatus::available);
    CloudCredentials::logout(tokenFile);
    EXPECT_EQ(changes.settle(2), 2);
    EXPECT_EQ(watched->accountStatus(), AccountStatus::noAccount);
    // Here a child process writes the token file; nothing in this process calls login, yet the
    // notice must come.
    ASSERT_TRUE(tool(shared, {"login", server->url(), code("Eve")}).termination.succeeded());
    EXPECT_EQ(changes.settle(3), 3);
    EXPECT_EQ(watched->userRecordID(), RecordID(CloudCredentials::read(tokenFile)->userRecordName));
}

TEST(LocalAccountChanges, TheAccountChangedNotificationComesOncePerUserSwitch) {
    platform::foundation::TemporaryDirectory folder("cloud-account");
    ContainerSettings settings;
    settings.folder = folder.path();
    auto local = Container::make(kContainer, settings);
    AccountChanges changes;
    local->setUserRecordName("_someoneElse");
    EXPECT_EQ(changes.settle(1), 1);
    local->setUserRecordName("_someoneElse"); // no change, no notice
    // Sets the status the container already has, which counts as no change, as the repeated name
    // does. settle(1) then waits just the short period for a surplus notice.
    local->setAccountStatus(AccountStatus::available);
    EXPECT_EQ(changes.settle(1), 1);
    local->setAccountStatus(AccountStatus::noAccount);
    EXPECT_EQ(changes.settle(2), 2);
}

} // namespace
