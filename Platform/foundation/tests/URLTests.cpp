/*
 * Checks how URLs are read, taken apart, changed and written back, mostly by running tables of
 * literal texts through the code and comparing each part with a stated value. Where percent-coding
 * is meant to agree with Python's urllib.parse, inputs go to a Python process as a JSON argument
 * and its printed JSON is compared with the results here. Most parse tests also write the parts
 * back, so reading and writing check each other. The tests share constant tables and one helper,
 * and no state that changes.
 */
#include "Platform/foundation/URL.hpp"

#include "ExternalTool.hpp"
#include "Platform/foundation/Json.hpp"

#include <gtest/gtest.h>

using namespace platform::foundation;
using foundation_tests::runPython;

namespace {

// Keeps two expectations apart: std::nullopt means the text has no "?", while items({}) means a
// "?" with nothing after it. A bare {} in a table would give the empty optional, not the empty
// list.
std::optional<std::vector<URLQueryItem>> items(std::initializer_list<URLQueryItem> list) {
    return std::vector<URLQueryItem>(list);
}

// Each character set and the `safe` argument of urllib.parse.quote that means the same.
const std::pair<const URLCharacterSet*, const char*> kSets[] = {
    {&URLCharacterSet::urlPathAllowed(), "!$&'()*+,;=:@/"},
    {&URLCharacterSet::urlQueryAllowed(), "!$&'()*+,;=:@/?"},
    {&URLCharacterSet::urlQueryItemAllowed(), "!$'()*,;:@/?"},
    {&URLCharacterSet::urlPathComponentAllowed(), "!$&'()*+,;=:@"},
    {&URLCharacterSet::urlHostAllowed(), "!$&'()*+,;=:[]"},
    {&URLCharacterSet::urlUserAllowed(), "!$&'()*+,;="},
};

// Each text is valid UTF-8, because the round trip ends in percentDecode, which refuses other
// bytes. In the last one "%41" is plain text: it must be written as "%2541" so that decoding gives
// back "%41" and not "A".
const char* const kTexts[] = {
    "",
    "plain-text_1.2~3",
    "a b+c&d=e#f?g/h",
    "100% sure",
    "caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x8C\x8A",
    "tab\there\nnewline\x01\x7F",
    "quotes\"'<>`{}|\\^[]",
    "!$&'()*+,;=:@/?",
    "%41 already %2B encoded",
};

} // namespace

TEST(PercentEncoding, MatchesPythonQuoteAndUnquote) {
    SKIP_WITHOUT_TOOL(foundation_tests::kPython);
    // Pairs are added set by set, then text by text; the comparison below depends on that order.
    Json cases = Json::array();
    for (const auto& [set, safe] : kSets)
        for (const char* text : kTexts)
            cases.push_back({text, safe});
    const auto quoted =
        runPython("import json, sys, urllib.parse as p\n"
                  "print(json.dumps([p.quote(t, safe=s) for t, s in json.loads(sys.argv[1])]))",
                  {writeJson(cases)});
    ASSERT_EQ(quoted.status, 0);
    const Json expected = parseJson(quoted.output);
    // Python's answers form one flat list, 6 sets of 9 texts, so i must advance once per text: the
    // first text of the second set is answer 9.
    std::size_t i = 0;
    for (const auto& [set, safe] : kSets) {
        for (const char* text : kTexts) {
            const std::string encoded = percentEncode(text, *set);
            EXPECT_EQ(encoded, expected[i].get<std::string>()) << "text \"" << text << "\" safe " << safe;
            EXPECT_TRUE(isValidPercentEncoded(encoded, *set));
            // Decoding takes no set: an escape is decoded whether or not the set required it.
            EXPECT_EQ(percentDecode(encoded), std::string(text));
            ++i;
        }
    }

    // Decoding of valid escapes, either hex case, and "+" kept as a plus.
    const std::vector<std::string> encodedTexts = {"%41%42c",    "a+b",       "%2b%2B",
                                                   "%e2%98%95x", "%20%25%20", "/%2F/"};
    const auto unquoted = runPython("import json, sys, urllib.parse as p\n"
                                    "print(json.dumps([p.unquote(t) for t in json.loads(sys.argv[1])]))",
                                    {writeJson(json::encode(encodedTexts))});
    ASSERT_EQ(unquoted.status, 0);
    // Optionals keep a refused text in its own place, so the later results still line up with
    // Python's.
    std::vector<std::optional<std::string>> ours;
    for (const auto& t : encodedTexts)
        ours.push_back(percentDecode(t));
    EXPECT_EQ(parseJson(unquoted.output), json::encode(ours));
}

// Three kinds are refused: escapes cut short, escapes with digits that are not hexadecimal, and
// well-formed escapes whose bytes are not UTF-8, such as the lone lead byte "%C3" or the encoded
// surrogate "%ED%A0%80".
TEST(PercentEncoding, MalformedEscapesAreRefused) {
    // Python's unquote passes these through or substitutes; we refuse, as the platform does.
    for (const char* bad : {"%", "%4", "a%zz", "%G1", "%FF", "%C3", "%ED%A0%80"})
        EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
    // The byte variant drops only the UTF-8 rule. The length 2 is needed because a plain literal
    // would end at its zero byte.
    EXPECT_EQ(percentDecodeBytes("%FF%00"), std::string("\xFF\0", 2));
    EXPECT_EQ(percentDecodeBytes("%4"), std::nullopt);
    EXPECT_FALSE(isValidPercentEncoded("a b", URLCharacterSet::urlPathAllowed()));
    EXPECT_FALSE(isValidPercentEncoded("a%2", URLCharacterSet::urlPathAllowed()));
    // "?" belongs to the query set but not to the path set, so validity depends on the set passed.
    EXPECT_FALSE(isValidPercentEncoded("a?b", URLCharacterSet::urlPathAllowed()));
}

// User, password, host, path and fragment are expected decoded, but the query stays encoded, since
// decoding "%26" early would make it look like a separator between items.
TEST(URL, ParsesAbsoluteURLs) {
    struct Case {
        const char* text;
        const char* scheme;
        std::optional<std::string> user, password, host;
        std::optional<int> port;
        const char* path;
        std::optional<std::string> query, fragment;
        const char* rewritten = nullptr; // what the parts write back, when not the text itself
    };
    const Case cases[] = {
        {"https://example.com", "https", {}, {}, "example.com", {}, "", {}, {}},
        {"https://example.com/a%20b/c?x=1&y=%2B#frag%20x",
         "https",
         {},
         {},
         "example.com",
         {},
         "/a b/c",
         "x=1&y=%2B",
         "frag x"},
        {"http://u%40ser:p:w@host:8080/", "http", "u@ser", "p:w", "host", 8080, "/", {}, {}},
        {"http://[::1]:80/x", "http", {}, {}, "::1", 80, "/x", {}, {}},
        {"http://host:/x", "http", {}, {}, "host", {}, "/x", {}, {}, "http://host/x"},
        {"file:///tmp/a%20b.txt", "file", {}, {}, "", {}, "/tmp/a b.txt", {}, {}},
        {"marivolt://library-show?id=ABC", "marivolt", {}, {}, "library-show", {}, "", "id=ABC", {}},
        {"mailto:someone@example.com", "mailto", {}, {}, {}, {}, "someone@example.com", {}, {}},
        {"x-custom+v1.2:opaque/path", "x-custom+v1.2", {}, {}, {}, {}, "opaque/path", {}, {}},
        {"https://h/?", "https", {}, {}, "h", {}, "/", "", {}},
        {"https://h/p#", "https", {}, {}, "h", {}, "/p", {}, ""},
    };
    for (const auto& c : cases) {
        const auto url = URL::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->user(), c.user) << c.text;
        EXPECT_EQ(url->password(), c.password) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->port(), c.port) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->percentEncodedQuery(), c.query) << c.text;
        EXPECT_EQ(url->fragment(), c.fragment) << c.text;
        // The parts write back to the same text.
        EXPECT_EQ(url->components().string(), c.rewritten ? c.rewritten : c.text);
    }
}

// Covers a missing or bad scheme, ports that are out of range or not numeric, broken brackets, and
// characters that must be escaped, including raw non-ASCII bytes and a second "#".
TEST(URL, RefusesWhatIsNotAnAbsoluteURL) {
    for (const char* bad : {"", "example.com/path", "/browse?category=x", "1http://x", "://x", "ht tp://x",
                            "http://x y/", "http://x/a b", "http://x/a%zz", "http://x/caf\xC3\xA9",
                            "http://x:99999/", "http://x:80a/", "http://[::1/", "http://[::1]x/",
                            "http://x/?a=%", "http://x/#a#b", "http://x/\"q\"", "http://x/a\nb"})
        EXPECT_FALSE(URL::parse(bad)) << bad;
    // A relative reference is fine as components, not as a URL.
    const auto relative = URLComponents::parse("/browse?category=x");
    ASSERT_TRUE(relative);
    EXPECT_FALSE(relative->scheme());
    // Without a scheme the parts cannot become a URL, though parsing them succeeded. The character
    // rules hold for both types, as the next line shows.
    EXPECT_FALSE(relative->url());
    EXPECT_FALSE(URLComponents::parse("/a b"));
}

// Copies share what was parsed: a copy, a URL moved from and a URL derived from one all keep
// their own values.
TEST(URL, CopiesAndURLsMovedFromKeepTheirValues) {
    auto original = URL::parse("https://example.com/a/b.png?x=1#top");
    ASSERT_TRUE(original);
    URL copy = *original;
    // The last component is now "c", which has no extension, so ".png" in the component before it
    // must stay. The query and fragment stay behind the longer path.
    URL derived = copy.appendingPathComponent("c").deletingPathExtension();
    EXPECT_EQ(copy, *original);
    EXPECT_EQ(copy.absoluteString(), "https://example.com/a/b.png?x=1#top");
    EXPECT_EQ(derived.absoluteString(), "https://example.com/a/b.png/c?x=1#top");

    URL moved = std::move(copy);
    EXPECT_EQ(moved.path(), "/a/b.png");
    // This is more than the standard library promises for its own types, where a moved-from value
    // is valid but unspecified.
    EXPECT_EQ(copy.absoluteString(), "https://example.com/a/b.png?x=1#top"); // NOLINT(bugprone-use-after-move)
    copy = URL::fileURL("/tmp/file name.txt");
    EXPECT_EQ(copy.absoluteString(), "file:///tmp/file%20name.txt");
    EXPECT_EQ(moved.absoluteString(), "https://example.com/a/b.png?x=1#top");
    EXPECT_NE(copy, moved);
    EXPECT_LT(copy, moved) << "ordered by their texts";
}

TEST(URL, QueryItems) {
    struct Case {
        const char* text;
        std::optional<std::vector<URLQueryItem>> expected;
    };
    // Pieces split at "&" and then at the first "=", so "a=1=2&&" gives "a" with "1=2" and two
    // empty names without values. A name without "=" has no value, which differs from an empty
    // one, and "+" is never read as a space.
    const Case cases[] = {
        {"/browse", std::nullopt},
        {"/browse?", items({})},
        {"/browse?category=", items({{"category", ""}})},
        {"/browse?category=%20", items({{"category", " "}})},
        {"/browse?a=1&b=&c", items({{"a", "1"}, {"b", ""}, {"c", std::nullopt}})},
        {"/browse?q=a+b&r=a%2Bb&s=a%20b", items({{"q", "a+b"}, {"r", "a+b"}, {"s", "a b"}})},
        {"/browse?a=1=2&&", items({{"a", "1=2"}, {"", std::nullopt}, {"", std::nullopt}})},
        {"/browse?k%C3%A9y=v%C3%A0l", items({{"k\xC3\xA9y", "v\xC3\xA0l"}})},
        {"/browse?x=%FF", items({{"x", "%FF"}})}, // not UTF-8 once decoded: kept as written
    };
    for (const auto& c : cases) {
        const auto parsed = URLComponents::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->queryItems(), c.expected) << c.text;
    }

    // Decoded names and values agree with Python's unquote of the raw pieces.
    SKIP_WITHOUT_TOOL(foundation_tests::kPython);
    // The skip stands below the table, so the cases above run without Python too. Each piece here
    // has a "=", since a missing value and an empty one would look alike in this comparison.
    const std::string query = "a=1+2&b%20c=%E2%98%95&d=%2B%26%3D&e=x%2Fy";
    const auto python = runPython("import json, sys, urllib.parse as p\n"
                                  "print(json.dumps([[p.unquote(n), p.unquote(v)] for n, _, v in "
                                  "(i.partition('=') for i in sys.argv[1].split('&'))]))",
                                  {query});
    ASSERT_EQ(python.status, 0);
    Json ours = Json::array();
    // The items are copied out, so they outlive the temporary URL they came from.
    const auto parsedItems = URL::parse("https://h/?" + query)->queryItems();
    ASSERT_TRUE(parsedItems);
    for (const auto& item : *parsedItems)
        ours.push_back({item.name, item.value.value_or("")});
    EXPECT_EQ(ours, parseJson(python.output));
}

TEST(URL, WritingQueryItemsReadsBackTheSameTexts) {
    URLComponents c;
    c.setPath("/browse");
    EXPECT_EQ(c.string(), "/browse");
    c.setQueryItems(items(
        {{"category", "abstract"}, {"category", "sci-fi"}, {"keyword", "ocean"}, {"sort", "mostRecent"}}));
    EXPECT_EQ(c.string(), "/browse?category=abstract&category=sci-fi&keyword=ocean&sort=mostRecent");
    // An empty list still writes the "?"; only std::nullopt removes the query.
    c.setQueryItems(items({}));
    EXPECT_EQ(c.string(), "/browse?");
    c.setQueryItems(std::nullopt);
    EXPECT_EQ(c.string(), "/browse");

    const auto tricky = items({{"k&=+#", "a&b=c+d#e f%g/?\xC3\xBC"}, {"flag", std::nullopt}, {"", ""}});
    c.setQueryItems(tricky);
    // "&", "=", "+" and "#" inside a name or value are escaped, while "/" and "?" may stand.
    // "flag" has no "=" because it has no value, and the empty name with an empty value is written
    // as "=" alone.
    EXPECT_EQ(c.percentEncodedQuery(), "k%26%3D%2B%23=a%26b%3Dc%2Bd%23e%20f%25g/?%C3%BC&flag&=");
    const auto reread = URLComponents::parse(*c.string());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->queryItems(), tricky);
    EXPECT_EQ(reread->path(), "/browse");

    // A placeholder base makes a relative route parse as a URL.
    const auto withBase = URL::parse("https://placeholder.invalid" + *c.string());
    ASSERT_TRUE(withBase);
    EXPECT_EQ(withBase->queryItems(), tricky);
}

// setPath and setFragment take decoded text and escape it on writing; the setPercentEncoded
// functions take text already encoded and throw when it is malformed.
TEST(URL, ComponentsBuildURLs) {
    URLComponents c;
    c.setScheme("https");
    c.setHost("example.com");
    c.setPort(8443);
    c.setPath("/a b/\xC3\xA9");
    c.setFragment("top part");
    EXPECT_EQ(c.string(), "https://example.com:8443/a%20b/%C3%A9#top%20part");
    ASSERT_TRUE(c.url());
    EXPECT_EQ(c.url()->path(), "/a b/\xC3\xA9");
    // The host is held without brackets, as parsing returns it, and they are added on writing to
    // keep its colons apart from the port's.
    c.setHost("::1");
    EXPECT_EQ(c.string(), "https://[::1]:8443/a%20b/%C3%A9#top%20part");
    EXPECT_THROW(c.setScheme("1x"), std::invalid_argument);
    EXPECT_THROW(c.setPort(70000), std::invalid_argument);
    EXPECT_THROW(c.setPercentEncodedPath("/a b"), std::invalid_argument);
    EXPECT_THROW(c.setPercentEncodedQuery("a=%"), std::invalid_argument);

    // Each setter accepts its value alone, but the combination would read back as something else:
    // host "h" with path "relative" as "//hrelative", path "//x" as a host, and "a:b/c" as scheme
    // "a". So string() gives nothing.
    URLComponents inconsistent;
    inconsistent.setHost("h");
    inconsistent.setPercentEncodedPath("relative");
    EXPECT_FALSE(inconsistent.string());
    URLComponents noHost;
    noHost.setPercentEncodedPath("//x");
    EXPECT_FALSE(noHost.string());
    URLComponents colonFirst;
    colonFirst.setPercentEncodedPath("a:b/c");
    EXPECT_FALSE(colonFirst.string());
}

TEST(URL, PathOperations) {
    struct Case {
        const char* url;
        std::vector<std::string> components;
        const char* last;
        const char* extension;
        const char* appended;      // appendingPathComponent("new item")
        const char* deleted;       // deletingLastPathComponent
        const char* withExtension; // appendingPathExtension("json")
        const char* withoutExtension;
    };
    // Only the last extension counts, so "b.tar.gz" has "gz", and a leading dot as in ".hidden"
    // starts a name. A trailing slash survives extension changes: "dir/" becomes "dir.json/". With
    // an empty or root path there is no name to extend or delete, so the URL comes back unchanged.
    const Case cases[] = {
        {"file:///a/b.tar.gz",
         {"/", "a", "b.tar.gz"},
         "b.tar.gz",
         "gz",
         "file:///a/b.tar.gz/new%20item",
         "file:///a/",
         "file:///a/b.tar.gz.json",
         "file:///a/b.tar"},
        {"file:///a/dir/",
         {"/", "a", "dir"},
         "dir",
         "",
         "file:///a/dir/new%20item",
         "file:///a/",
         "file:///a/dir.json/",
         "file:///a/dir/"},
        {"https://h/x%20y.png?q=1#f",
         {"/", "x y.png"},
         "x y.png",
         "png",
         "https://h/x%20y.png/new%20item?q=1#f",
         "https://h/?q=1#f",
         "https://h/x%20y.png.json?q=1#f",
         "https://h/x%20y?q=1#f"},
        {"https://h", {}, "", "", "https://h/new%20item", "https://h", "https://h", "https://h"},
        {"file:///", {"/"}, "/", "", "file:///new%20item", "file:///", "file:///", "file:///"},
        {"file:///.hidden",
         {"/", ".hidden"},
         ".hidden",
         "",
         "file:///.hidden/new%20item",
         "file:///",
         "file:///.hidden.json",
         "file:///.hidden"},
    };
    for (const auto& c : cases) {
        const auto url = URL::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->pathComponents(), c.components) << c.url;
        EXPECT_EQ(url->lastPathComponent(), c.last) << c.url;
        EXPECT_EQ(url->pathExtension(), c.extension) << c.url;
        EXPECT_EQ(url->appendingPathComponent("new item").absoluteString(), c.appended) << c.url;
        EXPECT_EQ(url->deletingLastPathComponent().absoluteString(), c.deleted) << c.url;
        EXPECT_EQ(url->appendingPathExtension("json").absoluteString(), c.withExtension) << c.url;
        EXPECT_EQ(url->deletingPathExtension().absoluteString(), c.withoutExtension) << c.url;
    }
    const URL base = *URL::parse("file:///base");
    // "/" in the argument separates components, but "#" and "?" are escaped so that they cannot
    // start a fragment or query. The flag adds the final slash.
    EXPECT_EQ(base.appendingPathComponent("a/b#?", true).absoluteString(), "file:///base/a/b%23%3F/");
    EXPECT_TRUE(base.appendingPathComponent("d", true).hasDirectoryPath());
}

// The extension is found in the decoded last component, where its dot may have been "%2E" and
// where no dot of an earlier component counts.
TEST(URL, DeletingAnExtensionCutsTheLastComponentWhereItsDecodedDotStands) {
    // Offsets in decoded and encoded text differ: in "%C3%A9t%C3%A9.tar.gz" the last dot is at
    // byte 9 once decoded but at 17 as written, so a decoded position cannot be used directly to
    // cut the URL.
    const struct {
        const char* url;
        const char* withoutExtension;
    } cases[] = {
        {"m:e%2em", "m:e"}, // the encoded path has no "." at all
        {"file:///a.b/c%2Ed", "file:///a.b/c"},
        {"file:///a.b/c%2ed/", "file:///a.b/c/"},
        {"file:///x.y/name", "file:///x.y/name"},         // no extension: the earlier dot is left alone
        {"file:///d.x/n%252E.txt", "file:///d.x/n%252E"}, // "%25" is a percent sign, not a dot
        {"file:///d/%C3%A9t%C3%A9.tar.gz//", "file:///d/%C3%A9t%C3%A9.tar//"},
        {"https://h/a.b/p%20q.png?q=1.2#f.g", "https://h/a.b/p%20q?q=1.2#f.g"},
    };
    for (const auto& c : cases) {
        const auto url = URL::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->deletingPathExtension().absoluteString(), c.withoutExtension) << c.url;
    }
}

TEST(URL, FileURLsFromPathsAndBack) {
    struct Case {
        std::string path;
        bool directory;
        const char* url;
    };
    const Case cases[] = {
        {"/tmp/a b/\xC3\xBC#?%.txt", false, "file:///tmp/a%20b/%C3%BC%23%3F%25.txt"},
        {"/tmp/folder", true, "file:///tmp/folder/"},
        {"/tmp/folder/", true, "file:///tmp/folder/"},
        {"/", false, "file:///"},
        {"/raw\xFF\xFEname", false, "file:///raw%FF%FEname"}, // a name that is not UTF-8
        {"/a+b&c=d;e@f", false, "file:///a+b&c=d;e@f"},
    };
    for (const auto& c : cases) {
        const URL url = URL::fileURL(c.path, c.directory);
        EXPECT_EQ(url.absoluteString(), c.url) << c.path;
        EXPECT_TRUE(url.isFileURL());
        // filePath gives no trailing slash, so the expected path loses its own; the size check
        // keeps the root "/" from becoming empty.
        std::string back = c.path;
        while (back.size() > 1 && back.back() == '/')
            back.pop_back();
        EXPECT_EQ(url.filePath(), std::filesystem::path(back)) << c.path;
        EXPECT_EQ(URL::parse(c.url), url);
    }
    EXPECT_EQ(URL::fileURL("relative/x").filePath(), std::filesystem::absolute("relative/x"));
    // "localhost" counts as this machine, like an empty host, and the scheme is matched without
    // regard to case.
    EXPECT_EQ(URL::parse("file://localhost/etc/x")->filePath(), std::filesystem::path("/etc/x"));
    EXPECT_EQ(URL::parse("FILE:///etc/x")->filePath(), std::filesystem::path("/etc/x"));
    // These all parse as URLs and fail only as paths: another host, another scheme, a NUL in the
    // name, and a path that is not absolute.
    for (const char* notAFile : {"file://server/share/x", "https://h/x", "file:///a%00b", "file:relative"})
        EXPECT_EQ(URL::parse(notAFile)->filePath(), std::nullopt) << notAFile;
}

TEST(URL, JsonCodingAndEquality) {
    const URL url = *URL::parse("https://h/a%20b");
    EXPECT_EQ(writeJson(json::encode(url)), "\"https:\\/\\/h\\/a%20b\"");
    EXPECT_EQ(json::decode<URL>(Json("https://h/a%20b")), url);
    EXPECT_THROW(json::decode<URL>(Json("not a url")), JsonError);
    EXPECT_THROW(json::decode<URL>(Json(3)), JsonError);
    EXPECT_NE(*URL::parse("https://h/a"), *URL::parse("https://h/a/"));
    // Parsed separately, the two share no data, so their equal hashes must come from the value, as
    // unordered containers need.
    EXPECT_EQ(std::hash<URL>()(url), std::hash<URL>()(*URL::parse("https://h/a%20b")));
}
