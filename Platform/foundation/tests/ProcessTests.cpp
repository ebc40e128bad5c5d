/*
 * Runs a small helper program through Process and checks what reaches it and what comes back. The
 * helper's first argument selects its behaviour, and child() builds the configuration for it.
 * Tests that need just the result use Process::run(), which feeds the input and collects output,
 * errors and termination; the others use Process::start() and handle waiting, signals and
 * descriptors themselves. Where a test signals or destroys a waiting child, it first reads the
 * child's "ready" line, so that it does not race the child's start.
 */
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace platform::foundation;
using namespace std::chrono_literals;

namespace {

// The helper's folder comes from a macro that the build of this test has to define as a string.
const std::string kChild = std::string(MARIVOLT_TEST_HELPER_DIR) + "/process_child";

// Sets the program and its arguments only; streams, environment, working folder and group keep
// their defaults until a test changes them.
Process::Configuration child(std::vector<std::string> arguments) {
    Process::Configuration c;
    c.executable = kChild;
    c.arguments = std::move(arguments);
    return c;
}

// Reads one byte at a time so that nothing after the newline is taken from the pipe. End of file
// or an error also ends the line, so a child that exits early gives a short or empty string.
std::string readLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

} // namespace

TEST(Process, ArgumentsReachTheChildUntouchedByAnyShell) {
    // A shell would expand, split, unquote or run these, and would drop the empty one. The helper
    // prints one argument per line, so even a lost empty argument shows as a missing blank line.
    const std::vector<std::string> args = {"$HOME", "a b", "'q'", "; rm -rf /", "`x`", "*", ""};
    std::vector<std::string> argv = {"args"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = Process::run(child(argv));
    EXPECT_TRUE(r.termination.succeeded());
    std::string expected;
    for (const auto& a : args)
        expected += a + "\n";
    EXPECT_EQ(r.output, expected);
}

TEST(Process, InputOutputAndErrorPipes) {
    // 300,000 bytes are more than a Linux pipe holds by default (65,536), so run() has to read
    // output while it still writes input; otherwise both sides could block on full pipes.
    std::string input;
    for (int i = 0; i < 300000; ++i)
        input += static_cast<char>('a' + i % 26);
    const auto r = Process::run(child({"echo"}), input);
    EXPECT_EQ(r.output, input);
    EXPECT_EQ(r.error, "done");
    EXPECT_TRUE(r.termination.succeeded());

    // Megabytes on both streams at once do not deadlock.
    const auto flood = Process::run(child({"flood", "2000000"}));
    // The helper sends a little more than asked for: 2000896 is 1954 * 1024, the first multiple of
    // 1024 above 2000000.
    EXPECT_EQ(flood.output.size(), 2000896u);
    EXPECT_EQ(flood.error.size(), 2000896u);

    // Error merged into output keeps the order of writes.
    auto merged = child({"both"});
    // With one shared stream the order of the three writes can be seen; two separate pipes would
    // lose it.
    merged.standardError = ProcessStream::toOutput();
    EXPECT_EQ(Process::run(merged).output, "out1\nerr1\nout2\n");
}

TEST(Process, ChildThatStopsReadingDoesNotStopUs) {
    const auto r = Process::run(child({"ignore-input"}), std::string(1 << 20, 'x'));
    EXPECT_TRUE(r.termination.succeeded());
    Process p = Process::start([] {
        auto c = child({"ignore-input"});
        c.standardInput = ProcessStream::pipe();
        return c;
    }());
    // Waiting first makes sure that the child, and with it the reading end, is gone. The write
    // then fails for certain instead of depending on timing.
    p.wait();
    EXPECT_FALSE(p.writeInput(std::string(1 << 20, 'x'))); // EPIPE, not SIGPIPE
}

TEST(Process, ExitStatusAndSignals) {
    EXPECT_EQ(Process::run(child({"exit", "0"})).termination,
              (ProcessTermination{ProcessTermination::Reason::Exit, 0}));
    EXPECT_EQ(Process::run(child({"exit", "42"})).termination,
              (ProcessTermination{ProcessTermination::Reason::Exit, 42}));

    auto waiting = child({"wait"});
    waiting.standardOutput = ProcessStream::pipe();
    Process p = Process::start(waiting);
    // A signal sent before this line arrives could hit the child before it is ready to answer, and
    // the exit status 7 expected below might not come.
    EXPECT_EQ(readLine(p.outputFd()), "ready");
    EXPECT_TRUE(p.isRunning());
    // nullopt means that the time ran out; the child goes on running and can still be signalled
    // and waited for.
    EXPECT_EQ(p.waitFor(20ms), std::nullopt);
    EXPECT_TRUE(p.terminate());
    const auto t = p.waitFor(10s);
    ASSERT_TRUE(t);
    // The child answers the request by exiting with a status of its own, so the reason is Exit and
    // not UncaughtSignal.
    EXPECT_EQ(*t, (ProcessTermination{ProcessTermination::Reason::Exit, 7}));
    EXPECT_FALSE(p.isRunning());
    // Once reaped nothing more is sent: the pid may belong to another process by now.
    EXPECT_FALSE(p.kill());
    EXPECT_FALSE(p.terminate());
    // A child can be reaped only once, so later calls have to return the stored result.
    EXPECT_EQ(p.wait(), *t);

    Process q = Process::start(waiting);
    EXPECT_EQ(readLine(q.outputFd()), "ready");
    EXPECT_TRUE(q.kill());
    // SIGKILL cannot be caught, so here the value is the signal's number and not an exit status.
    EXPECT_EQ(q.wait(), (ProcessTermination{ProcessTermination::Reason::UncaughtSignal, SIGKILL}));
}

TEST(Process, EnvironmentWorkingFolderAndProcessGroup) {
    auto c = child({"env", "MARIVOLT_PROCESS_TEST"});
    EXPECT_EQ(Process::run(c).output, "<unset>");
    auto env = Process::currentEnvironment();
    env["MARIVOLT_PROCESS_TEST"] = "a=b c";
    c.environment = env;
    EXPECT_EQ(Process::run(c).output, "a=b c");
    // A name cannot contain "=": the entry "A=B=x" would be read as A with the value "B=x".
    c.environment = std::map<std::string, std::string>{{"A=B", "x"}};
    EXPECT_THROW(Process::start(c), ProcessError);

    TemporaryDirectory dir("process-test");
    auto cwd = child({"cwd"});
    cwd.workingDirectory = dir.path();
    // The child reports a path with symbolic links resolved, so the expected one is resolved too.
    EXPECT_EQ(Process::run(cwd).output, std::filesystem::canonical(dir.path()).string());

    auto group = child({"pgid"});
    group.newProcessGroup = true;
    const auto out = Process::run(group).output;
    const auto space = out.find(' ');
    EXPECT_EQ(out.substr(0, space), out.substr(space + 1)); // leads its own group
}

TEST(Process, StartFailuresAreReported) {
    TemporaryDirectory dir("process-test");
    // Caught by hand because EXPECT_THROW checks the type alone, and the error number matters
    // here.
    try {
        Process::Configuration c;
        c.executable = dir / "missing";
        Process::start(c);
        FAIL() << "a missing executable started";
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.error(), ENOENT);
    }
    Process::Configuration notExecutable;
    // This file exists but has mode 0600, without any execute permission, so it fails for another
    // reason than the missing one.
    notExecutable.executable = dir / "plain";
    ::close(::open(notExecutable.executable.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_THROW(Process::start(notExecutable), ProcessError);
    EXPECT_THROW(Process::start(Process::Configuration{}), ProcessError);

    auto badDir = child({"cwd"});
    badDir.workingDirectory = dir / "nowhere";
    EXPECT_THROW(Process::start(badDir), ProcessError);
}

TEST(Process, DestroyingARunningChildEndsIt) {
    auto waiting = child({"wait"});
    waiting.standardOutput = ProcessStream::pipe();
    pid_t pid;
    int pidfd;
    {
        Process p = Process::start(waiting);
        EXPECT_EQ(readLine(p.outputFd()), "ready");
        pid = p.pid();
        pidfd = ::dup(p.pidfd());
        // Moving hands the child over and leaves p with the pid -1, so at the end of the block one
        // object alone has a child to end.
        Process moved = std::move(p);
        EXPECT_EQ(moved.pid(), pid);
        EXPECT_EQ(p.pid(), -1);
    }
    // The child is gone and reaped: waiting for it fails with ECHILD.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    ::close(pidfd);
}

TEST(Process, PipelineJoinsTwoChildren) {
    ProcessPipe pipe;
    auto first = child({"args", "one", "two"});
    first.standardOutput = ProcessStream::descriptor(pipe.writeFd());
    auto second = child({"echo"});
    second.standardInput = ProcessStream::descriptor(pipe.readFd());
    second.standardOutput = ProcessStream::pipe();
    // The helper's echo also writes "done" to its error stream, which this test does not need.
    second.standardError = ProcessStream::null();
    Process writer = Process::start(first);
    Process reader = Process::start(second);
    // Only the children hold the pipe now, so the reader sees its end when the writer exits.
    pipe.closeRead();
    pipe.closeWrite();
    // The output is drained before the waits, since a child blocked on a full pipe would never
    // exit.
    const auto [out, err] = reader.communicate();
    EXPECT_EQ(out, "one\ntwo\n");
    EXPECT_TRUE(writer.wait().succeeded());
    EXPECT_TRUE(reader.wait().succeeded());
}
