// The archiver stand-in run as a child process; its archives are read back by Python's zipfile
// and checked by unzip -t.
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Runs the ditto tool as a child process on folders built in a temporary directory, and judges it
// by exit status, error text and the archive left on disk. Two helpers build the two accepted
// command lines. The first test runs both over one source tree and demands the same listing from
// each; the second feeds near misses of those forms, then well-formed commands whose paths cannot
// work. Listings come from Python's zipfile, so the archive is read by something other than the
// tool that wrote it.
class DittoToolTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;

    static foundation::Process::Result run(const fs::path& executable, std::vector<std::string> arguments) {
        foundation::Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        return foundation::Process::run(configuration);
    }
    static foundation::Process::Result ditto(std::vector<std::string> arguments) {
        return run(MARIVOLT_HOST_TOOLS_DIR "/ditto", std::move(arguments));
    }
    // The order is part of the form: the refusal test swaps the two long options and expects a
    // usage error.
    static std::vector<std::string> form(const fs::path& source, const fs::path& archive) {
        return {"-c", "-k", "--sequesterRsrc", "--keepParent", source.string(), archive.string()};
    }
    // All three exclusions are needed, in this order; the refusal test covers both a reordered
    // list and one without --noqtn.
    static std::vector<std::string> bareForm(const fs::path& source, const fs::path& archive) {
        return {"-c",      "-k",           "--norsrc",      "--noextattr",
                "--noqtn", "--keepParent", source.string(), archive.string()};
    }
};

TEST_F(DittoToolTest, ArchivesTheFolderAsItsTopEntryWithEmptyFoldersAndLinksUnfollowed) {
    const fs::path source = temporary.path() / "wallpaper-diagnostics";
    // Nothing is put in this folder, so it reaches the archive only if empty folders get entries
    // of their own.
    fs::create_directories(source / "raw" / "home-directory");
    fs::create_directories(source / "parsed" / "home-directory");
    const std::string document = "{\n  \"schemaVersion\" : 2\n}";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(source / "wallpaper-diagnostics.json") << document;
    std::string big(300000, 'x');
    // A fixed seed gives the same bytes on each run. Every seventh byte is replaced, so the data
    // is not one long run of 'x' but still compresses.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>(random() & 0xFF);
    std::ofstream(source / "parsed" / "home-directory" / "big.bin", std::ios::binary) << big;
    std::ofstream(temporary.path() / "outside.txt") << "outside";
    // The target lies outside the source. A link that was followed would be listed as a file of 7
    // bytes ("outside") instead of a link whose data is the target's path.
    fs::create_symlink(temporary.path() / "outside.txt", source / "raw" / "link");
    const fs::path archive = temporary.path() / "wallpaper-diagnostics.zip";

    auto result = ditto(form(source, archive));
    ASSERT_EQ(result.termination.status, 0) << result.error;
    auto test = run("/usr/bin/unzip", {"-t", archive.string()});
    EXPECT_EQ(test.termination.status, 0) << test.output;

    // The upper 16 bits of external_attr hold the Unix mode, which is how a link is told from a
    // file. For entries other than links the last printed field is empty, which leaves the space
    // before each newline.
    const std::string script = R"(
import sys, zipfile, stat
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        mode = i.external_attr >> 16
        kind = "dir" if i.is_dir() else ("link" if stat.S_ISLNK(mode) else "file")
        data = z.read(i)
        print(i.filename, kind, i.compress_type, len(data), data.decode("latin-1") if kind == "link" else "")
)";
    auto listing = run("/usr/bin/env", {"python3", "-c", script, archive.string()});
    ASSERT_EQ(listing.termination.status, 0) << listing.error;
    // The comparison fixes the order of entries too: a folder comes before its contents, and
    // siblings go by name. Method 0 is stored and 8 is deflated, so only the regular files are
    // compressed.
    const std::string expected = "wallpaper-diagnostics/ dir 0 0 \n"
                                 "wallpaper-diagnostics/parsed/ dir 0 0 \n"
                                 "wallpaper-diagnostics/parsed/home-directory/ dir 0 0 \n"
                                 "wallpaper-diagnostics/parsed/home-directory/big.bin file 8 300000 \n"
                                 "wallpaper-diagnostics/raw/ dir 0 0 \n"
                                 "wallpaper-diagnostics/raw/home-directory/ dir 0 0 \n"
                                 "wallpaper-diagnostics/raw/link link 0 " +
                                 std::to_string((temporary.path() / "outside.txt").string().size()) + " " +
                                 (temporary.path() / "outside.txt").string() +
                                 "\n"
                                 "wallpaper-diagnostics/wallpaper-diagnostics.json file 8 " +
                                 std::to_string(document.size()) + " \n";
    EXPECT_EQ(listing.output, expected);

    // The form without resource forks, attributes or quarantine writes the same archive.
    const fs::path bare = temporary.path() / "bare.zip";
    result = ditto(bareForm(source, bare));
    ASSERT_EQ(result.termination.status, 0) << result.error;
    auto bareListing = run("/usr/bin/env", {"python3", "-c", script, bare.string()});
    EXPECT_EQ(bareListing.output, expected);
}

TEST_F(DittoToolTest, OtherFormsAndMissingSourcesAreRefused) {
    const fs::path source = temporary.path() / "folder";
    fs::create_directories(source);
    const fs::path archive = temporary.path() / "out.zip";
    // Each list breaks an accepted form in one way, such as a missing option, another order, one
    // argument too many or an empty archive path.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"-c", "-k", source.string(), archive.string()},
        {"-x", "-k", "--sequesterRsrc", "--keepParent", source.string(), archive.string()},
        {"-c", "-k", "--keepParent", "--sequesterRsrc", source.string(), archive.string()},
        {"-c", "-k", "--sequesterRsrc", "--keepParent", source.string(), archive.string(), "extra"},
        {"-c", "-k", "--noextattr", "--norsrc", "--noqtn", "--keepParent", source.string(), archive.string()},
        {"-c", "-k", "--norsrc", "--noextattr", "--keepParent", source.string(), archive.string()},
        {"-c", "-k", "--norsrc", "--noextattr", "--noqtn", "--keepParent", source.string(), ""},
    };
    for (const auto& arguments : refused) {
        auto result = ditto(arguments);
        // Status 64 marks a command line that was not accepted; a well-formed command that fails
        // gives 1, as checked below.
        EXPECT_EQ(result.termination.status, 64) << arguments.size();
        EXPECT_NE(result.error.find("usage: ditto -c -k --sequesterRsrc --keepParent"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(archive));
    auto missing = ditto(form(temporary.path() / "missing", archive));
    EXPECT_EQ(missing.termination.status, 1);
    // A source that does not exist must not leave an empty or partial archive behind.
    EXPECT_FALSE(fs::exists(archive));
    // The source exists here, so the failure comes from the destination, whose parent folders were
    // never made.
    auto unwritable = ditto(form(source, temporary.path() / "no" / "such" / "out.zip"));
    EXPECT_EQ(unwritable.termination.status, 1);
}

} // namespace
