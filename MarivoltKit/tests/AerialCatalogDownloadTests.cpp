// The aerial catalog download: the URL check (also against Python's re with the same expression),
// the strict tar reader on hand-built archives and on archives of outside writers (GNU tar,
// Python's tarfile, bsdtar), and the download itself against the loopback HTTPS server reached
// through the system's connect override.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/ModernAerialCatalogDownload.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/NetworkSettings.hpp"
#include "Platform/net/URLError.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

// The header fixtures name only the fields each case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace marivolt;
using platform::foundation::Data;
using platform::foundation::URL;
namespace fs = std::filesystem;

namespace {

// Both assets point at the one category and no identifier repeats, so the catalog passes the
// content check. The tests compare the extracted text with this string byte for byte, line break
// included.
const std::string catalogJSON =
    R"({"version": 1, "assets": [{"id": "A1", "categories": ["C1"]}, {"id": "A2", "categories": ["C1"]}],
        "categories": [{"id": "C1"}]})";

const std::string archivePath =
    "/itunes-assets/Aerials12/v4/ab/cd/ef/5ae10700-0000-4000-8000-000000000001/resources-26-1-0.tar";

// The host comes from the class under test, so the URLs here and the server's name below follow it
// if it changes.
std::string hostURL(const std::string& path) {
    return "https://" + ModernAerialCatalogDownload::resourceHost() + path;
}

// The message of the AerialError an action throws ("" when it throws none).
std::string failureOf(const std::function<void()>& action) {
    // Only AerialError is turned into text. Any other exception passes through and fails the test
    // that called this.
    try {
        action();
    } catch (const AerialError& error) {
        return error.reason();
    }
    return "";
}

// These texts are compared in full, so a changed wording in the library must be changed here too.
// They also tell the stages apart: a bad archive, a refused response head, and a body that ran
// over the limit.
const std::string invalidArchive = "Apple's aerial resource archive is invalid or unsupported";
const std::string notBounded = "Apple's aerial catalog response was not a bounded successful download";
const std::string tooLong = "Apple's aerial catalog archive exceeded its size limit";

// One ustar header block; `edit` may change any byte before the checksum is computed, and
// `afterChecksum` after it.
struct Header {
    // The cases use designated initialisers, which must follow the order of declaration, so moving
    // a field here breaks them.
    std::string name;
    // The size the header claims. Nothing ties it to the data that follows, which lets a case
    // claim more bytes than the archive holds.
    std::size_t size = 0;
    char type = '0';
    std::string prefix;
    // Changes made here are covered by the checksum, so a refusal is due to the changed field
    // itself and not to a wrong sum.
    std::function<void(std::string&)> edit;
    // Changes made here leave the stored sum out of step with the block, which is how the bad
    // checksum case is built.
    std::function<void(std::string&)> afterChecksum;
};

// Writes zero-padded octal digits and a closing NUL. A size of 133 in the 12-byte field becomes
// 00000000205. The value must fit in length - 1 digits, because just that many characters are
// copied and a longer number would lose its last ones.
void putOctal(std::string& block, std::size_t offset, std::size_t length, std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(length - 1),
                  static_cast<unsigned long long>(value));
    std::memcpy(block.data() + offset, text, length - 1);
    block[offset + length - 1] = '\0';
}

std::string headerBlock(const Header& header) {
    // Starting from zeros leaves all fields not set below as NUL, and a short name or prefix is
    // closed by the NULs after it.
    std::string block(512, '\0');
    // A name of exactly 100 bytes fills its field and has no closing NUL; longer ones are cut.
    std::memcpy(block.data(), header.name.data(), std::min<std::size_t>(header.name.size(), 100));
    putOctal(block, 100, 8, 0644);
    putOctal(block, 108, 8, 0);
    putOctal(block, 116, 8, 0);
    putOctal(block, 124, 12, header.size);
    putOctal(block, 136, 12, 0);
    block[156] = header.type;
    // The literal is split because "\000" would be read as a single octal escape. The two parts
    // join to the eight bytes of the magic, its NUL and the version 00.
    std::memcpy(block.data() + 257,
                "ustar\0"
                "00",
                8);
    std::memcpy(block.data() + 345, header.prefix.data(), std::min<std::size_t>(header.prefix.size(), 155));
    if (header.edit) {
        header.edit(block);
    }
    // The sum runs over all 512 bytes with the checksum field itself counted as eight spaces,
    // since its value is not known yet. Bytes are added as unsigned, so one above 127 does not
    // lower the sum.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) {
        sum += (i >= 148 && i < 156) ? 0x20u : static_cast<unsigned char>(block[i]);
    }
    char text[8];
    // Six digits are enough: 512 bytes of 255 give 130,560, which is 377000 in octal. A NUL and a
    // space fill the rest of the field.
    std::snprintf(text, sizeof text, "%06o", sum);
    std::memcpy(block.data() + 148, text, 6);
    block[154] = '\0';
    block[155] = ' ';
    if (header.afterChecksum) {
        header.afterChecksum(block);
    }
    return block;
}

std::string entry(const Header& header, const std::string& data) {
    std::string out = headerBlock(header) + data;
    // Pads the data to whole blocks. For 700 bytes the remainder is 188, so 324 zeros follow; the
    // outer modulo turns 512 into 0 for empty data or data that already ends on a block.
    out.resize(out.size() + (512 - data.size() % 512) % 512, '\0');
    return out;
}

std::string catalogEntry(const std::string& json = catalogJSON) {
    // The claimed size is taken from the text, so a changed catalog still gives a consistent
    // entry.
    return entry({.name = "entries.json", .size = json.size()}, json);
}

std::string ending(std::size_t blocks = 2) {
    // Two zero blocks mark the end of a tar archive; other counts build the cases with too few or
    // extra blocks.
    return std::string(512 * blocks, '\0');
}

std::string extractOrMessage(const std::string& archive) {
    // Folds both outcomes into one string so that a table can compare them directly. The prefix
    // keeps a message from being mistaken for catalog text.
    try {
        return ModernAerialCatalogDownload::extractCatalog(archive).toString();
    } catch (const AerialError& error) {
        return "error: " + error.reason();
    }
}

platform::foundation::Process::Result runTool(const std::string& executable,
                                              std::vector<std::string> arguments, const fs::path& folder) {
    platform::foundation::Process::Configuration run;
    run.executable = executable;
    run.arguments = std::move(arguments);
    // The tools get relative file names, so this folder decides what they read and where their
    // archives land.
    run.workingDirectory = folder;
    return platform::foundation::Process::run(run, "");
}

std::string readFile(const fs::path& path) {
    // Binary mode keeps the archive's bytes as they are. A file that cannot be opened gives an
    // empty string, which then fails the comparison in the caller.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace

TEST(AerialCatalogURLTest, OnlyTheOneHostAndPathShapeAreAllowed) {
    const std::string host = ModernAerialCatalogDownload::resourceHost();
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::string uuid = "5ae10700-0000-4000-8000-000000000001";
    const std::string base = "/itunes-assets/Aerials12/v4/ab/cd/ef/" + uuid;
    // Each refused URL departs from the allowed shape in one respect where possible, so a failure
    // points at a single rule. The second allowed one shows the permitted range: upper-case hex, a
    // one-digit Aerials number and version parts of one to three digits.
    const std::vector<Case> cases = {
        {"https://" + host + base + "/resources-26-1-0.tar", true},
        {"https://" + host + "/itunes-assets/Aerials1/v4/AB/0f/99/" + uuid + "/resources-1-22-333.tar", true},
        {"http://" + host + base + "/resources-26-1-0.tar", false},
        {"HTTPS://" + host + base + "/resources-26-1-0.tar", false},
        {"https://other.example" + base + "/resources-26-1-0.tar", false},
        {"https://" + host + ":443" + base + "/resources-26-1-0.tar", false},
        {"https://user@" + host + base + "/resources-26-1-0.tar", false},
        {"https://user:pw@" + host + base + "/resources-26-1-0.tar", false},
        {"https://" + host + base + "/resources-26-1-0.tar?x=1", false},
        {"https://" + host + base + "/resources-26-1-0.tar#f", false},
        {"https://" + host + base + "/resources-26-1-0.tar.gz", false},
        {"https://" + host + base + "/Resources-26-1-0.tar", false},
        {"https://" + host + "/itunes-assets/Aerials12/v4/g1/cd/ef/" + uuid + "/resources-26-1-0.tar", false},
        {"https://" + host + "/itunes-assets/Aerials/v4/ab/cd/ef/" + uuid + "/resources-26-1-0.tar", false},
        {"https://" + host + base + "/resources-26-1.tar", false},
        {"https://" + host + base + "/resources-26-1-0.tar/", false},
        {"https://" + host + "/x" + base + "/resources-26-1-0.tar", false},
        {"https://" + host +
             "/itunes-assets/Aerials12/v4/ab/cd/ef/%35ae10700-0000-4000-8000-000000000001/"
             "resources-26-1-0.tar",
         false},
        {"not a url", false},
    };
    std::string pythonInput;
    for (const auto& c : cases) {
        const std::string message =
            failureOf([&] { ModernAerialCatalogDownload::validateResourceURL(c.url); });
        // An empty message stands for acceptance, so the two sides are equal just when the check
        // and the table agree.
        EXPECT_EQ(message.empty(), c.allowed) << c.url;
        if (!c.allowed) {
            EXPECT_EQ(message, "Apple's aerial resource URL is not an allowed catalog archive");
        }
        // The expression covers the path alone, so URLs with another scheme, host, port or user
        // are left out. The slash after the host in the prefix is what excludes the port case. The
        // path stays percent-encoded, so the %35 reaches Python undecoded.
        if (auto parsed = URL::parse(c.url); parsed && c.url.starts_with("https://" + host + "/")) {
            pythonInput += parsed->percentEncodedPath() + "\n";
        }
    }
    // The path expression means the same to Python's re (on the paths of the right host).
    if (::access("/usr/bin/python3", X_OK) != 0) {
        // The table above has been checked by now; what is skipped is the comparison with Python.
        GTEST_SKIP() << "needs /usr/bin/python3";
    }
    platform::foundation::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    // One verdict is printed per input line, in the same order, which lets the loop below pair
    // them up.
    run.arguments = {"-c",
                     "import re,sys\nx=re.compile(sys.argv[1])\nfor l in sys.stdin.read().splitlines():\n"
                     " print('1' if x.fullmatch(l) and x.match(l) else '0')",
                     std::string(ModernAerialCatalogDownload::pathExpression)};
    const auto result = platform::foundation::Process::run(run, pythonInput);
    ASSERT_EQ(result.termination.status, 0) << result.error;
    std::stringstream lines(pythonInput);
    std::stringstream verdicts(result.output);
    std::string path;
    std::string verdict;
    while (std::getline(lines, path) && std::getline(verdicts, verdict)) {
        // The URL is rebuilt from the path, without query or fragment. The ?x=1 case, refused in
        // the table, is therefore judged here by its path alone, and both sides should accept it.
        const bool ours = failureOf([&] {
                              ModernAerialCatalogDownload::validateResourceURL("https://" + host + path);
                          }).empty();
        EXPECT_EQ(ours, verdict == "1") << path;
    }
}

TEST(AerialTarReaderTest, AcceptsTheCatalogOfAWellFormedArchive) {
    // One header, one data block and two zero blocks: 2,048 bytes.
    const std::string archive = catalogEntry() + ending();
    ASSERT_EQ(archive.size(), 2048u);
    EXPECT_EQ(extractOrMessage(archive), catalogJSON);

    // Directories, a skipped file below a folder, the accepted extended header, a prefixed path,
    // and an extra end block.
    const std::string pax = "28 SCHILY.fflags=compressed\n";
    // The entry with the prefix is sub/entries.json and must not be taken for the catalog, or abc
    // would come back. The record's leading 28 counts the whole record: three for the number and
    // space, thirteen for the key, one for the equals sign, ten for the value and one for the
    // newline.
    const std::string rich = entry({.name = "dir/", .type = '5'}, "") +
                             entry({.name = "entries.json", .size = 3, .prefix = "sub"}, "abc") +
                             entry({.name = "PaxHeader", .size = pax.size(), .type = 'x'}, pax) +
                             entry({.name = "video.mov", .size = 700, .type = '\0'}, std::string(700, 'v')) +
                             catalogEntry() + ending(3);
    EXPECT_EQ(extractOrMessage(rich), catalogJSON);

    // Number fields: leading spaces, a space and a NUL after the digits.
    const std::string spaced =
        entry({.name = "entries.json",
               .size = catalogJSON.size(),
               .edit =
                   [&](std::string& b) {
                       char text[16];
                       // Two spaces, eight octal digits and a space are eleven characters, bytes
                       // 124 to 134 of the header; the NUL at 135 ends the twelve-byte field.
                       std::snprintf(text, sizeof text, "  %08zo ", catalogJSON.size());
                       std::memcpy(b.data() + 124, text, 11);
                       b[135] = '\0';
                   }},
              catalogJSON) +
        ending();
    EXPECT_EQ(extractOrMessage(spaced), catalogJSON);
}

TEST(AerialTarReaderTest, RefusesEveryViolationOfTheFormat) {
    // Copies exactly twelve bytes, so each literal passed in must have at least that many, its
    // closing NUL included. The returned function keeps the pointer, which is fine for literals
    // because they live as long as the program.
    const auto withSize = [](const char* field) {
        return [field](std::string& b) { std::memcpy(b.data() + 124, field, 12); };
    };
    // Three bytes, matching the size of 3 that the number cases claim, so the way the number is
    // written is what differs from a valid entry.
    const std::string three = "{x}";
    struct Case {
        const char* what;
        std::string archive;
        std::string message;
    };
    // Many cases put a valid catalog after the bad entry, so a reader that merely skipped the
    // entry would return JSON and fail. In the 16 MiB case two catalog blocks and 32,767 zero
    // blocks make 32,769, one above the limit. The last five archives are well formed and are
    // refused for the catalog's content, hence their other messages.
    const std::vector<Case> cases = {
        {"1,023 bytes", std::string(1023, '\0'), invalidArchive},
        {"not a multiple of 512", catalogEntry() + ending() + std::string(100, '\0'), invalidArchive},
        {"1,536 bytes without a catalog", entry({.name = "a", .size = 1}, "x") + ending(1), invalidArchive},
        {"only one end block", catalogEntry() + ending(1), invalidArchive},
        {"above 16 MiB", catalogEntry() + ending(32768 - 2 + 1), invalidArchive},
        {"no catalog", entry({.name = "other.json", .size = 2}, "{}") + ending(), invalidArchive},
        {"GNU magic",
         entry({.name = "entries.json",
                .size = catalogJSON.size(),
                .edit = [](std::string& b) { std::memcpy(b.data() + 257, "ustar  \0", 8); }},
               catalogJSON) +
             ending(),
         invalidArchive},
        {"bad checksum",
         entry({.name = "entries.json",
                .size = catalogJSON.size(),
                .afterChecksum = [](std::string& b) { b[0] = 'E'; }},
               catalogJSON) +
             ending(),
         invalidArchive},
        {"size of twelve spaces",
         entry({.name = "entries.json", .size = 3, .edit = withSize("            ")}, three) + ending(),
         invalidArchive},
        {"digits then a letter",
         entry({.name = "entries.json", .size = 3, .edit = withSize("0000000003 x")}, three) + ending(),
         invalidArchive},
        {"minus sign",
         entry({.name = "entries.json", .size = 3, .edit = withSize("-000000003 \0")}, three) + ending(),
         invalidArchive},
        {"digit 8",
         entry({.name = "entries.json", .size = 3, .edit = withSize("0000000008 \0")}, three) + ending(),
         invalidArchive},
        {"base-256 size",
         entry({.name = "entries.json",
                .size = 3,
                .edit =
                    [](std::string& b) {
                        // GNU's binary form for numbers: the high bit of the first byte marks it
                        // and the value stands in the last bytes. It says 3, which fits the data,
                        // so the refusal is about the notation.
                        std::memset(b.data() + 124, 0, 12);
                        b[124] = static_cast<char>(0x80);
                        b[135] = 3;
                    }},
               three) +
             ending(),
         invalidArchive},
        {"./entries.json", entry({.name = "./entries.json", .size = 3}, three) + catalogEntry() + ending(),
         invalidArchive},
        {"/entries.json", entry({.name = "/entries.json", .size = 3}, three) + catalogEntry() + ending(),
         invalidArchive},
        {"a//b", entry({.name = "a//b", .size = 1}, "x") + catalogEntry() + ending(), invalidArchive},
        {"a\\b", entry({.name = "a\\b", .size = 1}, "x") + catalogEntry() + ending(), invalidArchive},
        {"a/../b", entry({.name = "a/../b", .size = 1}, "x") + catalogEntry() + ending(), invalidArchive},
        {"control character", entry({.name = "a\tb", .size = 1}, "x") + catalogEntry() + ending(),
         invalidArchive},
        {"not UTF-8", entry({.name = "a\xff", .size = 1}, "x") + catalogEntry() + ending(), invalidArchive},
        {"bytes after the name's NUL",
         entry({.name = "a", .size = 1, .edit = [](std::string& b) { b[50] = 'z'; }}, "x") + catalogEntry() +
             ending(),
         invalidArchive},
        {"directory of size 1",
         entry({.name = "dir/", .size = 1, .type = '5'}, "x") + catalogEntry() + ending(), invalidArchive},
        {"hard link", entry({.name = "l", .type = '1'}, "") + catalogEntry() + ending(), invalidArchive},
        {"symbolic link", entry({.name = "l", .type = '2'}, "") + catalogEntry() + ending(), invalidArchive},
        {"global header",
         entry({.name = "g", .size = 28, .type = 'g'}, "28 SCHILY.fflags=compressed\n") + catalogEntry() +
             ending(),
         invalidArchive},
        {"GNU long name",
         entry({.name = "././@LongLink", .size = 5, .type = 'L'}, "long\0") + catalogEntry() + ending(),
         invalidArchive},
        {"another flag list",
         entry({.name = "x", .size = 24, .type = 'x'}, "24 SCHILY.fflags=hidden\n") + catalogEntry() +
             ending(),
         invalidArchive},
        {"./ in a file's path beside an extended header",
         entry({.name = "././@PaxHeader", .size = 28, .type = 'x'}, "28 SCHILY.fflags=compressed\n") +
             entry({.name = "./a", .size = 1}, "x") + catalogEntry() + ending(),
         invalidArchive},
        {"../ in an extended header's name",
         entry({.name = "../@PaxHeader", .size = 28, .type = 'x'}, "28 SCHILY.fflags=compressed\n") +
             catalogEntry() + ending(),
         invalidArchive},
        {"a path record",
         entry({.name = "x", .size = 15, .type = 'x'}, "15 path=a/b/cd\n") + catalogEntry() + ending(),
         invalidArchive},
        {"two records",
         entry({.name = "x", .size = 43, .type = 'x'}, "28 SCHILY.fflags=compressed\n15 path=a/b/cd\n") +
             catalogEntry() + ending(),
         invalidArchive},
        {"two catalogs", catalogEntry() + catalogEntry() + ending(), invalidArchive},
        {"empty catalog", entry({.name = "entries.json"}, "") + ending(), invalidArchive},
        {"catalog above 2 MiB",
         entry({.name = "entries.json", .size = 2097153}, std::string(2097153, ' ')) + ending(),
         invalidArchive},
        {"catalog as a directory", entry({.name = "entries.json", .type = '5'}, "") + ending(),
         invalidArchive},
        {"size past the end", headerBlock({.name = "entries.json", .size = 2048}) + ending(2),
         invalidArchive},
        {"bytes after the end marker", catalogEntry() + ending() + std::string(511, '\0') + "x",
         invalidArchive},
        {"truncated after an entry", catalogEntry() + entry({.name = "a", .size = 1}, "x"), invalidArchive},
        {"Marivolt's category",
         catalogEntry(R"({"assets": [{"id": "A", "categories": ["C"]}], "categories": [{"id": "C"},
                        {"id": "FE000000-0000-4000-8000-000000000001"}]})") +
             ending(),
         "Downloaded aerial catalog must contain unique Apple assets and categories only"},
        {"a repeated asset",
         catalogEntry(R"({"assets": [{"id": "A", "categories": ["C"]}, {"id": "A", "categories": ["C"]}],
                        "categories": [{"id": "C"}]})") +
             ending(),
         "Downloaded aerial catalog must contain unique Apple assets and categories only"},
        {"no assets", catalogEntry(R"({"assets": [], "categories": [{"id": "C"}]})") + ending(),
         "Downloaded aerial catalog must contain unique Apple assets and categories only"},
        {"an empty id",
         catalogEntry(R"({"assets": [{"id": "", "categories": ["C"]}], "categories": [{"id": "C"}]})") +
             ending(),
         "Downloaded aerial catalog must contain unique Apple assets and categories only"},
        {"entries without ids",
         catalogEntry(R"({"assets": [{"categories": ["C"]}], "categories": [{"id": "C"}]})") + ending(),
         "Asset entry is missing its structural id or categories fields"},
    };
    for (const auto& c : cases) {
        // The label is printed with a mismatch, as the archives themselves would tell little.
        EXPECT_EQ(extractOrMessage(c.archive), "error: " + c.message) << c.what;
    }
}

TEST(AerialTarReaderTest, ReadsWhatOutsideWritersProduce) {
    platform::foundation::TemporaryDirectory folder("aerial-tar");
    {
        // Each stream closes at the end of its statement, so the tools started below find complete
        // files.
        std::ofstream(folder / "entries.json") << catalogJSON;
        fs::create_directories(folder / "videos");
        std::ofstream(folder / "videos" / "a.mov") << std::string(3000, 'v');
    }
    struct Writer {
        const char* what;
        std::string executable;
        std::vector<std::string> arguments;
        bool accepted;
    };
    // The owner fields are cleared and the time set to the whole number 1, because tarfile stores
    // a fractional time as an extra record. The extended header then carries just the one record
    // the reader accepts.
    const std::string pax = "import tarfile\n"
                            "with tarfile.open('py.tar', 'w', format=tarfile.PAX_FORMAT) as t:\n"
                            "    i = t.gettarinfo('entries.json')\n"
                            "    i.uid = i.gid = 0; i.uname = i.gname = ''; i.mtime = 1\n"
                            "    i.pax_headers = {'SCHILY.fflags': 'compressed'}\n"
                            "    t.addfile(i, open('entries.json', 'rb'))\n";
    // GNU tar is run twice: with the ustar format it must be accepted, while the archive in its
    // own default format must be refused.
    const std::vector<Writer> writers = {
        {"GNU tar ustar",
         "/usr/bin/tar",
         {"--format=ustar", "-cf", "gnu-ustar.tar", "videos", "entries.json"},
         true},
        {"GNU tar default", "/usr/bin/tar", {"-cf", "gnu.tar", "entries.json"}, false},
        {"Python tarfile with the accepted extended header", "/usr/bin/python3", {"-c", pax}, true},
        {"bsdtar ustar",
         "/usr/bin/bsdtar",
         {"--format", "ustar", "-cf", "bsd.tar", "videos", "entries.json"},
         true},
    };
    // Matched to the writers by position, so a new writer needs its archive's name at the same
    // index.
    const std::vector<std::string> outputs = {"gnu-ustar.tar", "gnu.tar", "py.tar", "bsd.tar"};
    for (std::size_t i = 0; i < writers.size(); ++i) {
        const auto& writer = writers[i];
        if (::access(writer.executable.c_str(), X_OK) != 0) {
            // A missing tool counts as a failure and not as a skip, but the remaining writers are
            // still tried.
            ADD_FAILURE() << "needs " << writer.executable;
            continue;
        }
        const auto result = runTool(writer.executable, writer.arguments, folder.path());
        // Stops the test here, since the archive of a failed run would only give a misleading
        // reader error.
        ASSERT_EQ(result.termination.status, 0) << writer.what << ": " << result.error;
        const std::string archive = readFile(folder / outputs[i]);
        EXPECT_EQ(extractOrMessage(archive), writer.accepted ? catalogJSON : "error: " + invalidArchive)
            << writer.what;
    }
}

namespace {

// The loopback resource host, reached through the system's network settings as the system's own
// sessions reach it; nothing but the test's temporary folder is written.
class AerialCatalogDownloadTest : public ::testing::Test {
protected:
    // The order of these members matters. The folder comes first because the override and the
    // server are built from its path, and it is destroyed last, after both have let go of it.
    platform::foundation::TemporaryDirectory folder{"aerial-download"};
    platform::foundation::Paths::ScopedOverride paths{folder.path()};
    platform::net::testing::TlsTestServer server{folder.path(),
                                                 platform::net::testing::TlsTestServer::Mode::tls,
                                                 {ModernAerialCatalogDownload::resourceHost()}};

    void SetUp() override {
        // Connections to the resource host on port 443 go to the loopback port the server chose,
        // while the URL stays unchanged. A port in the URL would not do, as the URL check refuses
        // it. The certificate file is passed along so that the server's certificate can be
        // verified.
        platform::net::NetworkSettings::write({{ModernAerialCatalogDownload::resourceHost() +
                                                ":443:127.0.0.1:" + std::to_string(server.port())},
                                               server.certificateFile()});
    }

    platform::core::TaskHandle<Data> start(const std::string& path = archivePath) {
        // The path must give a URL that parses, because the result is dereferenced unchecked. A
        // path of the wrong shape still parses and is left for the download to refuse.
        return platform::core::spawn(platform::core::ThreadPool::shared(),
                                     ModernAerialCatalogDownload::fetchCatalog(*URL::parse(hostURL(path))));
    }

    // The catalog, or the failure's message (AerialError reason, URL error code, cancellation).
    std::string fetch(const std::string& path = archivePath) {
        auto handle = start(path);
        // A non-fatal check, as a fatal one cannot be used in a function that returns a value.
        EXPECT_TRUE(handle.wait(std::chrono::seconds(20)));
        return outcome(handle);
    }

    static std::string outcome(const platform::core::TaskHandle<Data>& handle) {
        // Asking for the result rethrows what ended the task, so the failure can be named by its
        // type. Other exceptions pass through to the test.
        try {
            return handle.result().toString();
        } catch (const AerialError& error) {
            return "error: " + error.reason();
        } catch (const platform::net::URLError& error) {
            return "url error " + std::to_string(error.code());
        } catch (const platform::core::CancellationError&) {
            return "cancelled";
        }
    }

    // Every file under the temporary folder, so a test can show the download wrote none.
    std::set<fs::path> files() const {
        // The set holds paths, directories included, so it shows files that were added or removed
        // but not changed contents.
        std::set<fs::path> out;
        for (const auto& item : fs::recursive_directory_iterator(folder.path())) {
            out.insert(item.path());
        }
        return out;
    }
};

std::string exactArchive(std::size_t total) {
    // The catalog, a filler entry and the end blocks, exactly `total` bytes.
    const std::string head = catalogEntry();
    // What remains after the catalog, the filler's own 512-byte header and 1,024 bytes of ending.
    // For 16,777,216 bytes and a 1,024-byte catalog entry this is 16,774,656. The total must be a
    // multiple of 512, or padding makes the archive longer, and at least the size of the fixed
    // parts, or the unsigned subtraction wraps.
    const std::size_t filler = total - head.size() - 512 - 1024;
    return head + entry({.name = "filler.bin", .size = filler}, std::string(filler, 'f')) + ending();
}

std::string chunked(const std::string& body) {
    std::ostringstream out;
    // Each chunk carries up to 1 MiB after its length in hex, so a full one starts with 100000. A
    // body of 16 MiB and one byte gives sixteen of those and a last chunk of length 1. The zero
    // chunk ends the body.
    for (std::size_t at = 0; at < body.size(); at += 1 << 20) {
        const std::size_t n = std::min<std::size_t>(1 << 20, body.size() - at);
        out << std::hex << n << "\r\n" << body.substr(at, n) << "\r\n";
    }
    out << "0\r\n\r\n";
    return out.str();
}

} // namespace

TEST_F(AerialCatalogDownloadTest, AnArchiveAt200GivesItsCatalogAndWritesNothing) {
    server.setAnswer(archivePath, {200, catalogEntry() + ending(), {}, std::nullopt, std::nullopt});
    // Taken after the set-up, so the settings and certificate files are already in the list and do
    // not count as written by the download.
    const auto before = files();
    EXPECT_EQ(fetch(), catalogJSON);
    EXPECT_EQ(files(), before);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("GET " + archivePath + " HTTP/1.1"), std::string::npos);
    // The request must go out without cookies.
    EXPECT_EQ(server.requests()[0].find("Cookie"), std::string::npos);
}

TEST_F(AerialCatalogDownloadTest, RefusedAnswers) {
    const std::string other =
        "/itunes-assets/Aerials12/v4/ab/cd/ef/5ae10700-0000-4000-8000-000000000001/resources-26-1-1.tar";
    server.setAnswer(archivePath,
                     platform::net::testing::TlsTestServer::Answer::redirect(302, hostURL(other)));
    // The redirect's target holds a valid catalog, so following it would return the JSON and show
    // up in the comparison as well as in the request count.
    server.setAnswer(other, {200, catalogEntry() + ending(), {}, std::nullopt, std::nullopt});
    EXPECT_EQ(fetch(), "error: " + notBounded);
    EXPECT_EQ(server.requests().size(), 1u) << "the redirect was followed";

    server.setAnswer(archivePath, {404, "missing", {}, std::nullopt, std::nullopt});
    EXPECT_EQ(fetch(), "error: " + notBounded);

    // An advertised length one past the limit is refused on the head: the body is never read, so
    // a body cut short (which would otherwise fail as a transport error) does not matter.
    server.setAnswer(archivePath, {200, std::string(4096, 'x'), {}, 16777217, 10});
    EXPECT_EQ(fetch(), "error: " + notBounded);

    // Invalid URLs fail before any request.
    const auto requests = server.requests().size();
    // The URL parses but has the wrong shape, so the refusal comes from the download's own check.
    // The unchanged count shows that it happens before a connection is used.
    EXPECT_EQ(fetch("/itunes-assets/x/resources-1-1-1.tar"),
              "error: Apple's aerial resource URL is not an allowed catalog archive");
    EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(AerialCatalogDownloadTest, TheBodyIsBoundedAtSixteenMebibytes) {
    const std::string exact = exactArchive(16777216);
    // Guards the test itself: one block more or less in the helper and the case would no longer
    // sit on the limit.
    ASSERT_EQ(exact.size(), 16777216u);
    server.setAnswer(archivePath, {200, exact, {}, std::nullopt, std::nullopt});
    // The limit is inclusive, so an archive of exactly 16 MiB passes.
    EXPECT_EQ(fetch(), catalogJSON);

    // Without an advertised length (a chunked body) one byte more is cut off.
    server.setAnswer(archivePath,
                     {200, chunked(exact + "x"), {{"Transfer-Encoding", "chunked"}}, 0, std::nullopt});
    // The message differs from the one for an advertised length, because here the size shows only
    // while the body arrives.
    EXPECT_EQ(fetch(), "error: " + tooLong);
    // The same body without the extra byte passes, so the refusal above was due to that byte, and
    // the chunk framing does not count towards the limit.
    server.setAnswer(archivePath, {200, chunked(exact), {{"Transfer-Encoding", "chunked"}}, 0, std::nullopt});
    EXPECT_EQ(fetch(), catalogJSON);
}

TEST_F(AerialCatalogDownloadTest, CancellingMidBodyStopsTheTransfer) {
    server.setAnswer(archivePath, {200, exactArchive(1 << 20), {}, std::nullopt, std::nullopt});
    // The server stops after 4,096 bytes of a 1 MiB body, so the download cannot finish by itself
    // before it is cancelled.
    server.setStallAfter(4096);
    const auto before = files();
    auto handle = start();
    // Waits up to two seconds for the request to arrive; cancelling earlier would test a download
    // that had not reached the server.
    for (int i = 0; i < 200 && server.requests().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Leaves time for the first bytes to arrive, so that the cancellation falls within the body.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(handle.isDone());
    handle.cancel();
    ASSERT_TRUE(handle.wait(std::chrono::seconds(10)));
    const std::string result = outcome(handle);
    // Cancelling can surface as the task's own cancellation or as the session's error -999,
    // depending on which layer notices it first; both are accepted.
    EXPECT_TRUE(result == "cancelled" || result == "url error -999") << result;
    // A download broken off halfway must not leave a partial file behind either.
    EXPECT_EQ(files(), before);
}
