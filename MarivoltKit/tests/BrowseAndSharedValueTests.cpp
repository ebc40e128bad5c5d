/*
 * Pins down the text forms and value semantics of the browse and shared types: routes, links,
 * tags, raw values, JSON and the drafts that hold assets. Most tests walk a table of inputs and
 * expected results, often including a round trip through the written form. Browse routes are also
 * checked against Python's urllib in both directions, with files in a temporary folder carrying
 * the data to and from a child process. The draft tests cover what equality takes into account and
 * what remains in an object after it has been moved from.
 */
#include "MarivoltKit/Browse/BrowseSectionQuery.hpp"
#include "MarivoltKit/Shared/MarivoltDraft.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "MarivoltKit/Shared/SubmissionStatus.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace marivolt;
namespace fd = platform::foundation;
using Sort = BrowseSectionQuery::Sort;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Returns whatever the script prints to standard output. A failed popen gives an empty string
// without a failure of its own, so callers have to compare the result with something non-empty.
std::string runPython(const std::string& script, const std::filesystem::path& folder) {
    auto scriptPath = folder / "script.py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(scriptPath) << script;
    std::string command = std::string(kPython) + " " + scriptPath.string();
    std::array<char, 4096> buffer{};
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    while (auto read = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), read);
    // pclose waits for Python and reports its status, so a script that raises fails the test here
    // and shows what it had printed so far.
    EXPECT_EQ(pclose(pipe), 0) << output;
    return output;
}

TEST(BrowseSectionQuery, RoutesReadAsTheirQueries) {
    struct Case {
        const char* route;
        std::optional<BrowseSectionQuery> query;
    };
    // A route yields a query only if something usable is left after decoding and trimming: a lone
    // %20 category reads as nothing, while outer whitespace around the route is dropped.
    // Conflicting sorts leave no sort, yet the keyword beside them survives. A plus sign stays a
    // plus, so c+d is not read as "c d"; spaces have to arrive as %20.
    const Case cases[] = {
        {"/browse", std::nullopt},
        {"/browse?category=", std::nullopt},
        {"/browse?category=%20", std::nullopt},
        {"/browse?foo=bar", std::nullopt},
        {"/browse?sort=MostRecent", std::nullopt},
        {"/browse/?category=abstract", std::nullopt},
        {"browse?category=abstract", std::nullopt},
        {"   ", std::nullopt},
        {"  /browse?sort=mostRecent \n", BrowseSectionQuery({}, {}, Sort::mostRecent)},
        {"/browse?keyword=a&sort=mostRecent&sort=oldest", BrowseSectionQuery({}, {"a"})},
        {"/browse?category=Abstract&category=abstract&keyword=Ocean",
         BrowseSectionQuery({"Abstract"}, {"Ocean"})},
        {"/browse?keyword=%20deep%20space%20&category", BrowseSectionQuery({}, {"deep space"})},
        {"/browse?keyword=a%2Bb&keyword=c+d", BrowseSectionQuery({}, {"a+b", "c+d"})},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(BrowseSectionQuery::fromRoute(testCase.route), testCase.query) << testCase.route;
}

TEST(BrowseSectionQuery, WrittenRoutesReadBackAndDecodeWithPythonUrllib) {
    const BrowseSectionQuery queries[] = {
        BrowseSectionQuery({"abstract", "sci-fi"}, {"ocean"}, Sort::mostRecent),
        BrowseSectionQuery({"a&b=c", "50% #1"}, {"plus+sign", "café ☕", "slash/and?q"}),
        BrowseSectionQuery({}, {"ünïcödé"}),
    };
    // Written order is fixed: categories, then keywords, then the sort. A query with no filters
    // has no question mark.
    EXPECT_EQ(queries[0].route(), "/browse?category=abstract&category=sci-fi&keyword=ocean&sort=mostRecent");
    EXPECT_EQ(BrowseSectionQuery({}, {}).route(), "/browse");
    // Identifiers are trimmed, empty ones dropped and repeats removed regardless of case. The
    // first spelling wins, so " Ocean", "ocean" and "OCEAN " leave just "Ocean".
    EXPECT_EQ(BrowseSectionQuery({" Ocean", "ocean", "OCEAN ", "", "Sky"}, {}).categoryIdentifiers(),
              (std::vector<std::string>{"Ocean", "Sky"}));

    // Skipping returns from the test, so the checks that need no Python stand above this line and
    // run everywhere.
    if (!std::filesystem::exists(kPython))
        GTEST_SKIP() << "Debian's python3 is missing (scripts/setup installs it)";
    fd::TemporaryDirectory folder{"browse-routes"};
    for (const auto& query : queries) {
        SCOPED_TRACE(query.route());
        EXPECT_EQ(BrowseSectionQuery::fromRoute(query.route()), query);
        // Python splits and decodes our route into the same items ...
        std::ofstream(folder / "route.txt") << query.route();
        // parse_qsl turns a bare plus into a space, so plus+sign only comes back intact if the
        // route escaped it. keep_blank_values makes a stray empty item show up in the output
        // instead of vanishing.
        auto decoded = runPython("import urllib.parse as u\n"
                                 "r = open('" +
                                     (folder / "route.txt").string() +
                                     "', encoding='utf-8').read()\n"
                                     "s = u.urlsplit(r)\n"
                                     "print(s.path)\n"
                                     "for k, v in u.parse_qsl(s.query, keep_blank_values=True):\n"
                                     "    print(k + '=' + v)\n",
                                 folder.path());
        // The lines follow the route's own item order, so this comparison checks order as well as
        // decoding.
        std::string expected = "/browse\n";
        for (const auto& category : query.categoryIdentifiers())
            expected += "category=" + category + "\n";
        for (const auto& keyword : query.keywords())
            expected += "keyword=" + keyword + "\n";
        if (query.sort())
            expected += "sort=mostRecent\n";
        EXPECT_EQ(decoded, expected);
        // ... and a route Python encodes reads back as the same query.
        std::ofstream items(folder / "items.txt");
        for (const auto& category : query.categoryIdentifiers())
            items << "category\t" << category << "\n";
        for (const auto& keyword : query.keywords())
            items << "keyword\t" << keyword << "\n";
        // This stream is a named variable that lives until the end of the loop body, so it must be
        // closed by hand or Python could read an incomplete file.
        items.close();
        // Each line splits at its first tab into a name and a value. quote_via=u.quote writes
        // spaces as %20; urlencode's default would write them as plus signs, which fromRoute keeps
        // literally.
        auto pythonRoute =
            runPython("import urllib.parse as u\n"
                      "pairs = [tuple(l.rstrip('\\n').split('\\t', 1)) for l in open('" +
                          (folder / "items.txt").string() +
                          "', encoding='utf-8') if l.strip()]\n"
                          "print('/browse?' + u.urlencode(pairs, quote_via=u.quote), end='')\n",
                      folder.path());
        // The items file holds just categories and keywords, so the sort is appended to Python's
        // route here.
        auto read = BrowseSectionQuery::fromRoute(pythonRoute + (query.sort() ? "&sort=mostRecent" : ""));
        EXPECT_EQ(read, query) << pythonRoute;
    }
}

TEST(BrowseSectionQuery, TitlesAndSummaries) {
    struct Case {
        BrowseSectionQuery query;
        std::string title;
        bool generic;
        BrowseSectionQuery::Summary summary;
    };
    // A title is specific when one kind of filter stands alone: a single known category, keywords
    // (the first names the page) or the sort. Known categories match by exact case, so "Abstract"
    // gets the generic title although its summary still reads "Abstract". The two kinds are also
    // worded differently: sci-fi becomes "Sci-Fi" as a category but "Sci Fi" as a keyword. A sort
    // beside a lone keyword is left out of the summary, while category and keyword together
    // produce the combined form that lists it.
    const Case cases[] = {
        {BrowseSectionQuery({}, {}, Sort::mostRecent), "Newest", false, {"Sort", "Most Recent"}},
        {BrowseSectionQuery({}, {"ocean"}, Sort::mostRecent), "Browse", true, {"Keyword", "Ocean"}},
        {BrowseSectionQuery({"abstract"}, {}), "Abstract", false, {"Category", "Abstract"}},
        {BrowseSectionQuery({"Abstract"}, {}), "Browse", true, {"Category", "Abstract"}},
        {BrowseSectionQuery({"movies-tv", "sci-fi", "deep-SPACE"}, {}),
         "Browse",
         true,
         {"Categories", "Movies & TV, Sci-Fi, Deep Space"}},
        {BrowseSectionQuery({}, {"deep-space", "ocean"}),
         "Deep Space",
         false,
         {"Any Keyword", "Deep Space, Ocean"}},
        {BrowseSectionQuery({"abstract"}, {"  sci-fi  "}, Sort::mostRecent),
         "Browse",
         true,
         {"Browse Query", "category: Abstract | keyword: Sci Fi | sort: Most Recent"}},
        {BrowseSectionQuery({}, {}), "Browse", true, {"Browse Query", std::nullopt}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.query.route());
        EXPECT_EQ(testCase.query.title(), testCase.title);
        EXPECT_EQ(testCase.query.usesGenericTitle(), testCase.generic);
        EXPECT_EQ(testCase.query.summary(), testCase.summary);
    }
    EXPECT_EQ(BrowseSectionQuery::keywordTitle("  deep--SPACE "), "Deep Space");
    // Order is part of equality, so the same categories in another sequence make a different
    // query.
    EXPECT_NE(BrowseSectionQuery({"a", "b"}, {}), BrowseSectionQuery({"b", "a"}, {}));
    std::hash<BrowseSectionQuery> hash;
    // Equal queries must hash alike; "a " is trimmed to "a" on construction, so both sides are the
    // same value.
    EXPECT_EQ(hash(BrowseSectionQuery({"a"}, {"b"})), hash(BrowseSectionQuery({"a "}, {"b"})));
}

TEST(GalleryWallpaperLink, OnlyExactLinksToUpperCaseRecordNamesRead) {
    const std::string name = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";
    struct Case {
        std::string url;
        bool valid;
    };
    // The match is on the literal text of the link. Lower-case digits, a percent escape for the
    // leading 0, a trailing slash, an empty query and a misplaced hyphen that keeps the overall
    // length are each enough for refusal, as are a user, a port or a capital letter in the host.
    const Case cases[] = {
        {"marivolt://wallpaper/" + name, true},
        {"marivolt-debug://wallpaper/" + name, true},
        {"marivolt://wallpaper/0a1b2c3d-4e5f-6789-abcd-ef0123456789", false},
        {"marivolt://wallpaper/" + name + "/", false},
        {"marivolt://wallpaper/" + name + "?", false},
        {"marivolt://wallpaper/" + name + "?a=b", false},
        {"marivolt://wallpaper/" + name + "#top", false},
        {"marivolt://wallpaper/%30A1B2C3D-4E5F-6789-ABCD-EF0123456789", false},
        {"marivolt://wallpaper/0A1B2C3D4-E5F-6789-ABCD-EF0123456789", false},
        {"marivolt://user@wallpaper/" + name, false},
        {"marivolt://wallpaper:8080/" + name, false},
        {"marivolt://Wallpaper/" + name, false},
        {"https://wallpaper/" + name, false},
        {"marivolt://wallpaper/" + name + "?" + std::string(230, 'a'), false},
    };
    for (const auto& testCase : cases) {
        auto url = fd::URL::parse(testCase.url);
        // Each sample has to parse as a URL first, so that a refusal below comes from fromURL and
        // not from the parser.
        ASSERT_TRUE(url) << testCase.url;
        auto link = GalleryWallpaperLink::fromURL(*url);
        EXPECT_EQ(link.has_value(), testCase.valid) << testCase.url;
        if (link) {
            EXPECT_EQ(link->recordName, name);
            EXPECT_EQ(GalleryWallpaperLink::fromURL(link->url()), link);
        }
    }
    EXPECT_EQ(GalleryWallpaperLink{name}.url().absoluteString(), "marivolt://wallpaper/" + name);
}

TEST(ExternalWebLink, OnlyWebAddressesWithAHostAndNoCredentialsPass) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"https://example.org/artist", true},
        {"HTTP://example.org", true},
        {"https://", false},
        {"https:///path", false},
        {"https://me@example.org", false},
        {"ftp://example.org", false},
        {"mailto:me@example.org", false},
        {"example.org", false},
        {"https://exa mple.org", false},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(ExternalWebLink::url(testCase.text).has_value(), testCase.valid) << testCase.text;
    EXPECT_FALSE(ExternalWebLink::isAllowedScheme(std::nullopt));
}

TEST(MarivoltTags, NormalisationDecidesWhatMayBePublished) {
    struct Case {
        std::string text;
        std::optional<std::string> normalized;
    };
    // Spaces and commas both separate tags, and the result is joined by bare commas. Two to five
    // distinct tags are needed: "ocean" alone and six words are refused. Exact repeats collapse
    // onto the first occurrence, so "sky ocean sky" becomes "sky,ocean", but "Ocean ocean" keeps
    // both because case counts. One unacceptable tag, such as "a" or "3d", rejects the whole text
    // rather than being dropped.
    const Case cases[] = {
        {"ocean", std::nullopt},
        {"Ocean Sky", "Ocean,Sky"},
        {"ocean,sky", "ocean,sky"},
        {"  ocean ,  sky\n", "ocean,sky"},
        {"Ocean ocean", "Ocean,ocean"},
        {"sky ocean sky", "sky,ocean"},
        {"ocean a", std::nullopt},
        {"sci-fi space", std::nullopt},
        {"space 3d", std::nullopt},
        {"one two three four five six", std::nullopt},
        {"one two three four five", "one,two,three,four,five"},
        {"", std::nullopt},
        {"océan 東京", "océan,東京"},
        {std::string(101, 'a'), std::nullopt},
        {"ab " + std::string(21, 'c'), std::nullopt},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(MarivoltTags::normalized(testCase.text), testCase.normalized) << testCase.text;
}

TEST(SharedVocabularies, RawValuesLabelsAndScores) {
    // The lower bounds of slow and dynamic are inclusive: 0.1 is already slow while 0.0999 is
    // still static, and 0.6 is already dynamic.
    EXPECT_EQ(motion_level::fromScore(0.1), MotionLevel::slow);
    EXPECT_EQ(motion_level::fromScore(0.6), MotionLevel::dynamic);
    EXPECT_EQ(motion_level::fromScore(0.0999), MotionLevel::static_);
    EXPECT_EQ(motion_level::fromScore(0.3), MotionLevel::medium);
    // The enumerator ends in an underscore because static is a C++ keyword; the raw value has
    // none.
    EXPECT_EQ(motion_level::fromRawValue("static"), MotionLevel::static_);
    EXPECT_FALSE(motion_level::fromRawValue("Static"));
    EXPECT_EQ(motion_level::label(MotionLevel::dynamic), "Dynamic");
    EXPECT_EQ(layout_mode::label(LayoutMode::stretch), "Stretch to Fill Screen");
    EXPECT_EQ(layout_mode::fromJSON(layout_mode::toJSON(LayoutMode::aspectFit)), LayoutMode::aspectFit);
    // Reading JSON throws on an unknown value, unlike fromRawValue, which returns an empty result.
    EXPECT_THROW(layout_mode::fromJSON(fd::Json("fill")), fd::JsonError);
    EXPECT_THROW(MarivoltStats::fromJSON(fd::parseJson(R"({"libraryCount":1})")), fd::JsonError);
    EXPECT_EQ(terminateClientNotificationName(), "com.pelwarn.Marivolt.TerminateClient");
    // Both calls must yield a reference to the same string object, so callers may hold on to it.
    EXPECT_EQ(&terminateClientNotificationName(), &terminateClientNotificationName());
}

TEST(SubmissionStatus, ExactRawValuesAndTheRejectionText) {
    for (const char* bad : {"Pending", "PENDING", " pending", ""})
        EXPECT_FALSE(SubmissionStatus::fromRawValue(bad)) << bad;
    EXPECT_EQ(SubmissionStatus::fromRawValue("cancelled"), SubmissionStatus(SubmissionStatus::cancelled));
    EXPECT_EQ(SubmissionStatus(SubmissionStatus::approved).displayName(), "Approved");
    EXPECT_FALSE(RejectionReason::fromRawValue("file_quality"));
    EXPECT_EQ(RejectionReason::fromRawValue("fileQuality"), RejectionReason(RejectionReason::fileQuality));

    RejectionReason duplicate(RejectionReason::duplicate);
    // Absent and empty explanations both fall back to this stock text. Anything else replaces it
    // verbatim under the reason line, even two spaces, since the text isn't trimmed.
    const std::string full =
        "Reason: Duplicate\n\nThe submission is a duplicate of another submission.\n\n"
        "This content is already available on Marivolt. Please ensure that your submission is "
        "unique.";
    EXPECT_EQ(duplicate.detailText(std::nullopt), full);
    EXPECT_EQ(duplicate.detailText(std::string()), full);
    EXPECT_EQ(duplicate.detailText(std::string("  ")), "Reason: Duplicate\n\n  ");
    EXPECT_EQ(duplicate.detailText(std::string("Seen before.")), "Reason: Duplicate\n\nSeen before.");
}

// A moved-from holder must still carry its asset, so that copying it later yields the full value
// and not an empty shell. This is stricter than the usual C++ promise of a valid but unspecified
// state.
TEST(MarivoltDraft, AnAssetHolderMovedFromStaysWhole) {
    auto url = *fd::URL::parse("file:///tmp/encoded.mov");
    const VideoAsset video(url, VideoInfo{3840, 2160, 12.5, 1000, 8000}, std::string(64, 'a'),
                           std::string(64, 'b'));
    AnyAsset held(video);
    AnyAsset moved(std::move(held));
    AnyAsset copy(held); // NOLINT(bugprone-use-after-move): what this test is about
    EXPECT_EQ(copy.url(), url);
    EXPECT_EQ(copy.cast<VideoAsset>(), video);
    EXPECT_EQ(moved, copy);

    // It starts with different checksums, so the comparison below passes only if the move
    // assignment really replaced the old asset.
    AnyAsset assigned(VideoAsset(url, VideoInfo{}, std::string(64, 'c'), std::string(64, 'd')));
    assigned = std::move(moved);
    EXPECT_EQ(assigned.cast<VideoAsset>(), video);
    // The source of a move assignment has to stay whole too, not just the source of a move
    // construction.
    EXPECT_EQ(AnyAsset(moved).checksum(), video.checksum()); // NOLINT(bugprone-use-after-move)

    // The same through a draft, which the editor copies and moves as a whole.
    MarivoltDraft draft;
    draft.asset = AnyAsset(video);
    MarivoltDraft taken = std::move(draft);
    // Copying from the moved-from draft shows that the holder's guarantee carries over to the
    // draft that contains it.
    MarivoltDraft again = draft; // NOLINT(bugprone-use-after-move)
    ASSERT_TRUE(again.asset);
    EXPECT_EQ(again, taken);
}

TEST(MarivoltDraft, AssetHoldersCompareByUrlAndChecksumOnly) {
    auto url = *fd::URL::parse("file:///tmp/encoded.mov");
    VideoAsset video(url, VideoInfo{3840, 2160, 12.5, 1000, 8000}, std::string(64, 'a'),
                     std::string(64, 'b'));
    // Shares the URL and the first checksum with the other video but differs in its info and
    // second checksum. The assets themselves are therefore unequal, while their holders are equal.
    VideoAsset otherSource(url, VideoInfo{1920, 1080, 3, 10, 80}, std::string(64, 'a'), std::string(64, 'c'));
    EXPECT_FALSE(video == otherSource);
    EXPECT_EQ(AnyAsset(video), AnyAsset(otherSource));

    MarivoltDraft draft;
    draft.asset = AnyAsset(video);
    MarivoltDraft same = draft;
    same.asset = AnyAsset(otherSource);
    // Draft equality goes through the holder, so swapping in this other video does not register as
    // a change; a new category does.
    EXPECT_EQ(draft, same);
    same.category = MarivoltCategory(MarivoltCategory::abstract);
    EXPECT_NE(draft, same);
    // Replacing the asset in the copy must leave the first draft's own asset alone, hence still
    // 3840 and not 1920.
    EXPECT_EQ(draft.asset->cast<VideoAsset>()->info().width, 3840);

    MarivoltDraft::Thumbnail thumbnail{fd::Data::fromString("s"), fd::Data::fromString("l"), 2, std::nullopt,
                                       std::nullopt};
    // The preview URL takes part in thumbnail equality, so setting it alone makes the two differ.
    auto withPreview = thumbnail;
    withPreview.previewURL = url;
    EXPECT_NE(thumbnail, withPreview);

    auto json = VideoInfo{1, 2, 3.5, 4, 5}.toJSON();
    EXPECT_EQ(json.size(), 5u);
    EXPECT_EQ(VideoInfo::fromJSON(json), (VideoInfo{1, 2, 3.5, 4, 5}));
    // A missing field is an error rather than a default, so dropping one of the five makes reading
    // throw.
    json.erase("bitrate");
    EXPECT_THROW(VideoInfo::fromJSON(json), fd::JsonError);
}

} // namespace
