// The private PostgreSQL of the tests and benchmarks holds a gigabyte or more once a benchmark
// has filled it: whatever way its process ends, the cluster stops and its folder goes.
#include "Platform/cloud/tests/PrivatePostgres.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kChildVariable = "MARIVOLT_PRIVATE_CLUSTER_CHILD";

template <class Condition> bool waitUntil(Condition condition, std::chrono::seconds bound) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// This test executable again, running only the child case below in a process group of its own
// (as a test runner starts a test), told where to write its cluster's folder and how to end.
pid_t startChild(const fs::path& report, const std::string& ending) {
    std::string variable = std::string(kChildVariable) + "=" + report.string() + ":" + ending;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string executable = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=PrivateClusterChild.*";
    char* argv[] = {executable.data(), filter.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    int failed = posix_spawn(&child, executable.c_str(), nullptr, &attributes, argv, environment.data());
    posix_spawnattr_destroy(&attributes);
    return failed ? -1 : child;
}

std::string readReport(const fs::path& report) {
    std::ifstream in(report);
    std::string folder;
    std::getline(in, folder);
    return folder;
}

// Waits (bounded) for the child's end; its wait status, or -1.
int reap(pid_t child, std::chrono::seconds bound) {
    int status = -1;
    bool ended = waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, bound);
    if (!ended) {
        ::killpg(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return status;
}

class PostgresPrivateCluster : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ignored;
        fs::remove(report, ignored);
    }
    fs::path report = fs::temp_directory_path() /
                      ("marivolt-cluster-report-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

} // namespace

// Not a case of its own: the process the cases below start.
TEST(PrivateClusterChild, HoldsAClusterUntilItEnds) {
    const char* request = std::getenv(kChildVariable);
    if (!request)
        GTEST_SKIP() << "run by PostgresPrivateCluster's cases";
    std::string text = request;
    auto colon = text.rfind(':');
    fs::path report = text.substr(0, colon);
    std::string ending = text.substr(colon + 1);
    cloudtest::PrivatePostgres cluster;
    cluster.newDatabase(); // the cluster answers
    {
        std::ofstream out(report.string() + ".partial");
        out << cluster.folder().string() << "\n";
    }
    fs::rename(report.string() + ".partial", report);
    if (ending == "hold")
        for (;;)
            ::pause();
}

TEST_F(PostgresPrivateCluster, ANormalEndStopsTheClusterAndRemovesItsFolder) {
    pid_t child = startChild(report, "end");
    ASSERT_GT(child, 0);
    int status = reap(child, 120s);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::string folder = readReport(report);
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(folder); }, 30s)) << folder << " is left";
}

// A runner that gives up on a test kills its whole process group at once; the cluster, which
// pg_ctl started in a session of its own, must not outlive it, nor its folder.
TEST_F(PostgresPrivateCluster, KillingTheWholeProcessGroupStillStopsTheClusterAndRemovesItsFolder) {
    pid_t child = startChild(report, "hold");
    ASSERT_GT(child, 0);
    bool reported = waitUntil([&] { return fs::exists(report); }, 120s);
    std::string folder = reported ? readReport(report) : std::string();
    ::killpg(child, SIGKILL);
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(reported) << "the child never reported its cluster";
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(WIFSIGNALED(status));
    bool removed = waitUntil([&] { return !fs::exists(folder); }, 60s);
    EXPECT_TRUE(removed) << folder << " is left";
    if (!removed) {
        // Leave nothing behind for the next run, whatever this one found.
        std::string stop = "/usr/lib/postgresql/15/bin/pg_ctl -D '" + folder +
                           "/data' -m immediate -w stop >/dev/null 2>&1";
        if (::geteuid() == 0)
            stop = "/usr/bin/setpriv --reuid=postgres --regid=postgres --init-groups " + stop;
        [[maybe_unused]] int ignored = std::system(stop.c_str());
        std::error_code error;
        fs::remove_all(folder, error);
    }
}
