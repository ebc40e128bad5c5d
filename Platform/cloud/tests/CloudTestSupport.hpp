#pragma once

#include "Platform/cloud/ClientEngine.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/tests/PrivatePostgres.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace cloudtest {

using namespace platform::cloud;

// The engines every conformance test runs against: the local engine, and the client engine with
// a record server on SQLite or on PostgreSQL.
enum class EngineKind { local, server, postgres };

inline std::string engineName(const ::testing::TestParamInfo<EngineKind>& info) {
    switch (info.param) {
    case EngineKind::local:
        return "LocalEngine";
    case EngineKind::server:
        return "RecordServer";
    case EngineKind::postgres:
        return "RecordServerOnPostgres";
    }
    return "Unknown";
}

// The server's arguments for its store: SQLite files in its folder, or a fresh database of the
// test executable's private PostgreSQL.
struct StoreArguments {
    std::string postgres; // the connection string, or empty
    explicit StoreArguments(EngineKind kind) {
        if (kind == EngineKind::postgres)
            postgres = PrivatePostgres::shared().newDatabase();
    }
    std::vector<std::string> arguments() const {
        if (postgres.empty())
            return {};
        return {"--postgres", postgres};
    }
    // How many asset contents the database holds.
    std::size_t assetRows() const {
        platform::cloud::server::PostgresConnection connection(postgres);
        return static_cast<std::size_t>(connection.query("SELECT COUNT(*) FROM assets").integer(0, 0));
    }
};

// A container on a fresh engine in a temporary folder: the local engine with a clock that ticks
// one second per reading, or a record server of its own on that folder acting for "_localUser".
// The sleep only records what it was asked to wait.
class CloudFixture : public ::testing::TestWithParam<EngineKind> {
protected:
    void SetUp() override {
        if (onServer())
            server = std::make_unique<ServerProcess>(folder / "server", "_localUser", store.arguments());
        container = Container::make(kIdentifier, settingsFor("_localUser"));
    }

    bool onServer() const { return GetParam() != EngineKind::local; }

    // Settings of another client of the same store: the same file for the local engine, the same
    // server for the record server.
    ContainerSettings settingsFor(const std::string& user) {
        ContainerSettings settings;
        settings.folder = folder.path();
        settings.userRecordName = user;
        settings.now = [this] { return Date(1000.0 + ticks++); };
        settings.sleep = [this](double seconds) { sleeps.push_back(seconds); };
        if (server)
            settings.serverURL = server->url();
        settings.tokenFile = folder / "no-token.json"; // a development server: no sign-in
        return settings;
    }

    Database& database() { return container->publicCloudDatabase(); }

    // How many asset contents the store holds.
    std::size_t storedAssets() {
        if (!store.postgres.empty())
            return store.assetRows();
        auto assets =
            (onServer() ? folder / "server" : folder.path()) / (std::string(kIdentifier) + ".assets");
        std::size_t count = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator it(assets, error), end; !error && it != end;
             it.increment(error))
            count += it->is_regular_file() && it->path().filename().string()[0] != '.' ? 1 : 0;
        return count;
    }

    RecordPtr saved(const std::string& type, const std::string& name,
                    std::vector<std::pair<std::string, FieldValue>> fields) {
        auto record = Record::make(type, RecordID(name));
        for (auto& [key, value] : fields)
            record->setValue(key, value);
        return database().save(*record);
    }

    static constexpr const char* kIdentifier = "iCloud.com.pelwarn.Marivolt";
    StoreArguments store{GetParam()};
    platform::foundation::TemporaryDirectory folder{"cloud-test"};
    std::unique_ptr<ServerProcess> server;
    std::shared_ptr<Container> container;
    int ticks = 0;
    std::vector<double> sleeps;
};

// Two users of one store, Alice and Bob: for the local engine two containers on one file with
// their own user record names; for a record server, one without a development user, with two
// users added by the administrator's command and signed in with their enrolment codes.
class TwoUserFixture : public ::testing::TestWithParam<EngineKind> {
protected:
    struct Person {
        std::string name;
        std::filesystem::path tokenFile;
        std::shared_ptr<Container> container;
        Database& database() { return container->publicCloudDatabase(); }
    };

    void SetUp() override {
        if (onServer())
            server = std::make_unique<ServerProcess>(folder / "server", "", store.arguments());
        alice = enrol("Alice");
        bob = enrol("Bob");
    }

    bool onServer() const { return GetParam() != EngineKind::local; }

    ContainerSettings settings() {
        ContainerSettings settings;
        settings.folder = folder / "client";
        settings.sleep = [](double) {};
        settings.tokenFile = folder / "nobody.json";
        if (server)
            settings.serverURL = server->url();
        return settings;
    }

    platform::foundation::Process::Result cloudd(std::vector<std::string> arguments) {
        platform::foundation::Process::Configuration configuration;
        configuration.executable = ServerProcess::executable();
        configuration.arguments = {"--folder", (folder / "server").string()};
        auto storeArguments = store.arguments(); // the users are the database's with PostgreSQL
        configuration.arguments.insert(configuration.arguments.end(), storeArguments.begin(),
                                       storeArguments.end());
        configuration.arguments.insert(configuration.arguments.end(), arguments.begin(), arguments.end());
        return platform::foundation::Process::run(configuration);
    }

    Person enrol(const std::string& label) {
        Person person;
        auto made = settings();
        if (onServer()) {
            auto added = cloudd({"user", "add", label});
            EXPECT_TRUE(added.termination.succeeded()) << added.error;
            std::istringstream lines(added.output);
            std::string word, code;
            lines >> word >> person.name >> word >> code;
            person.tokenFile = folder / (label + ".json");
            CloudCredentials::login(server->url(), code, person.tokenFile);
            made.tokenFile = person.tokenFile;
        } else {
            person.name = "_" + label;
            made.userRecordName = person.name;
        }
        person.container = Container::make(kIdentifier, made);
        return person;
    }

    // A reader without an account: no token for the server, no account for the local engine.
    std::shared_ptr<Container> anonymous() {
        auto container = Container::make(kIdentifier, settings());
        if (!onServer())
            container->setAccountStatus(AccountStatus::noAccount);
        return container;
    }

    // Ends a person's sign-in: the administrator revokes the user's tokens on the server; the
    // local engine's account goes away.
    void revoke(Person& person) {
        if (onServer()) {
            auto revoked = cloudd({"user", "revoke", person.name});
            EXPECT_TRUE(revoked.termination.succeeded()) << revoked.error;
        } else {
            person.container->setAccountStatus(AccountStatus::noAccount);
        }
    }

    static constexpr const char* kIdentifier = "iCloud.com.pelwarn.Marivolt";
    StoreArguments store{GetParam()};
    platform::foundation::TemporaryDirectory folder{"cloud-users"};
    std::unique_ptr<ServerProcess> server;
    Person alice;
    Person bob;
};

// The PostgreSQL engine's cases are a test executable of their own (PlatformCloudPostgresTests),
// so its private PostgreSQL is made once for all the cases of a process.
#ifdef MARIVOLT_CLOUD_POSTGRES
#define CLOUD_ENGINES(suite)                                                                                 \
    INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values(EngineKind::postgres), engineName)
#define CLOUD_LOCAL_ENGINE(suite) GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(suite)
#else
#define CLOUD_ENGINES(suite)                                                                                 \
    INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values(EngineKind::local, EngineKind::server),       \
                             engineName)
#define CLOUD_LOCAL_ENGINE(suite)                                                                            \
    INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values(EngineKind::local), engineName)
#endif

inline std::vector<std::string> names(const QueryResponse& response) {
    std::vector<std::string> out;
    for (const auto& [id, result] : response.matchResults)
        out.push_back(id.recordName);
    return out;
}

inline Error::Code codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.code();
    }
    ADD_FAILURE() << "expected an error";
    return Error::Code::internalError;
}

} // namespace cloudtest
