// The upload of a bug report: the user's files against the limits, and the diagnostics packed by
// the real archiver stand-in, read back by Python's zipfile; the work folders never outlive a call.

#include "PelwarnProduct/Diagnostics/FeedbackDiagnosticArchive.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace pelwarn {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Data;
using Error = FeedbackDiagnosticArchive::ValidationError;

// The content is one byte repeated, so it compresses to almost nothing: fine for cases about
// names, counts and raw sizes, useless for the archive budget, which needs bytes that keep their
// size.
FeedbackUploadAttachment file(std::string name, std::size_t size, char fill = 'a') {
    return {std::move(name), "application/octet-stream", Data::fromString(std::string(size, fill))};
}

// Points MARIVOLT_DITTO at the build's own archiver and the temporary folder at a directory of
// this test's own, so a leftover work folder can be found by its prefix. Both settings reach the
// whole process, so the destructor has to undo them or later tests would inherit them.
class FeedbackDiagnosticArchiveTest : public ::testing::Test {
protected:
    FeedbackDiagnosticArchiveTest() {
        ::setenv("MARIVOLT_DITTO", MARIVOLT_BINARY_DIR "/host-tools/ditto", 1);
        platform::foundation::Paths::setOverride(platform::foundation::Paths::Folder::Temporary, temporary());
    }
    ~FeedbackDiagnosticArchiveTest() override {
        platform::foundation::Paths::setOverride(platform::foundation::Paths::Folder::Temporary,
                                                 std::nullopt);
        ::unsetenv("MARIVOLT_DITTO");
        // Checked after the body of each test, whether it packed an archive, dropped files or made
        // the archiver fail. `folder` still exists here, because members are destroyed only after
        // the destructor's body has run.
        EXPECT_TRUE(workFolders().empty());
    }
    fs::path temporary() const { return folder.path() / "tmp"; }
    std::vector<std::string> workFolders() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(temporary()))
            if (entry.path().filename().string().starts_with(FeedbackDiagnosticArchive::kWorkFolderPrefix))
                found.push_back(entry.path().filename().string());
        return found;
    }
    // "name size" per entry of the archive, as Python's zipfile reads it.
    std::string listing(const FeedbackUploadAttachment& archive) const {
        // The unnamed stream below is destroyed at the end of its statement, which flushes and
        // closes the file before Python opens it. A second call overwrites the same path.
        const auto path = folder.path() / "read.zip";
        std::ofstream(path, std::ios::binary) << archive.data.toString();
        platform::foundation::Process::Configuration configuration;
        configuration.executable = "/usr/bin/python3";
        // testzip() reads the members and returns the first one with a bad checksum, or None. A
        // failed assert makes Python exit with a status other than 0, which the check below
        // reports together with the error output. Folder entries are listed too, with length 0.
        configuration.arguments = {"-c",
                                   "import sys, zipfile\n"
                                   "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                   "    assert z.testzip() is None\n"
                                   "    for i in z.infolist(): print(i.filename, len(z.read(i)))\n",
                                   path.string()};
        auto result = platform::foundation::Process::run(configuration);
        EXPECT_EQ(result.termination.status, 0) << result.error;
        return result.output;
    }
    // The limits that the cases reckon with: 4 files, 10,000,000 bytes for one file and 22,000,000
    // for them together.
    std::vector<FeedbackUploadAttachment> prepare(const std::vector<FeedbackUploadAttachment>& user,
                                                  const std::vector<FeedbackUploadAttachment>& diagnostics) {
        return FeedbackDiagnosticArchive::prepareNow(user, diagnostics, 4, 10000000, 22000000);
    }

    platform::foundation::TemporaryDirectory folder{"feedback-archive"};
    // Initialised for its effect: the directory must exist before the constructor's body hands it
    // out as the temporary folder, and workFolders() would throw on a missing one. It has to stay
    // below `folder`, since members are initialised in the order of their declaration.
    bool made = [this] { return fs::create_directories(temporary()); }();
};

TEST_F(FeedbackDiagnosticArchiveTest, TheUsersFilesAreCheckedAgainstTheLimits) {
    struct Case {
        const char* what;
        std::vector<std::size_t> sizes;
        std::optional<Error::Kind> error;
    };
    // The limits are inclusive. 10,000,000 + 10,000,000 + 2,000,001 is one byte over the total
    // although no single file is too large. A single file of 22,000,001 bytes breaks both limits
    // and must be reported as fileTooLarge, so the size of one file takes precedence over the
    // total.
    const Case cases[] = {
        {"five files", {1, 1, 1, 1, 1}, Error::Kind::tooManyFiles},
        {"four files", {1, 1, 1, 1}, std::nullopt},
        {"exactly the per-file limit", {10000000}, std::nullopt},
        {"one byte over it", {10000001}, Error::Kind::fileTooLarge},
        {"over the total", {10000000, 10000000, 2000001}, Error::Kind::totalTooLarge},
        {"exactly the total", {10000000, 10000000, 2000000}, std::nullopt},
        {"one file over both", {22000001}, Error::Kind::fileTooLarge},
    };
    for (const auto& c : cases) {
        std::vector<FeedbackUploadAttachment> files;
        for (auto size : c.sizes)
            files.push_back(file("f", size));
        try {
            FeedbackDiagnosticArchive::validate(files, 4, 10000000, 22000000);
            // validate() reports by throwing, so coming past it means the files were accepted,
            // which is right only for a case without an expected error.
            EXPECT_FALSE(c.error) << c.what;
        } catch (const Error& error) {
            // Has to be an ASSERT: the next line dereferences the optional, which must not be
            // empty there.
            ASSERT_TRUE(c.error) << c.what;
            EXPECT_EQ(error.kind(), *c.error) << c.what;
        }
    }
    try {
        prepare(std::vector<FeedbackUploadAttachment>(5, file("f", 1)), {file("log", 10)});
        FAIL() << "five files were accepted";
    } catch (const Error& error) {
        EXPECT_EQ(error.errorDescription(), "Attach up to 4 files.");
        EXPECT_EQ(error.maximum(), 4);
    }
    EXPECT_EQ(Error::fileTooLarge().errorDescription(),
              "One or more attached files are too large. Please select a smaller file.");
    EXPECT_EQ(Error::totalTooLarge().errorDescription(),
              "Attached files are too large. Please remove a file and try again.");
}

TEST_F(FeedbackDiagnosticArchiveTest, TheDiagnosticsGoAsOneArchiveInTheRoomLeft) {
    // One name with a path and a space, one empty, one too long. Slash and space become
    // underscores while the dots stay; the empty name becomes "attachment"; the 204 characters of
    // the last are cut to 120, which takes the extension with it. The number in front isn't
    // counted in the 120.
    const std::vector<FeedbackUploadAttachment> diagnostics = {
        file("../x y.log", 300, 'l'), file("", 20, 'p'), file(std::string(200, 'c') + ".ips", 50, 'c')};
    // No user files: the archive alone, holding every diagnostic under one top folder.
    auto result = prepare({}, diagnostics);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].filename, "feedback-diagnostics.zip");
    EXPECT_EQ(result[0].contentType, "application/zip");
    EXPECT_EQ(listing(result[0]), "feedback-diagnostics/ 0\n"
                                  "feedback-diagnostics/01-.._x_y.log 300\n"
                                  "feedback-diagnostics/02-attachment 20\n"
                                  "feedback-diagnostics/03-" +
                                      std::string(120, 'c') + " 50\n");

    // 20,000,000 bytes of the user's leave 2,000,000 for the archive; 22,000,000 leave none.
    result = prepare({file("a", 10000000), file("b", 10000000)}, diagnostics);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[2].filename, "feedback-diagnostics.zip");
    result = prepare({file("a", 10000000), file("b", 10000000), file("c", 2000000)}, diagnostics);
    // Three again, but this time they are the user's own three files, with no archive behind them.
    EXPECT_EQ(result.size(), 3u);
    // Four user files leave no slot.
    EXPECT_EQ(prepare(std::vector<FeedbackUploadAttachment>(4, file("f", 1)), diagnostics).size(), 4u);
    // Nothing to pack: no archive.
    EXPECT_EQ(prepare({file("a", 1)}, {}).size(), 1u);
}

TEST_F(FeedbackDiagnosticArchiveTest, NamesInTheArchiveAreCutAndMadeSafe) {
    // The number is the index plus one, padded to two digits: 0 gives 01, 9 gives 10 and 99 gives
    // 100. It keeps two files of the same name apart in the archive.
    EXPECT_EQ(FeedbackDiagnosticArchive::archiveFileName("../x y.log", 0), "01-.._x_y.log");
    EXPECT_EQ(FeedbackDiagnosticArchive::archiveFileName("", 0), "01-attachment");
    // The two UTF-8 bytes of the accented letter give one underscore, so the replacement goes by
    // characters and not by bytes.
    EXPECT_EQ(FeedbackDiagnosticArchive::archiveFileName("caf\xC3\xA9.txt", 9), "10-caf_.txt");
    EXPECT_EQ(FeedbackDiagnosticArchive::archiveFileName("a", 99), "100-a");
    EXPECT_EQ(FeedbackDiagnosticArchive::archiveFileName(std::string(200, 'n'), 0),
              "01-" + std::string(120, 'n'));
    // An emoji with its modifier is one character: one underscore, counted once.
    EXPECT_EQ(FeedbackDiagnosticArchive::archiveFileName("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 0), "01-_");
}

TEST_F(FeedbackDiagnosticArchiveTest, AnArchiveOverBudgetLosesItsLastFilesFirst) {
    // Random bytes barely compress: each file takes about its own size in the archive.
    const auto noise = [](std::string name, std::size_t size, unsigned seed) {
        std::string bytes(size, '\0');
        // A linear congruential generator: unsigned arithmetic wraps around, so a seed gives the
        // same bytes on every run. The shift takes higher bits, as the lowest bits of such a
        // generator repeat after a short period and would compress.
        for (auto& b : bytes)
            b = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
        return FeedbackUploadAttachment{std::move(name), "text/plain", Data::fromString(bytes)};
    };
    const std::vector<FeedbackUploadAttachment> diagnostics = {
        noise("log", 4000, 1), noise("provider", 4000, 2), noise("crash", 4000, 3)};
    struct Case {
        std::int64_t budget;
        std::vector<std::string> kept;
    };
    // Three files of 4000 bytes need a little over 12,000, two over 8,000 and one over 4,000. So
    // 20000 holds them all, 10000 two, 6000 one and 3000 none. Files go from the end of the list,
    // which makes its order the order of importance.
    const Case cases[] = {{20000, {"01-log", "02-provider", "03-crash"}},
                          {10000, {"01-log", "02-provider"}},
                          {6000, {"01-log"}},
                          {3000, {}}};
    for (const auto& c : cases) {
        auto archive = FeedbackDiagnosticArchive::makeArchive(diagnostics, c.budget);
        if (c.kept.empty()) {
            // When not even the first file fits, the result is no archive at all, not one with an
            // empty folder.
            EXPECT_FALSE(archive) << c.budget;
            continue;
        }
        ASSERT_TRUE(archive) << c.budget;
        // The budget binds the finished zip with its headers, not the sum of the contents.
        EXPECT_LE(static_cast<std::int64_t>(archive->data.size()), c.budget);
        std::string expected = "feedback-diagnostics/ 0\n";
        for (const auto& name : c.kept)
            expected += "feedback-diagnostics/" + name + " 4000\n";
        EXPECT_EQ(listing(*archive), expected) << c.budget;
    }
}

TEST_F(FeedbackDiagnosticArchiveTest, AFailingArchiverLeavesTheUsersFilesAlone) {
    const auto failing = folder.path() / "failing-ditto";
    // The stream must be closed before the script is run, as Linux refuses to execute a file that
    // is open for writing; the end of the statement closes it.
    std::ofstream(failing) << "#!/bin/sh\nexit 1\n";
    ::chmod(failing.c_str(), 0700);
    const std::vector<FeedbackUploadAttachment> user = {file("screenshot.png", 10)};
    // Two ways to fail: a program that starts and exits with 1, and one that can't be started. In
    // both the user's files have to come back unchanged, without an archive and without an
    // exception.
    for (const auto& archiver : {failing, folder.path() / "missing-ditto"}) {
        ::setenv("MARIVOLT_DITTO", archiver.c_str(), 1);
        EXPECT_EQ(prepare(user, {file("log", 10)}), user) << archiver;
    }
    // makeArchive() itself does throw, so it is prepareNow() that turns the failure into "no
    // archive". MARIVOLT_DITTO still names the missing program from the last turn of the loop.
    EXPECT_THROW(FeedbackDiagnosticArchive::makeArchive({file("log", 10)}, 100),
                 platform::foundation::ProcessError);
}

TEST_F(FeedbackDiagnosticArchiveTest, TheWorkFolderIsPrivateWhileTheArchiverRuns) {
    // An archiver that records what it was given and the folder's modes, then archives as usual.
    const auto spy = folder.path() / "spy-ditto";
    const auto notes = folder.path() / "notes";
    // Six options come before the folder to pack, so "$7" is that folder and its dirname the work
    // folder. stat writes mode and path of the work folder, the packed folder and the files in it,
    // in that order. exec then replaces the shell, so the caller sees the real archiver's exit
    // status.
    std::ofstream(spy) << "#!/bin/sh\necho \"$@\" > " << notes.string() << "\n"
                       << "stat -c '%a %n' \"$(dirname \"$7\")\" \"$7\" \"$7\"/* >> " << notes.string()
                       << "\n"
                       << "exec " MARIVOLT_BINARY_DIR "/host-tools/ditto \"$@\"\n";
    ::chmod(spy.c_str(), 0700);
    ::setenv("MARIVOLT_DITTO", spy.c_str(), 1);
    ASSERT_TRUE(FeedbackDiagnosticArchive::makeArchive({file("log", 10)}, 10000));
    std::ifstream in(notes);
    std::string arguments, work, content, log;
    // Four lines in the order the script wrote them: the arguments, then three from stat. With a
    // single diagnostic the wildcard gives a single line.
    std::getline(in, arguments);
    std::getline(in, work);
    std::getline(in, content);
    std::getline(in, log);
    EXPECT_TRUE(arguments.starts_with("-c -k --norsrc --noextattr --noqtn --keepParent ")) << arguments;
    // 700 and 600 give access to the owner alone. The modes have to be noted during the run,
    // because the folder is gone once makeArchive() returns.
    EXPECT_TRUE(work.starts_with("700 ") && work.find("/FeedbackDiagnostics-") != std::string::npos) << work;
    EXPECT_TRUE(content.starts_with("700 ") && content.ends_with("/feedback-diagnostics")) << content;
    EXPECT_TRUE(log.starts_with("600 ") && log.ends_with("/01-log")) << log;
}

} // namespace
} // namespace pelwarn
