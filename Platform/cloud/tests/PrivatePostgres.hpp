#pragma once

// A private PostgreSQL for the tests: initdb and pg_ctl in a folder of its own, listening only on
// a Unix socket in that folder, stopped and removed at the end. PostgreSQL refuses to run as
// root: then it runs as the "postgres" system user (through setpriv) in a folder that user owns,
// made beside the tests' private temporary folders (which it could not pass through).

#include "Platform/cloud/server/Postgres.hpp"
#include "Platform/foundation/Process.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace cloudtest {

class PrivatePostgres {
public:
    PrivatePostgres() {
        char pattern[] = "/tmp/marivolt-postgres-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("cannot make the PostgreSQL folder");
        folder_ = pattern;
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            if (!user)
                throw std::runtime_error("running as root needs the \"postgres\" system user");
            if (::chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0)
                throw std::runtime_error("cannot hand the PostgreSQL folder to postgres");
            asPostgres_ = true;
        }
        run(tool("initdb"),
            {"-D", (folder_ / "data").string(), "-A", "trust", "-U", "postgres", "-E", "UTF8", "--no-sync"});
        start();
        watchOverTheDatabase();
    }
    ~PrivatePostgres() {
        try {
            stop();
        } catch (...) {
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    // The one of this test executable, made on first use.
    static PrivatePostgres& shared() {
        static PrivatePostgres instance;
        return instance;
    }

    // Without fsync: every commit and checkpoint still reaches the kernel before it is answered, so
    // a database stopped at once (or a killed server) loses nothing acknowledged, which is all the
    // tests stop it for; what fsync adds is safety against the machine going down, which a cluster
    // removed at the end does not need, and on a busy disk its flushes took most of the run.
    void start() {
        run(tool("pg_ctl"),
            {"-D", (folder_ / "data").string(), "-l", (folder_ / "log").string(), "-w", "start", "-o",
             "-c listen_addresses='' -c unix_socket_directories='" + folder_.string() + "' -c fsync=off"});
    }
    // Stops at once, as a crash would (no shutdown checkpoint).
    void stopImmediately() {
        run(tool("pg_ctl"), {"-D", (folder_ / "data").string(), "-m", "immediate", "-w", "stop"});
    }
    void stop() { run(tool("pg_ctl"), {"-D", (folder_ / "data").string(), "-m", "fast", "-w", "stop"}); }

    const std::filesystem::path& folder() const { return folder_; }

    std::string connectionString(const std::string& database) const {
        return "host=" + folder_.string() + " dbname=" + database + " user=postgres";
    }
    // A fresh database for one test.
    std::string newDatabase() {
        static std::atomic<int> next{0};
        std::string name = "cloud_" + std::to_string(::getpid()) + "_" + std::to_string(next++);
        platform::cloud::server::PostgresConnection admin(connectionString("postgres"));
        admin.execute("CREATE DATABASE " + name);
        return connectionString(name);
    }

private:
    // A test executable that crashes or is killed does not leave its PostgreSQL running: a small
    // watcher waits for the end of this process (its pipe's last writer) and then stops the
    // database and removes the folder. Everything it runs is prepared before the fork. The
    // watcher leaves this process's group and session and ignores the signals that end a run
    // (a shell's Ctrl-C, a runner killing the whole group at its time-out), which would otherwise
    // end it together with this process and leave the cluster (pg_ctl starts the server in a
    // session of its own) and its folder of a gigabyte or more behind.
    void watchOverTheDatabase() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) // no other child holds either end
            return;
        std::string script =
            (asPostgres_ ? "/usr/bin/setpriv --reuid=postgres --regid=postgres --init-groups " : "") +
            tool("pg_ctl").string() + " -D '" + (folder_ / "data").string() +
            "' -m immediate -w stop >/dev/null 2>&1; rm -rf '" + folder_.string() + "'";
        const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        pid_t watcher = ::fork();
        if (watcher == 0) {
            ::setsid();
            for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE})
                ::signal(signal, SIG_IGN); // kept across the exec of the shell
            ::close(ends[1]);
            char byte = 0;
            for (;;) {
                auto count = ::read(ends[0], &byte, 1);
                if (count == 0 || (count < 0 && errno != EINTR))
                    break;
            }
            ::execv("/bin/sh", const_cast<char* const*>(argv));
            ::_exit(1);
        }
        ::close(ends[0]); // ends[1] stays open until this process ends
    }

    static std::filesystem::path tool(const std::string& name) {
        for (const char* folder : {"/usr/lib/postgresql/15/bin", "/usr/local/bin", "/usr/bin"}) {
            auto path = std::filesystem::path(folder) / name;
            if (std::filesystem::exists(path))
                return path;
        }
        return name;
    }
    void run(const std::filesystem::path& executable, std::vector<std::string> arguments) {
        platform::foundation::Process::Configuration configuration;
        if (asPostgres_) {
            configuration.executable = "/usr/bin/setpriv";
            std::vector<std::string> prefix = {"--reuid=postgres", "--regid=postgres", "--init-groups",
                                               executable.string()};
            arguments.insert(arguments.begin(), prefix.begin(), prefix.end());
        } else {
            configuration.executable = executable;
        }
        configuration.arguments = std::move(arguments);
        configuration.workingDirectory = folder_;
        auto result = platform::foundation::Process::run(configuration);
        if (!result.termination.succeeded())
            throw std::runtime_error(executable.filename().string() + " failed: " + result.error +
                                     result.output);
    }

    std::filesystem::path folder_;
    bool asPostgres_ = false;
};

} // namespace cloudtest
