// The crash report of an extension's process: what its crash handler wrote, read, and the
// report written from it in the other system's form.
#include "Platform/host/ExtensionCrashReport.hpp"
#include "Platform/host/tests/HostTestSupport.hpp"

#include <csignal>

namespace platform::host {
namespace {

namespace fs = std::filesystem;

// Parses a fixed crash handler text into a record, writes reports from that record and reads them
// back as JSON. The parser test and the report test share the text, so the addresses asserted in
// the second are those established in the first. Its three frames differ on purpose: one has a
// symbol, one only an offset, and one is a bare address inside no image. The image lines cover a
// missing path, a missing build ID and a path that is not absolute. The last test works without a
// record and checks the signal mapping and a refused name.
const char* kHandlerText = "cause: SIGSEGV\n"
                           "thread: 4242\n"
                           "scope: {\"tags\":{}}\n"
                           "backtrace:\n"
                           "/x/Ext(_Z4workv+0x1f) [0x555500001234]\n"
                           "/lib/libc.so.6(+0x3c050) [0x7f000003c050]\n"
                           "[0x1]\n"
                           "images:\n"
                           "0x555500000000 0x8000 0a1b2c3d\n"
                           "0x555500000000 0x8000 0a1b2c3d /x/Ext\n"
                           "0x7f0000000000 0x200000 - /lib/libc.so.6\n"
                           "0x7ffc00000000 0x2000 ffee linux-vdso.so.1\n";

TEST(CrashHandlerRecord, ReadsTheThreadFramesAndImages) {
    const auto record = CrashHandlerRecord::parse(kHandlerText);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cause, "SIGSEGV");
    EXPECT_EQ(record->thread, 4242);
    ASSERT_EQ(record->frames.size(), 3u);
    // The address is the bracketed one. The symbol stays mangled and loses its "+0x1f" offset.
    EXPECT_EQ(record->frames[0], (CrashHandlerRecord::Frame{0x555500001234, "_Z4workv"}));
    // "(+0x3c050)" has an offset but no name, so the symbol is empty.
    EXPECT_EQ(record->frames[1], (CrashHandlerRecord::Frame{0x7f000003c050, ""}));
    EXPECT_EQ(record->frames[2].address, 1u);
    ASSERT_EQ(record->images.size(), 3u); // the line without a path is skipped
    EXPECT_EQ(record->images[0], (CrashHandlerRecord::Image{0x555500000000, 0x8000, "0a1b2c3d", "/x/Ext"}));
    // A "-" in the build ID column is read as no build ID.
    EXPECT_EQ(record->images[1].buildID, "");
    EXPECT_EQ(record->images[2].path, "linux-vdso.so.1");
    // Text of another kind gives no record at all, not a record with empty fields.
    EXPECT_FALSE(CrashHandlerRecord::parse("something else\n"));
}

class CrashReportTest : public testing::HostFixture {};

TEST_F(CrashReportTest, WritesTheHeaderLineAndTheBodyWithFramesAgainstTheImages) {
    ExtensionCrash crash;
    crash.executableName = "Ext";
    crash.executablePath = "/x/Ext";
    crash.pid = 99;
    crash.signal = SIGSEGV;
    crash.bundleIdentifier = "com.example.ext";
    crash.shortVersion = "2.1";
    crash.bundleVersion = "210";
    crash.osVersion = "Version 26.0 (Build 25A1)";
    crash.record = CrashHandlerRecord::parse(kHandlerText);
    // The test does not create this folder itself; its permissions are checked at the end.
    const auto folder = temporary.path() / "Reports";
    const auto first = ExtensionCrashReport::write(crash, folder);
    const auto second = ExtensionCrashReport::write(crash, folder); // the same second: a name of its own
    EXPECT_NE(first, second);
    EXPECT_EQ(first.filename().string().rfind("Ext-", 0), 0u);
    EXPECT_EQ(first.extension(), ".ips");

    const auto text = testing::fileText(first);
    const auto newline = text.find('\n');
    // A report is two JSON documents, the header on the first line and the body after it, so the
    // text cannot be parsed in one go.
    const auto header = foundation::parseJson(text.substr(0, newline));
    const auto body = foundation::parseJson(text.substr(newline + 1));
    EXPECT_EQ(header["bug_type"], "309");
    EXPECT_EQ(header["name"], "Ext");
    EXPECT_EQ(header["app_version"], "2.1");
    EXPECT_EQ(header["build_version"], "210");
    EXPECT_EQ(header["os_version"], "Version 26.0 (Build 25A1)");
    EXPECT_EQ(body["exception"]["type"], "EXC_BAD_ACCESS");
    EXPECT_EQ(body["exception"]["signal"], "SIGSEGV");
    EXPECT_EQ(body["termination"]["namespace"], "SIGNAL");
    EXPECT_EQ(body["termination"]["code"], SIGSEGV);
    EXPECT_EQ(body["bundleInfo"]["CFBundleVersion"], "210");
    // "yyyy-MM-dd HH:mm:ss.SSSS +0000"
    const std::string capture = body["captureTime"];
    // 19 characters of date and time, a dot, 4 digits and the 6 of " +0000" make 30. The dot is
    // therefore at index 19 and the zone starts at 24.
    EXPECT_EQ(capture.size(), 30u) << capture;
    EXPECT_EQ(capture.substr(19, 1), ".");
    EXPECT_EQ(capture.substr(24), " +0000");

    const auto& images = body["usedImages"];
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0]["name"], "Ext");
    EXPECT_EQ(images[0]["uuid"], "0a1b2c3d");
    // The second image has no build ID, and the key is left out instead of being written empty.
    EXPECT_FALSE(images[1].contains("uuid"));
    // faultingThread is a position in the threads array; the system's thread number, 4242, is in
    // the thread's "id".
    const auto& thread = body["threads"][body["faultingThread"].get<std::size_t>()];
    EXPECT_EQ(thread["id"], 4242);
    EXPECT_EQ(thread["triggered"], true);
    const auto& frames = thread["frames"];
    ASSERT_EQ(frames.size(), 3u);
    // base + imageOffset gives the return address back.
    EXPECT_EQ(frames[0]["imageIndex"], 0);
    // For the first frame, 0x555500001234 less the base 0x555500000000 leaves an offset of 0x1234.
    EXPECT_EQ(images[0]["base"].get<std::uint64_t>() + frames[0]["imageOffset"].get<std::uint64_t>(),
              0x555500001234u);
    EXPECT_EQ(frames[0]["symbol"], "_Z4workv");
    EXPECT_EQ(frames[1]["imageIndex"], 1);
    EXPECT_FALSE(frames[2].contains("imageIndex")); // in no image: kept by its address
    EXPECT_EQ(frames[2]["address"], 1);
    // Only the owner may list, enter or change the folder; the mask drops bits outside the
    // permission set.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(CrashReportTest, SignalsMapToExceptionTypesAndAReportWithoutHandlerRecordHasNoThreads) {
    const std::pair<int, const char*> types[] = {{SIGSEGV, "EXC_BAD_ACCESS"},     {SIGBUS, "EXC_BAD_ACCESS"},
                                                 {SIGILL, "EXC_BAD_INSTRUCTION"}, {SIGFPE, "EXC_ARITHMETIC"},
                                                 {SIGTRAP, "EXC_BREAKPOINT"},     {SIGABRT, "EXC_CRASH"},
                                                 {SIGKILL, "EXC_CRASH"}};
    for (const auto& [signal, type] : types) {
        EXPECT_EQ(ExtensionCrashReport::exceptionType(signal), type) << signal;
    }
    EXPECT_EQ(ExtensionCrashReport::signalName(SIGKILL), "SIGKILL");
    ExtensionCrash crash;
    crash.executableName = "Ext";
    crash.signal = SIGKILL;
    const auto body = ExtensionCrashReport::body(crash);
    // With no record there is no thread to point at, so the index is omitted along with the
    // threads.
    EXPECT_TRUE(body["threads"].empty());
    EXPECT_FALSE(body.contains("faultingThread"));
    // The executable name begins the report's file name, so a name with path parts could place the
    // file outside the folder. It has to throw.
    crash.executableName = "../escape";
    EXPECT_THROW(ExtensionCrashReport::write(crash, temporary.path()), std::runtime_error);
}

} // namespace
} // namespace platform::host
