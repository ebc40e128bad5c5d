// The diagnostics' file, URL and resource-path probes, checked against Python's os.stat, pwd, grp
// and re on files and bytes made here.
#include "DiagnosticsFixtures.hpp"

#include "Marivolt/Diagnostics/Utf8Replacement.hpp"
#include "Marivolt/Diagnostics/WallpaperDiagnosticsCollector.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/utypes.h>

#include <chrono>
#include <memory>
#include <random>

#include <sys/stat.h>

using marivolt::WallpaperDiagnosticsCollector;
using platform::foundation::Json;
using platform::foundation::TemporaryDirectory;
using namespace marivolt::tests;

namespace {

// Python's own reading of the same item, in the record's form.
Json pythonFileRecord(const std::filesystem::path& path) {
    // os.path.exists and os.stat follow links, so a link is described by its target under the
    // link's own path, and a dangling one keeps just the first four fields. Folders get no size,
    // the time is cut to whole seconds in UTC, and the permissions are octal digits without a
    // prefix. A user or group ID without a name leaves its field out.
    const char* script = R"(
import datetime, grp, json, os, pwd, stat, sys
p = sys.argv[1]
r = {"path": p, "exists": os.path.exists(p), "isDirectory": os.path.isdir(p),
     "isReadable": os.access(p, os.R_OK) if os.path.exists(p) else False}
if os.path.exists(p):
    s = os.stat(p)
    if not stat.S_ISDIR(s.st_mode):
        r["sizeBytes"] = s.st_size
    r["modifiedAt"] = datetime.datetime.fromtimestamp(int(s.st_mtime), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    r["posixPermissions"] = format(stat.S_IMODE(s.st_mode), "o")
    try: r["owner"] = pwd.getpwuid(s.st_uid).pw_name
    except KeyError: pass
    try: r["group"] = grp.getgrgid(s.st_gid).gr_name
    except KeyError: pass
print(json.dumps(r))
)";
    return platform::foundation::parseJson(runPython(script, {path.string()}));
}

} // namespace

TEST(DiagnosticsFileRecordTest, RecordsAgreeWithPythonsStatPwdAndGrp) {
    if (!havePython())
        GTEST_SKIP() << "needs /usr/bin/python3 (scripts/setup installs it)";
    TemporaryDirectory dir;
    const auto plain = dir.path() / "plain.txt";
    // The text really is 12 bytes long, and the mode set next gives the record "640".
    writeText(plain, "twelve bytes");
    ::chmod(plain.c_str(), 0640);
    const auto folder = dir.path() / "folder";
    std::filesystem::create_directory(folder);
    const auto link = dir.path() / "link";
    // The record of this link should show the size and mode of plain.txt, because both sides
    // follow links.
    std::filesystem::create_symlink(plain, link);
    const auto dangling = dir.path() / "dangling";
    // The link itself is there but its target is not, so exists has to be false.
    std::filesystem::create_symlink(dir.path() / "nowhere", dangling);
    // Giving a file to an unknown owner needs root, so the check below expects chown to return 0
    // for root and -1 for anyone else. In the second case the file keeps its owner and is compared
    // as an ordinary empty file.
    const auto orphan = dir.path() / "orphan";
    writeText(orphan, "");
    // An owner and group that no account has: the names are left out.
    ASSERT_EQ(::chown(orphan.c_str(), 54321, 54321), geteuid() == 0 ? 0 : -1);

    // Besides the items made here, the list takes in a path that does not exist, a system file and
    // the root folder.
    for (const auto& path : {plain, folder, link, dangling, orphan, dir.path() / "missing",
                             std::filesystem::path("/etc/passwd"), std::filesystem::path("/")}) {
        SCOPED_TRACE(path.string());
        EXPECT_TRUE(sameJson(WallpaperDiagnosticsCollector::fileRecord(fileURL(path)),
                             pythonFileRecord(path).dump()));
    }
    const Json missing = WallpaperDiagnosticsCollector::fileRecord(fileURL(dir.path() / "missing"));
    EXPECT_EQ(missing.size(), 4u); // path, exists, isDirectory, isReadable only
    EXPECT_FALSE(WallpaperDiagnosticsCollector::fileRecord(fileURL(folder)).contains("sizeBytes"));
    EXPECT_EQ(WallpaperDiagnosticsCollector::fileRecord(fileURL(plain))["posixPermissions"], "640");
    // The owner can be absent only where the chown above took effect.
    if (geteuid() == 0) {
        EXPECT_FALSE(WallpaperDiagnosticsCollector::fileRecord(fileURL(orphan)).contains("owner"));
    }
}

TEST(DiagnosticsFileRecordTest, KeysComeInTheOrderTheyAreAdded) {
    TemporaryDirectory dir;
    writeText(dir.path() / "f", "x");
    const Json record = WallpaperDiagnosticsCollector::fileRecord(fileURL(dir.path() / "f"));
    std::vector<std::string> keys;
    // Iteration gives the keys in stored order, which a comparison of the record's content alone
    // would not pin down.
    for (auto it = record.begin(); it != record.end(); ++it)
        keys.push_back(it.key());
    // Owner and group are expected, so the account running the test needs a name for both.
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "exists", "isDirectory", "isReadable", "sizeBytes",
                                              "modifiedAt", "posixPermissions", "owner", "group"}));
}

TEST(DiagnosticsResourcePathTest, PathsOfArchiveURLs) {
    // With a host of 4100 characters the URL is longer than 4096 bytes, and although it is
    // otherwise well formed it must give no path.
    const std::string longHost(4100, 'a');
    struct Case {
        std::string url;
        std::optional<std::string> path;
    };
    // White space around the URL is dropped, including U+00A0 and U+2028, and so are the query and
    // the fragment. The path is judged after percent-decoding: %41 becomes A and passes, while %20
    // becomes a space and is refused. The file name needs something between "resources-" and
    // ".tar" and nothing after it. A ".." is handed back as it stands, and a file URL is accepted
    // as well as a web one.
    const std::vector<Case> cases{
        {"https://cdn.example.com/a/b/resources-x.tar", "/a/b/resources-x.tar"},
        {" \t\nhttps://cdn.example.com/resources-x.tar\r\n ", "/resources-x.tar"},
        {"\u00A0https://cdn.example.com/resources-x.tar\u2028", "/resources-x.tar"},
        {"https://cdn.example.com/resources-x.tar?token=1#f", "/resources-x.tar"},
        {"https://cdn.example.com/a%20b/resources-x.tar", std::nullopt},
        {"https://cdn.example.com/a/resources-%41.tar", "/a/resources-A.tar"},
        {"https://cdn.example.com/resources-.tar", std::nullopt},
        {"https://cdn.example.com/resources-x.tar.gz", std::nullopt},
        {"https://cdn.example.com/../resources-x.tar", "/../resources-x.tar"},
        {"https://cdn.example.com//resources-x.tar", std::nullopt},
        {"resources-x.tar", std::nullopt},
        {"file:///var/db/resources-x.tar", "/var/db/resources-x.tar"},
        {"https://" + longHost + "/resources-x.tar", std::nullopt},
        {"not a url/resources-x.tar", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Cuts the trace to 80 characters, which matters for the row with the long host.
        SCOPED_TRACE(c.url.substr(0, 80));
        EXPECT_EQ(WallpaperDiagnosticsCollector::resourcePath(c.url), c.path);
    }
}

TEST(DiagnosticsResourcePathTest, RegistrationFilesAreReadUpTo4096Bytes) {
    TemporaryDirectory dir;
    const std::string url = "https://cdn.example.com/p/resources-x.tar";
    // Pads the URL with spaces to exactly 4096 bytes. The padding is trimmed before matching, so
    // this content still gives the path.
    std::string exact = url + std::string(4096 - url.size(), ' ');
    ASSERT_EQ(exact.size(), 4096u);
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> path;
    };
    // "padded" is one byte over the limit and yields nothing, though trimming would bring it back
    // to the same URL: the limit applies to the file's bytes, not to the trimmed text. A single
    // byte that is not UTF-8 also costs the path, while a final newline does not.
    const std::vector<Case> cases{
        {"exact", exact, "/p/resources-x.tar"},
        {"padded", exact + " ", std::nullopt},
        {"empty", "", std::nullopt},
        {"not-utf8", url + "\xFF", std::nullopt},
        {"newline", url + "\n", "/p/resources-x.tar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir.path() / c.name, c.content);
        const Json record =
            WallpaperDiagnosticsCollector::registrationFileRecord(fileURL(dir.path() / c.name));
        // The file record is there whether or not a path could be read from the content.
        EXPECT_EQ(record["exists"], true);
        if (c.path) {
            EXPECT_EQ(record.value("resourcePath", ""), *c.path);
        } else {
            // When no path is found the key is left out, not set to an empty string.
            EXPECT_FALSE(record.contains("resourcePath"));
        }
    }
    // A missing file is only its file record; a FIFO does not hold the report up.
    EXPECT_FALSE(WallpaperDiagnosticsCollector::registrationFileRecord(fileURL(dir.path() / "none"))
                     .contains("resourcePath"));
    const auto fifo = dir.path() / "fifo";
    // Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
    // here, so the call returns in time only if it does not wait.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    const Json record = WallpaperDiagnosticsCollector::registrationFileRecord(fileURL(fifo));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(record.contains("resourcePath"));
}

TEST(DiagnosticsURLRecordTest, EmptyRemoteAndFileURLs) {
    TemporaryDirectory dir;
    writeText(dir.path() / "a b.mov", "v");
    // An empty or unparsable string still gives a record with the raw text, but without isFileURL,
    // path or file.
    EXPECT_TRUE(
        sameJson(WallpaperDiagnosticsCollector::urlRecord(""), R"({"raw": "", "isValidURL": false})"));
    EXPECT_TRUE(sameJson(WallpaperDiagnosticsCollector::urlRecord("not a url"),
                         R"({"raw": "not a url", "isValidURL": false})"));
    // A remote URL adds isFileURL and stops there: no path and no file record.
    EXPECT_TRUE(sameJson(WallpaperDiagnosticsCollector::urlRecord("https://example.com/v.mov"),
                         R"({"raw": "https://example.com/v.mov", "isValidURL": true, "isFileURL": false})"));
    const std::string raw = platform::foundation::URL::fileURL(dir.path() / "a b.mov").absoluteString();
    // Makes sure that the space really is encoded in the raw URL; otherwise the path check below
    // would not show that it gets decoded.
    ASSERT_NE(raw.find("%20"), std::string::npos);
    const Json record = WallpaperDiagnosticsCollector::urlRecord(raw);
    EXPECT_EQ(record["isFileURL"], true);
    EXPECT_EQ(record["path"], (dir.path() / "a b.mov").string());
    EXPECT_EQ(record["file"]["exists"], true);
    EXPECT_EQ(record["file"]["sizeBytes"], 1);
}

TEST(DiagnosticsURLRecordTest, APathWithANulNamesNoFile) {
    // "%00" decodes to a NUL, where the system would cut the path: the folder before it exists,
    // the item named does not.
    TemporaryDirectory dir;
    // If the path were cut at the NUL, this file would be found, and its content would give a
    // resource path. The checks below would then fail.
    writeText(dir.path() / "resources-x.tar", "https://cdn.example.com/p/resources-x.tar");
    // The empty name leaves the folder's own path before the NUL, the other name the archive's.
    // Both exist, so either would wrongly read as present if the path were cut.
    for (const std::string name : {"", "resources-x.tar"}) {
        const std::string raw = fileURL(dir.path() / name).absoluteString() + "%00x";
        SCOPED_TRACE(raw);
        const Json record = WallpaperDiagnosticsCollector::urlRecord(raw);
        ASSERT_EQ(record["isFileURL"], true);
        // The NUL sits right behind the real path, so the decoded path is reported whole, with the
        // NUL still in it.
        EXPECT_EQ(record["path"].get<std::string>().find('\0'), (dir.path() / name).string().size());
        EXPECT_TRUE(sameJson(
            record["file"],
            Json{{"path", record["path"]}, {"exists", false}, {"isDirectory", false}, {"isReadable", false}}
                .dump()));
        // Dereferencing the parse result relies on the assertion above, by which the same text has
        // been read as a file URL.
        const Json registration =
            WallpaperDiagnosticsCollector::registrationFileRecord(*platform::foundation::URL::parse(raw));
        // The second reader has to refuse the path as well, since it looks at the file's content
        // and not just at its attributes.
        EXPECT_EQ(registration["exists"], false);
        EXPECT_FALSE(registration.contains("resourcePath"));
    }
}

TEST(DiagnosticsEmbeddedPathsTest, RepeatedURLsGiveSortedUniquePaths) {
    // The length of 9 is given because the bytes contain NULs, at which a plain C string would
    // end. The literal is split after \x7F because the E that follows is a hexadecimal digit and
    // would be taken into the escape.
    std::string bytes = std::string("\x7F"
                                    "ELF\x02\x01\x01\0\0",
                                    9);
    // One record: NUL, the URL, NUL and two bytes that are not text (sizeof counts the literal's
    // own terminating NUL, which is not part of it).
    static constexpr char record[] = "\0https://b.example.com/z/resources-main.tar\0\xFF\xFE";
    // The same URL three times, which must come out as one path.
    for (int i = 0; i < 3; ++i)
        bytes.append(record, sizeof record - 1);
    // Quotation marks end a URL and are not part of it. The next line's URL starts with http
    // instead of https and must not match.
    bytes += "'https://a.example.com/a/resources-extra.tar' ";
    bytes += "\"http://insecure.example.com/resources-no.tar\" ";
    // Sorted by path and not by position: /a comes from the URL that was appended last.
    EXPECT_EQ(WallpaperDiagnosticsCollector::embeddedResourcePaths(bytes),
              (std::vector<std::string>{"/a/resources-extra.tar", "/z/resources-main.tar"}));
    EXPECT_TRUE(WallpaperDiagnosticsCollector::embeddedResourcePaths("").empty());
}

TEST(DiagnosticsEmbeddedPathsTest, MatchesAgreeWithPythonsReOnACorpus) {
    if (!havePython())
        GTEST_SKIP() << "needs /usr/bin/python3 (scripts/setup installs it)";
    // Random bytes with resource URLs in them, some right against the noise. The separators
    // 0x1C-0x1F, which Python's \s holds beyond Unicode's white space, are left out.
    std::mt19937 random(7);
    // Filled from a generator with a fixed seed, so the same bytes are produced on every run and a
    // failure can be repeated.
    std::string corpus;
    // Forms at the edge of the pattern: a name with dots and dashes, a .tar.gz of which the part
    // up to .tar matches, a path with characters beyond ASCII, and a name with nothing between
    // "resources-" and ".tar".
    const std::vector<std::string> urls{
        "https://cdn.example.com/a/resources-one.tar",    "https://x.example.org/resources-two.tar",
        "https://h/p/q/resources-three-3.0.tar",          "https://h/resources-four.tar.gz",
        "https://h/\xC3\xA9t\xC3\xA9/resources-five.tar", "https://h/resources-.tar"};
    for (int block = 0; block < 400; ++block) {
        for (int i = 0; i < 600; ++i) {
            unsigned char c = static_cast<unsigned char>(random() & 0xFF);
            if (c >= 0x1C && c <= 0x1F)
                c = 'x';
            corpus.push_back(static_cast<char>(c));
        }
        // One block in three has a space before its URL and every second one a quotation mark
        // after it. Elsewhere the URL touches the random bytes, which may then become part of the
        // match or break it.
        corpus += block % 3 == 0 ? " " : "";
        corpus += urls[block % urls.size()];
        corpus += block % 2 == 0 ? "\"" : "";
    }
    const auto ours = WallpaperDiagnosticsCollector::embeddedResourceURLMatches(corpus);
    // Python decodes with replacement characters before searching, just as the scan must, so
    // malformed bytes become the same text on both sides and can lie inside a match.
    const char* script = R"(
import json, re, sys
data = sys.stdin.buffer.read().decode("utf-8", errors="replace")
print(json.dumps(re.findall(r"https://[^\x00\s\"']+/resources-[A-Za-z0-9._-]+\.tar", data)))
)";
    // The corpus goes in by standard input, as raw bytes that the script decodes itself.
    const Json python = platform::foundation::parseJson(runPython(script, {}, corpus));
    ASSERT_TRUE(python.is_array());
    std::vector<std::string> theirs;
    for (const auto& match : python)
        theirs.push_back(match.get<std::string>());
    // Guards against agreement on nothing: two empty lists would be equal too.
    EXPECT_GT(theirs.size(), 100u);
    EXPECT_EQ(ours, theirs);
}

// ICU's own search for the pattern over the whole decoded text: the reference the scan follows.
std::vector<std::string> icuMatches(std::string_view bytes) {
    // The matches are compared as text, so the malformed bytes are replaced first; ICU then
    // searches the same decoded text that the scan stands for.
    const std::string text = marivolt::diagnostics::decodeUtf8Replacing(bytes);
    // Taken from the collector, so a change to its pattern changes this reference as well, and the
    // scan has to be brought into line with it.
    const auto pattern = WallpaperDiagnosticsCollector::embeddedResourceURLPattern;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled{icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        0, parseError, status)};
    // The length is passed explicitly, so NULs within the text are kept. The string has to be a
    // named variable that outlives the matcher, because an ICU matcher refers to its input and
    // does not copy it.
    const auto input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher{compiled->matcher(input, status)};
    std::vector<std::string> matches;
    // The loop ends on an error as well as after the last match; the check of status behind it
    // tells the two apart.
    while (U_SUCCESS(status) && matcher->find(status)) {
        std::string match;
        matcher->group(status).toUTF8String(match);
        matches.push_back(std::move(match));
    }
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return matches;
}

TEST(DiagnosticsEmbeddedPathsTest, MatchesAgreeWithICUsSearchOverTheWholeText) {
    // Texts made of the pattern's own pieces and of every kind of stop (Unicode white space
    // beyond ASCII among them), with near-URLs among them, where greedy parts and backtracking
    // decide what matches.
    const std::vector<std::string> pieces{"https://",
                                          "http",
                                          "/resources-",
                                          "resources-",
                                          ".tar",
                                          ".ta",
                                          "r",
                                          "a",
                                          "Z9",
                                          "-",
                                          "_",
                                          ".",
                                          "/",
                                          "x.y",
                                          " ",
                                          "\"",
                                          "'",
                                          "\t",
                                          "\v",
                                          "\x1C",
                                          "\xC2\xA0",
                                          "\xC2\x85",
                                          "\xE2\x80\xA8",
                                          "\xE3\x80\x80",
                                          "\xE2\x80\x8B",
                                          "\xC3\xA9",
                                          "\xFF",
                                          std::string(1, '\0')};
    // No white space, quotation mark or NUL among these, so a URL built from them is not cut short
    // inside its path. They do include further markers, suffixes and schemes, which give a greedy
    // match several places to end.
    const std::vector<std::string> pathPieces{"a",           "Z9",   "/",        "x.y",     "-",
                                              "/resources-", ".tar", "https://", "\xC3\xA9"};
    const std::vector<std::string> namePieces{"a", "Z9", "-", "_", ".", ".tar", "x", "/"};
    std::mt19937 random(11);
    auto some = [&](const std::vector<std::string>& from, unsigned most) {
        std::string text;
        for (unsigned i = random() % (most + 1); i > 0; --i)
            text += from[random() % from.size()];
        return text;
    };
    std::size_t matched = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int chunk = 1 + static_cast<int>(random() % 6); chunk > 0; --chunk) {
            // About half the chunks are loose pieces and half are shaped like a URL. Loose pieces
            // alone would seldom form a match, and shaped ones alone would hardly test the near
            // misses.
            if (random() % 2 == 0)
                text += some(pieces, 3);
            else
                text += "https://" + some(pathPieces, 3) + "/resources-" + some(namePieces, 2) + ".tar";
        }
        const auto expected = icuMatches(text);
        matched += expected.size();
        // Stops at the first text on which the two differ and prints it with its unprintable bytes
        // made visible.
        ASSERT_EQ(WallpaperDiagnosticsCollector::embeddedResourceURLMatches(text), expected)
            << ::testing::PrintToString(text);
    }
    // Shows that the rounds produced real matches and did not merely agree on empty lists.
    EXPECT_GT(matched, 200u);
    // Fixed cases where a greedy part takes more than the nearest stop or suffix.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"https://a/resources-x.tarhttps://b/resources-y.tar z",
         {"https://a/resources-x.tarhttps://b/resources-y.tar"}},
        {"https://a/resources-x.tar.tar.gz", {"https://a/resources-x.tar.tar"}},
        {"https://a/resources-x.tar/resources-", {"https://a/resources-x.tar"}},
        {"https://a/resources-x.tar\xC2\xA0https://b/resources-y.tar",
         {"https://a/resources-x.tar", "https://b/resources-y.tar"}},
        {"https:///resources-x.tar", {}},
        {"https://a/resources-.tar", {}},
    };
    // Each expected list is held against ICU too, so an error made in writing it by hand shows up.
    // In the first row no stop separates the URLs, so the greedy path runs on to the last marker
    // and both become one match. In the third the last marker has no name behind it, and the match
    // falls back to the one before.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(WallpaperDiagnosticsCollector::embeddedResourceURLMatches(text), expected) << text;
        EXPECT_EQ(icuMatches(text), expected) << text;
    }
}

TEST(DiagnosticsEmbeddedPathsTest, TheScanTakesTimeInProportionToTheText) {
    // Texts of 144 KiB without a stop, where every start or every marker makes a backtracking
    // search walk the rest of the text again.
    auto repeated = [](std::string_view piece, const std::string& tail = {}) {
        std::string text;
        // 147456 is 144 * 1024. The last piece may carry the text a little past that, and the tail
        // comes on top.
        while (text.size() < 147456)
            text += piece;
        return text + tail;
    };
    struct Case {
        const char* name;
        std::string text;
        std::size_t matches;
    };
    // Without a stop the whole text is a single candidate, so there is at most one match. "schemes
    // then one archive" matches from the first scheme to the very end, and "suffixes" reaches the
    // last .tar. The rows with 0 lack a marker or a suffix.
    const std::vector<Case> cases{
        {"schemes", repeated("https://"), 0},
        {"schemes then one archive", repeated("https://", "x/resources-a.tar"), 1},
        {"markers without a suffix", "https://h" + repeated("/resources-a"), 0},
        {"suffixes", "https://h/resources-" + repeated("a.tar"), 1},
        {"paths", repeated("https://h/a"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const auto matches = WallpaperDiagnosticsCollector::embeddedResourceURLMatches(c.text);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(matches.size(), c.matches);
        // The bound separates linear from quadratic work. In "schemes" there are 147456 / 8 =
        // 18432 starts; if each walked the rest of the text, 73728 bytes on average, that would
        // come to about 1.4 billion steps.
        EXPECT_LT(took, std::chrono::milliseconds(500));
    }
}

TEST(DiagnosticsEmbeddedPathsTest, ReplacementFollowsMaximalSubparts) {
    // Python's decoder replaces the same maximal subparts (as the Unicode standard recommends).
    struct Case {
        std::string bytes;
        std::string text;
    };
    // U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    // A sequence that begins correctly but breaks off is replaced once as a whole, so E2 82 gives
    // one character, and an x behind it is kept. Where the second byte can't follow the first,
    // each byte is replaced on its own: three for the surrogate ED A0 80, four for F4 90 80 80,
    // which lies above U+10FFFF, and two for C0 AF, as C0 starts no valid sequence.
    const std::vector<Case> cases{
        {"abc", "abc"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", r},
        {"\xE2\x82", r},
        {"\xE2\x82x", r + "x"},
        {"\xF0\x9F\x98", r},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xED\xA0\x80", r + r + r},
        {"\xC0\xAF", r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\x80\x80", r + r},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marivolt::diagnostics::decodeUtf8Replacing(c.bytes), c.text);
}

TEST(DiagnosticsCopyTest, CopiesRegularFilesOnlyNeverThroughALinkOrFromAFifo) {
    TemporaryDirectory dir;
    namespace fs = std::filesystem;
    // What another user may leave in a shared store folder in a file's place.
    const fs::path secret = dir.path() / "private" / "secret.txt";
    // A copy made through link-to-file would put this text into the report folder.
    writeText(secret, "the user's own file");
    fs::create_directories(dir.path() / "tree" / "deep");
    // Gives the folder real content, so that a recursive copy, whether of tree itself or through
    // link-to-folder, would leave something at the target.
    writeText(dir.path() / "tree" / "deep" / "big.bin", std::string(4096, 'b'));
    fs::create_symlink(secret, dir.path() / "link-to-file");
    fs::create_symlink(dir.path() / "tree", dir.path() / "link-to-folder");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    // For each of these the copy has to do nothing and raise no error, so that one odd item does
    // not end the whole report.
    for (const char* name : {"link-to-file", "link-to-folder", "dangling", "tree", "fifo"}) {
        SCOPED_TRACE(name);
        const fs::path target = dir.path() / "report" / name;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(
            WallpaperDiagnosticsCollector::copyIfPresent(fileURL(dir.path() / name), fileURL(target)));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "waited on it";
        std::error_code error;
        // symlink_status looks at the target itself without following it, so a link that was
        // copied as a link is noticed as well; for a dangling one, exists() would say false. The
        // error code is passed because the target's folder may not exist.
        EXPECT_EQ(fs::symlink_status(target, error).type(), fs::file_type::not_found);
    }
    // A regular file is copied, over an older copy that was a folder.
    fs::create_directories(dir.path() / "report" / "plain" / "old");
    writeText(dir.path() / "plain", "plain bytes");
    // The target is a folder with another folder in it, so it has to be removed with its content
    // before a file can take its name.
    WallpaperDiagnosticsCollector::copyIfPresent(fileURL(dir.path() / "plain"),
                                                 fileURL(dir.path() / "report" / "plain"));
    EXPECT_EQ(platform::foundation::readFile(dir.path() / "report" / "plain").view(), "plain bytes");
}

TEST(DiagnosticsCopyTest, CopiesWhatExistsAndNothingElse) {
    TemporaryDirectory dir;
    const auto target = dir.path() / "report" / "nested" / "copy.plist";
    // A missing source is no error and leaves no trace: not even the target's parent folders may
    // be made.
    WallpaperDiagnosticsCollector::copyIfPresent(fileURL(dir.path() / "missing"), fileURL(target));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "report"));
    // The XML variant keeps to the same rule for a missing source.
    WallpaperDiagnosticsCollector::writeXMLCopy(fileURL(dir.path() / "missing"), fileURL(target));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "report"));

    const auto source = dir.path() / "Index.plist";
    const platform::foundation::PropertyList value(
        platform::foundation::PropertyList::Dictionary{{"Key", "value"}});
    const auto binary =
        platform::foundation::writePropertyList(value, platform::foundation::PropertyListFormat::Binary);
    writeText(source, binary.view());
    // Puts other content at the target first, so the next copy has to replace a file; the
    // comparison of all bytes would show anything left of the old one.
    writeText(target, "an older copy that is longer than the new one");
    WallpaperDiagnosticsCollector::copyIfPresent(fileURL(source), fileURL(target));
    EXPECT_EQ(platform::foundation::readFile(target).view(), binary.view());

    const auto xml = dir.path() / "report" / "Index.xml.plist";
    // writeXMLCopy throws when the target's folder is missing, as the last check of this test
    // shows, so the folder is ensured beforehand.
    std::filesystem::create_directories(xml.parent_path());
    WallpaperDiagnosticsCollector::writeXMLCopy(fileURL(source), fileURL(xml));
    const auto text = platform::foundation::readFile(xml);
    // Looks for the XML tag itself, because reading the copy back would succeed for a binary file
    // too and would not prove the conversion.
    EXPECT_NE(text.view().find("<key>Key</key>"), std::string_view::npos);
    // The format changes, but the value must not.
    EXPECT_EQ(platform::foundation::readPropertyList(text), value);

    // A file that is no property list gets no XML copy (and no error): the report that explains
    // a broken store must not be lost to it.
    writeText(dir.path() / "broken.plist", "not a property list");
    const auto brokenCopy = dir.path() / "report" / "Broken.xml.plist";
    EXPECT_NO_THROW(WallpaperDiagnosticsCollector::writeXMLCopy(fileURL(dir.path() / "broken.plist"),
                                                                fileURL(brokenCopy)));
    // The broken source is noticed before anything is written, so no empty or partial copy
    // remains.
    EXPECT_FALSE(std::filesystem::exists(brokenCopy));
    // A copy that cannot be written still fails.
    EXPECT_THROW(WallpaperDiagnosticsCollector::writeXMLCopy(
                     fileURL(source), fileURL(dir.path() / "no" / "folder" / "x.plist")),
                 std::exception);
}
