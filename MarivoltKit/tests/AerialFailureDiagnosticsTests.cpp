// The last-failure record of the aerial recovery: what is recorded, what is kept, what reads back.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/AerialRecoveryFailureDiagnostics.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/URLError.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace marivolt;
using Diagnostics = AerialRecoveryFailureDiagnostics;
using Step = Diagnostics::Step;
using platform::foundation::Date;

namespace {

// make_exception_ptr copies by static type, so the concrete error type must reach this template;
// passing a base reference would slice the error and change how it is classified.
std::exception_ptr errorOf(const auto& error) {
    return std::make_exception_ptr(error);
}

// Members are initialised in declaration order, so dir must stay ahead of file. The two folder
// levels below dir do not exist at first, so the first record has to create them.
struct DiagnosticsFolder {
    platform::foundation::TemporaryDirectory dir;
    std::filesystem::path file = dir.path() / "Diagnostics" / "nested" / "native-wallpaper-last-failure.json";
    void record(std::exception_ptr error, Step step, std::int64_t attempts, double at,
                std::optional<std::string> expected = std::nullopt) const {
        Diagnostics::record(error, step, expected, std::nullopt, std::nullopt, attempts, Date(at), file);
    }
    std::optional<Diagnostics::Record> stored() const { return Diagnostics::loadRecord(file); }
    void write(const std::string& text) const {
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on file
        // before a test loads it. Earlier content is truncated.
        std::ofstream(file) << text;
    }
};

} // namespace

TEST(AerialFailureDiagnosticsTest, SanitisedPaths) {
    // 1 + 1003 + 20 + 1 characters make 1025. The trailing space alone is no reason for rejection,
    // since a short path with outer whitespace is accepted below; the length is what this case
    // tests.
    const std::string long1025 = "/" + std::string(1003, 'a') + "/resources-1-2-3.tar" + " ";
    ASSERT_EQ(long1025.size(), 1025u);
    struct Case {
        std::optional<std::string> path;
        std::optional<std::string> result;
    };
    // Outer whitespace is trimmed, but a space inside, a relative path, an empty segment or a ".."
    // segment gives no path at all. The file name needs exactly three numbers and must end in
    // .tar.
    const std::vector<Case> cases{
        {"/a/b/resources-1-2-3.tar", "/a/b/resources-1-2-3.tar"},
        {"/resources-10-20-30.tar", "/resources-10-20-30.tar"},
        {"  /a/resources-1-2-3.tar\n", "/a/resources-1-2-3.tar"},
        {"/a/../resources-1-2-3.tar", std::nullopt},
        {"/a/./resources-1-2-3.tar", "/a/./resources-1-2-3.tar"},
        {"a/resources-1-2-3.tar", std::nullopt},
        {"/a/resources-1-2.tar", std::nullopt},
        {"/a b/resources-1-2-3.tar", std::nullopt},
        {"/a/resources-1-2-3.tar.gz", std::nullopt},
        {"/a//resources-1-2-3.tar", std::nullopt},
        {"/a/resources-1-2-x.tar", std::nullopt},
        {long1025, std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Diagnostics::sanitizedResourcePath(c.path), c.result)
            << c.path.value_or("<none>").substr(0, 40);
}

TEST(AerialFailureDiagnosticsTest, RecordsOnlyNewFailuresAndKeepsTheFirst) {
    DiagnosticsFolder f;
    // The time carries a fraction and the path outer whitespace on purpose: 800000000.7 must be
    // stored as 800000000, cut and not rounded up, and the path must be stored trimmed.
    f.record(errorOf(AerialError::invalidManifest("first reason")), Step::catalogPublication, 1, 800000000.7,
             " /x/resources-1-2-3.tar\n");
    auto stored = f.stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->recordedAt, Date(800000000));
    EXPECT_EQ(stored->errorDomain, "Marivolt.AerialError");
    EXPECT_EQ(stored->errorKind, "invalidManifest");
    EXPECT_EQ(stored->errorCode, 0);
    EXPECT_EQ(stored->expectedResourcePath, std::optional<std::string>("/x/resources-1-2-3.tar"));
    // The same failure with another reason, count and time keeps the first record.
    f.record(errorOf(AerialError::invalidManifest("second reason")), Step::catalogPublication, 2, 800000500,
             "/x/resources-1-2-3.tar");
    // The whole record is compared, so a changed count or time would show. The path was passed
    // untrimmed the first time and clean the second; both must count as the same path for the
    // failure to be recognised.
    EXPECT_EQ(f.stored(), stored);
    // Another step is another failure.
    f.record(errorOf(AerialError::invalidManifest("x")), Step::serviceRefresh, 2, 800000600);
    EXPECT_EQ(f.stored()->step, Step::serviceRefresh);
    EXPECT_EQ(f.stored()->repairAttempts, 2);

    // The file's form: 0600, pretty-printed, sorted keys, no fraction in the date; a new folder 0700.
    struct stat info {};
    ASSERT_EQ(::stat(f.file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(f.file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const auto text = std::string(platform::foundation::readFile(f.file).view());
    EXPECT_NE(text.find("\"recordedAt\" : \"2026-05-09T06:23:20Z\""), std::string::npos) << text;
    EXPECT_LT(text.find("\"errorCode\""), text.find("\"errorDomain\""));
    // The latest record was made without an expected path, so the key must be left out altogether,
    // not written as null.
    EXPECT_EQ(text.find("expectedResourcePath"), std::string::npos);
}

TEST(AerialFailureDiagnosticsTest, WhatIsNeverRecorded) {
    DiagnosticsFolder f;
    f.record(errorOf(AerialError::daemonUnavailable()), Step::serviceRefresh, 0, 800000000);
    // This first record is the baseline. Each call below differs from it in step or error, so
    // without the exclusions it would replace the file and change these bytes.
    const auto before = platform::foundation::readFile(f.file);
    f.record(errorOf(platform::core::CancellationError()), Step::validation, 1, 800000100);
    // A cancellation can also arrive as a network error, and must be ignored in that form too.
    f.record(errorOf(platform::net::URLError(platform::net::URLErrorCode::cancelled)), Step::catalogDownload,
             1, 800000100);
    // Here the step decides, not the error: the same invalidIndex is recorded under
    // selectionVerification in the last test.
    f.record(errorOf(AerialError::invalidIndex()), Step::downloadCooldown, 1, 800000100);
    EXPECT_EQ(platform::foundation::readFile(f.file).view(), before.view());
}

TEST(AerialFailureDiagnosticsTest, OtherErrorsKeepAnAllowedDomainOrBecomeOther) {
    struct Case {
        std::exception_ptr error;
        Diagnostics::Classification expected;
    };
    // An unlisted domain becomes "other" but keeps its code, as with 42; an error that carries no
    // code gets 0. A system_error of the generic category maps to the POSIX domain with its errno
    // value. Only an AerialError keeps its case name as the kind; the rest become "systemError".
    const std::vector<Case> cases{
        {errorOf(platform::net::URLError(platform::net::URLErrorCode::timedOut)),
         {"NSURLErrorDomain", -1001, "systemError"}},
        {errorOf(platform::net::Error("NSCocoaErrorDomain", 4, "no file")),
         {"NSCocoaErrorDomain", 4, "systemError"}},
        {errorOf(platform::net::Error("com.example.Odd", 42, "odd")), {"other", 42, "systemError"}},
        {errorOf(std::system_error(ENOENT, std::generic_category(), "missing")),
         {"NSPOSIXErrorDomain", ENOENT, "systemError"}},
        {errorOf(std::runtime_error("plain")), {"other", 0, "systemError"}},
        {errorOf(AerialError::legacySystemUnavailable()),
         {"Marivolt.AerialError", 4, "legacySystemUnavailable"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Diagnostics::classify(c.error), std::optional(c.expected));
}

TEST(AerialFailureDiagnosticsTest, InvalidStoredRecordsReadAsNoneAndAreReplaced) {
    DiagnosticsFolder f;
    const std::string valid =
        R"({"schemaVersion": 1, "recordedAt": "2026-05-08T00:00:00Z", "step": "validation",
        "errorDomain": "other", "errorCode": 3, "errorKind": "systemError", "repairAttempts": 0})";
    f.write(valid);
    // Proves that the unchanged text loads, so each rejection below comes from the one edit made
    // to it.
    EXPECT_TRUE(f.stored());
    struct Case {
        const char* name;
        std::string text;
    };
    // Edits the first match in a copy of valid. The searched text must occur there: otherwise find
    // returns npos and replace throws std::out_of_range.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = valid;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Reading checks the values again and does not trust the file. For example, a ".." path, which
    // sanitizedResourcePath turns into none when recording, makes the whole stored record invalid.
    const std::vector<Case> cases{
        {"schema 2", replaced("\"schemaVersion\": 1", "\"schemaVersion\": 2")},
        {"unknown domain", replaced("\"errorDomain\": \"other\"", "\"errorDomain\": \"com.example\"")},
        {"unknown kind", replaced("\"systemError\"", "\"weird\"")},
        {"unknown step", replaced("\"validation\"", "\"downloading\"")},
        {"edited path",
         replaced("\"repairAttempts\"",
                  "\"bundledResourcePath\": \"/a/../resources-1-2-3.tar\", \"repairAttempts\"")},
        {"broken JSON", valid.substr(0, 40)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        f.write(c.text);
        EXPECT_FALSE(f.stored()) << c.name;
    }
    // The next failure replaces an invalid file.
    f.record(errorOf(AerialError::wallpaperNotFound()), Step::selectionWrite, 1, 800000000);
    EXPECT_EQ(f.stored()->errorKind, "wallpaperNotFound");

    // 8192 bytes are read; 8193 are too many.
    std::string padded = valid;
    // The spaces go just before the closing brace, where JSON permits them, so the record stays
    // valid while the size reaches exactly 8192.
    padded.insert(padded.size() - 1, std::string(8192 - valid.size(), ' '));
    ASSERT_EQ(padded.size(), 8192u);
    f.write(padded);
    EXPECT_TRUE(f.stored());
    // A trailing space is harmless to JSON, so only the size can cause the rejection.
    f.write(padded + " ");
    EXPECT_FALSE(f.stored());
}

TEST(AerialFailureDiagnosticsTest, AFailedWriteLeavesTheEarlierFile) {
    DiagnosticsFolder f;
    f.record(errorOf(AerialError::invalidIndex()), Step::selectionVerification, 1, 800000000);
    // Kept as bytes, so that even a partial overwrite would be noticed.
    const auto before = platform::foundation::readFile(f.file);
    ::chmod(f.file.parent_path().c_str(), 0500);
    // A different step and error, so this would normally replace the record. Mode 0500 stops files
    // being created or renamed in the folder, though the old file itself stays writable; an
    // in-place overwrite would therefore still succeed and fail the test. record must also not
    // throw here. The mode is restored before the checks, so the temporary folder can be removed
    // even if one fails.
    f.record(errorOf(AerialError::daemonUnavailable()), Step::serviceRefresh, 1, 800000100);
    ::chmod(f.file.parent_path().c_str(), 0700);
    // For root the write may succeed, so the test then asks only for a readable record.
    if (::geteuid() != 0) // root writes through the folder's mode
        EXPECT_EQ(platform::foundation::readFile(f.file).view(), before.view());
    else
        EXPECT_TRUE(f.stored());
}
