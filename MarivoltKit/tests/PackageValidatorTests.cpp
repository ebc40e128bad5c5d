/*
 * Exercises the validation of a package folder and the checks beneath it: path rules, issue
 * details, JSON scanning, manifest decoding, and the rules for settings and scene types.
 * makePackage writes a small good package; the large table then damages it or tightens a limit,
 * and compares the first issue recorded. The rule tests skip the disk and call the checks directly
 * on manifests built in memory. Many comparisons cover whole lists, so the order of issues is part
 * of what is tested, not just their content.
 */
#include "MarivoltKit/Packages/PackageValidator.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using marivolt::IssueList;
using marivolt::MarivoltPackageIssue;
using marivolt::MarivoltPackageManifest;
using marivolt::MarivoltPackageRejection;
using marivolt::MarivoltPackageValidator;
using marivolt::PackageLimits;
using marivolt::ValidatedMarivoltPackage;
using Code = MarivoltPackageIssue::Code;
using Bytes = std::vector<std::uint8_t>;

void writeBytes(const fs::path& path, const Bytes& bytes) {
    // Creating the parents lets callers write nested paths such as tex/a.png directly. Truncation
    // lets a case overwrite a file that makePackage has already written.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
void writeText(const fs::path& path, const std::string& text) {
    writeBytes(path, Bytes(text.begin(), text.end()));
}

Bytes png(int width, int height) {
    platform::graphics::Image image(width, height, platform::graphics::PixelFormat::RGBA8);
    return platform::graphics::encodePNG(image);
}

// A small PNG whose header claims another size: enough for checks that never decode pixels.
Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
    // Patching a tiny image lets a case claim 8192 by 1954, which is 16,007,168 pixels, without
    // producing that much data. A claim of 8193 by 1 has few pixels, so there it is the width that
    // must be refused.
    Bytes b = png(2, 2);
    // In a PNG the width starts at byte 16 and the height at byte 20, most significant byte first.
    // 8192 is 0x2000, so its four bytes become 0, 0, 32, 0.
    for (int i = 0; i < 4; ++i) {
        b[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        b[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // The checksum covers the header chunk's four type bytes and 13 data bytes, offsets 12 to 28,
    // and is stored at 29. It must be computed after the sizes are patched, or a reader that
    // checks it would see a damaged file rather than a large one.
    const auto crc = crc32(0, b.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        b[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return b;
}

const char* baseManifest =
    R"({"schemaVersion":1,"type":"threejs","runtimeABI":1,"entry":"main.js","assets":["tex/a.png"]})";

// Writes the manifest and the files that baseManifest names, so the package is accepted until a
// test changes something. A test that adds a file without listing it gets an unlistedFile issue.
void makePackage(const fs::path& root, const std::string& manifest = baseManifest) {
    writeText(root / "manifest.json", manifest);
    writeText(root / "main.js", "export default {}\n");
    writeBytes(root / "tex/a.png", png(4, 4));
}

// get_if gives null when the result holds a validated package, so an accepted package shows up as
// an empty list.
IssueList issuesOf(const MarivoltPackageValidator::Result& result) {
    if (auto rejection = std::get_if<MarivoltPackageRejection>(&result))
        return rejection->issues;
    return {};
}

TEST(PackageValidatorTest, AcceptsAPackageWithAStableDigest) {
    platform::foundation::TemporaryDirectory tmp("pkg-validate");
    makePackage(tmp.path() / "p");
    const MarivoltPackageValidator validator;
    const auto first = validator.validate(tmp.path() / "p");
    // The message calls front(), which is fine because it is evaluated only when the assertion
    // fails, and the result is then a rejection.
    ASSERT_TRUE(std::holds_alternative<ValidatedMarivoltPackage>(first))
        << issuesOf(first).front().description();
    const auto& ok = std::get<ValidatedMarivoltPackage>(first);
    EXPECT_EQ(ok.root, tmp.path() / "p");
    EXPECT_EQ(ok.digest.size(), 64u);
    // The manifest's own bytes count towards the total, along with the entry and the asset.
    EXPECT_EQ(ok.totalBytes, static_cast<std::int64_t>(fs::file_size(tmp.path() / "p/manifest.json") +
                                                       fs::file_size(tmp.path() / "p/main.js") +
                                                       fs::file_size(tmp.path() / "p/tex/a.png")));
    // A copy under another path must give the same digest, so the digest can't depend on where the
    // package lies.
    fs::copy(tmp.path() / "p", tmp.path() / "copy", fs::copy_options::recursive);
    EXPECT_EQ(std::get<ValidatedMarivoltPackage>(validator.validate(tmp.path() / "copy")).digest, ok.digest);
    // One added semicolon is enough to change the digest.
    writeText(tmp.path() / "copy/main.js", "export default {};\n");
    EXPECT_NE(std::get<ValidatedMarivoltPackage>(validator.validate(tmp.path() / "copy")).digest, ok.digest);
    // A link as the root folder itself is resolved.
    fs::create_directory_symlink(tmp.path() / "p", tmp.path() / "rootlink");
    EXPECT_TRUE(
        std::holds_alternative<ValidatedMarivoltPackage>(validator.validate(tmp.path() / "rootlink")));
}

// A row of the table below: make receives a good package and the validator's limits, and may
// change either. Later issues of the same package are not compared, so a change may have side
// effects as long as expected comes first.
struct Case {
    const char* what;
    std::function<void(const fs::path& root, PackageLimits& limits)> make;
    MarivoltPackageIssue expected; // the first issue recorded
};

TEST(PackageValidatorTest, ReportsEachIssueCode) {
    // Ends in a comma, so whatever is appended must begin with another member and close the
    // object.
    const std::string manifestStart = R"({"schemaVersion":1,"runtimeABI":1,)";
    // The returned function takes its own copy of text, because it runs long after the string
    // passed in is gone.
    auto manifest = [](const std::string& text) {
        return [text](const fs::path& root, PackageLimits&) { writeText(root / "manifest.json", text); };
    };
    const std::vector<Case> cases = {
        {"no manifest",
         [](const fs::path& r, PackageLimits&) { fs::remove(r / "manifest.json"); },
         {Code::manifestMissing, "manifest.json"}},
        {"manifest too large",
         [](const fs::path& r, PackageLimits& l) {
             // The manifest is already written and 92 bytes long. The expected text takes its
             // length from the same constant, so it follows any change to baseManifest.
             l.maxManifestBytes = 10;
             (void)r;
         },
         {Code::manifestTooLarge, std::to_string(std::string(baseManifest).size()) + " bytes"}},
        {"array manifest",
         manifest("[1]"),
         {Code::manifestInvalidJSON, "must be a UTF-8 JSON object without a byte-order mark"}},
        {"byte-order mark",
         manifest("\xEF\xBB\xBF{}"),
         {Code::manifestInvalidJSON, "must be a UTF-8 JSON object without a byte-order mark"}},
        {"trailing text",
         manifest("{} x"),
         {Code::manifestInvalidJSON, "malformed, or nested deeper than 64"}},
        {"duplicate key escaped",
         manifest(R"({"rive":{"a":1,"\u0061":2}})"),
         {Code::manifestDuplicateKey, "a"}},
        {"unknown keys sorted",
         manifest(R"({"zeta":1,"alpha":2,"rive":{"speed":1,"stateMachine":"s"},"schemaVersion":1})"),
         {Code::manifestUnknownKey, "alpha"}},
        {"missing entry",
         manifest(manifestStart + R"("type":"threejs","assets":["tex/a.png"]})"),
         {Code::manifestInvalid, "missing entry"}},
        {"unknown type",
         manifest(manifestStart + R"("type":"Rive","entry":"main.js"})"),
         {Code::manifestInvalid, "invalid type"}},
        {"schema 2", manifest(R"({"schemaVersion":2})"), {Code::unsupportedSchema, "schemaVersion 2"}},
        {"runtime",
         manifest(
             R"({"schemaVersion":1,"runtimeABI":3,"type":"threejs","entry":"main.js","assets":["tex/a.png"]})"),
         {Code::unsupportedRuntime, "threejs runtimeABI 3"}},
        {"space in a name",
         [](const fs::path& r, PackageLimits&) { writeText(r / "a b.txt", "x"); },
         {Code::invalidPath, "a b.txt"}},
        {"hidden file",
         [](const fs::path& r, PackageLimits&) { writeText(r / ".DS_Store", "x"); },
         {Code::invalidPath, ".DS_Store"}},
        {"missing asset",
         manifest(manifestStart +
                  R"("type":"threejs","entry":"main.js","assets":["tex/a.png","tex/b.png"]})"),
         {Code::missingFile, "asset tex/b.png"}},
        {"bad manifest path",
         manifest(manifestStart + R"("type":"threejs","entry":"main.js","assets":["tex/a.png","../x"]})"),
         {Code::invalidPath, "asset ../x"}},
        {"fifo",
         [](const fs::path& r, PackageLimits&) { ::mkfifo((r / "pipe").c_str(), 0644); },
         {Code::notRegularFile, "pipe"}},
        {"symbolic link",
         [](const fs::path& r, PackageLimits&) { fs::create_symlink("main.js", r / "tex/link.js"); },
         {Code::symbolicLink, "tex/link.js"}},
        {"hard link",
         [](const fs::path& r, PackageLimits&) { fs::create_hard_link(r / "main.js", r / "other.js"); },
         {Code::linkedFile, "main.js"}},
        {"unlisted",
         [](const fs::path& r, PackageLimits&) { writeText(r / "extra.txt", "x"); },
         {Code::unlistedFile, "extra.txt"}},
        {"case duplicate",
         [](const fs::path& r, PackageLimits&) { writeBytes(r / "tex/A.png", png(2, 2)); },
         {Code::duplicatePath, "tex/A.png and tex/a.png"}},
        {"too many files",
         [](const fs::path&, PackageLimits& l) { l.maxFiles = 2; },
         {Code::tooManyFiles, "more than 2 files"}},
        {"too many directories",
         [](const fs::path& r, PackageLimits& l) {
             // The base package already has tex, so z is the second directory and breaks the limit
             // of 1.
             fs::create_directories(r / "z");
             l.maxDirectories = 1;
         },
         {Code::tooManyFiles, "more than 1 directories"}},
        {"too deep",
         [](const fs::path& r, PackageLimits& l) {
             // The base package has a file in tex, one folder down, yet the first issue must be
             // the folder x/y, two levels down.
             fs::create_directories(r / "x/y");
             l.maxDepth = 1;
         },
         {Code::tooDeep, "x/y"}},
        {"file over the package limit",
         [](const fs::path& r, PackageLimits& l) {
             // At 300 bytes this file alone exceeds the limit, so it is reported by name and size.
             // In the next row the manifest's 92 bytes and main.js's 18 make 110, and the image
             // takes the sum past 120, so the total is reported instead.
             writeText(r / "main.js", std::string(300, 'x'));
             l.maxPackageBytes = 200;
         },
         {Code::packageTooLarge, "main.js: 300 bytes"}},
        {"total over the package limit",
         [](const fs::path&, PackageLimits& l) { l.maxPackageBytes = 120; },
         {Code::packageTooLarge, "more than 120 bytes"}},
        {"image over its limit",
         [](const fs::path&, PackageLimits& l) { l.maxImageBytes = 10; },
         {Code::fileTooLarge, "tex/a.png: " + std::to_string(png(4, 4).size()) + " bytes"}},
        {"damaged image",
         [](const fs::path& r, PackageLimits&) {
             Bytes b = png(4, 4);
             // Twenty bytes keep the PNG signature but end right after the width, before the
             // height. The file must therefore be called unreadable, not an image of the wrong
             // type.
             b.resize(20);
             writeBytes(r / "tex/a.png", b);
         },
         {Code::imageUnreadable, "tex/a.png"}},
        {"image too large",
         [](const fs::path& r, PackageLimits&) { writeBytes(r / "tex/a.png", pngClaiming(8192, 1954)); },
         {Code::imageTooLarge, "tex/a.png: 8192\u00D71954"}},
        {"image too wide",
         [](const fs::path& r, PackageLimits&) { writeBytes(r / "tex/a.png", pngClaiming(8193, 1)); },
         {Code::imageTooLarge, "tex/a.png: 8193\u00D71"}},
        {"jpeg named png",
         [](const fs::path& r, PackageLimits&) {
             // The bytes are a valid JPEG of harmless size, so the one thing wrong is that the
             // content doesn't match the extension.
             writeBytes(r / "tex/a.png", platform::graphics::encodeJPEG(platform::graphics::Image(
                                             4, 4, platform::graphics::PixelFormat::RGBA8)));
         },
         {Code::imageTypeMismatch, "tex/a.png is not png"}},
        {"image in disguise",
         [](const fs::path& r, PackageLimits&) { writeBytes(r / "main.js", png(2, 2)); },
         {Code::imageTypeMismatch, "main.js contains an image; give it its image extension"}},
        {"entry type",
         manifest(manifestStart + R"("type":"threejs","entry":"tex/a.png","assets":["main.js"]})"),
         {Code::wrongEntryType, "a three.js scene's entry must be a .js module"}},
        {"short movie",
         [](const fs::path& r, PackageLimits&) {
             // Seven bytes are one short of an MP4 box header, which is a four-byte size and a
             // four-byte type. The check has to cope with a file too short to hold one.
             writeText(r / "v.mp4", "1234567");
             // The movie is listed as an asset, or it would be reported as unlisted.
             writeText(
                 r / "manifest.json",
                 R"({"schemaVersion":1,"runtimeABI":1,"type":"threejs","entry":"main.js","assets":["tex/a.png","v.mp4"]})");
         },
         {Code::wrongMediaType, "v.mp4 is not a QuickTime or MP4 video"}},
        {"rive without options",
         [](const fs::path& r, PackageLimits&) {
             writeText(r / "a.riv", "RIVE");
             // With a.riv as the entry, main.js moves into the assets so that it stays listed.
             // What remains wrong is the missing rive object.
             writeText(
                 r / "manifest.json",
                 R"({"schemaVersion":1,"runtimeABI":1,"type":"rive","entry":"a.riv","assets":["main.js","tex/a.png"]})");
         },
         {Code::missingTypeOptions, "rive.stateMachine is required"}},
        {"bad setting",
         manifest(
             manifestStart +
             R"("type":"threejs","entry":"main.js","assets":["tex/a.png"],"settings":[{"name":"2speed","type":"boolean","title":"Speed","default":true}]})"),
         {Code::invalidSetting, "2speed: invalid name"}},
    };
    for (const auto& c : cases) {
        platform::foundation::TemporaryDirectory tmp("pkg-validate");
        const auto root = tmp.path() / "p";
        makePackage(root);
        // A new validator for each case keeps a tightened limit from reaching the next one. make
        // gets its limits by reference, so it must run before validate.
        MarivoltPackageValidator validator;
        c.make(root, validator.limits);
        const auto issues = issuesOf(validator.validate(root));
        // front() on an empty list would be undefined behaviour, so a package accepted by mistake
        // has to stop the test here.
        ASSERT_FALSE(issues.empty()) << c.what;
        EXPECT_EQ(issues.front(), c.expected) << c.what << ": got " << issues.front().description();
    }
}

TEST(PackageValidatorTest, MissingRootAndIssueCap) {
    platform::foundation::TemporaryDirectory tmp("pkg-validate");
    // The detail is a fixed phrase and doesn't contain the path that was asked for.
    EXPECT_EQ(issuesOf(MarivoltPackageValidator{}.validate(tmp.path() / "nothing")),
              (IssueList{{Code::unreadable, "package root"}}));
    makePackage(tmp.path() / "p");
    // The numbers stay at one digit, so sorting by name and by number give the same order: extra0,
    // extra1, extra2.
    for (int i = 0; i < 10; ++i)
        writeText(tmp.path() / "p" / ("extra" + std::to_string(i) + ".txt"), "x");
    MarivoltPackageValidator validator;
    validator.limits.maxIssues = 3;
    const auto issues = issuesOf(validator.validate(tmp.path() / "p"));
    // Ten files are unlisted but the list stops at the cap of 3, with no closing entry to say that
    // more were found.
    EXPECT_EQ(issues, (IssueList{{Code::unlistedFile, "extra0.txt"},
                                 {Code::unlistedFile, "extra1.txt"},
                                 {Code::unlistedFile, "extra2.txt"}}));
}

TEST(PackageIssueTest, PathRuleAndDetailCleaning) {
    for (const char* ok : {"a/b.png", "a-b_c.1", "x/y/z"})
        EXPECT_TRUE(marivolt::isValidPackagePath(ok, 512)) << ok;
    // The refused paths cover a leading, trailing or doubled slash, parts that begin with a dot,
    // and characters such as a space, a plus sign or an accented letter.
    for (const char* bad : {"", "/a", "a/", "a//b", "./a", "a/../b", ".hidden", "a b", "a+b", "caf\xC3\xA9"})
        EXPECT_FALSE(marivolt::isValidPackagePath(bad, 512)) << bad;
    // The length limit is inclusive: 512 passes and 513 doesn't.
    EXPECT_TRUE(marivolt::isValidPackagePath(std::string(512, 'a'), 512));
    EXPECT_FALSE(marivolt::isValidPackagePath(std::string(513, 'a'), 512));

    // The tab and the invisible joiner U+200D are dropped, with no space left in their place.
    EXPECT_EQ(marivolt::cleanedIssueDetail("a\tb\u200Dc"), "abc");
    std::string longText;
    // Each letter takes two bytes in UTF-8, so the input is 400 bytes long. The cut counts
    // characters, not bytes, and so can't split a letter in half.
    for (int i = 0; i < 200; ++i)
        longText += "\u00E9";
    EXPECT_EQ(marivolt::cleanedIssueDetail(longText).size(), 320u) << "160 scalars of two bytes";
    IssueList list;
    // The last argument is the cap. The first call fills the list, so the second must add nothing.
    marivolt::recordIssue(Code::missingFile, "asset textures/a.png", list, 1);
    marivolt::recordIssue(Code::missingFile, "more", list, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].description(), "missingFile: asset textures/a.png");
}

TEST(PackageJsonChecksTest, ScannerDepthAndDuplicates) {
    using Kind = marivolt::JSONDuplicateKeyScanner::ScanResult::Kind;
    // nested(3) gives [[[]]], which is valid JSON, so depth is the one reason to refuse it.
    auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    // With a limit of 64, 65 nested arrays pass and 66 fail, so the outermost one doesn't count
    // against the limit. Going too deep gives the same result kind as bad syntax.
    EXPECT_EQ(marivolt::JSONDuplicateKeyScanner::scan(nested(65), 64).kind, Kind::clean);
    EXPECT_EQ(marivolt::JSONDuplicateKeyScanner::scan(nested(66), 64).kind, Kind::malformed);
    // The repeated key sits in the inner object and is reported by its bare name, without the path
    // to it.
    const auto dup = marivolt::JSONDuplicateKeyScanner::scan(R"({"a":{"b":1,"b":2}})", 64);
    EXPECT_EQ(dup.kind, Kind::duplicate);
    EXPECT_EQ(dup.key, "b");
    // Keys are compared within one object: an a outside and another a inside x don't clash.
    EXPECT_EQ(marivolt::JSONDuplicateKeyScanner::scan(R"({"a":1,"x":{"a":1}})", 64).kind, Kind::clean);
    // In turn: a missing colon, a missing comma, a word that isn't a JSON literal, and a string
    // that isn't closed.
    for (const char* bad : {R"({"a" 1})", R"({"a":1 "b":2})", R"({"a":nil})", R"({"a":"open)"})
        EXPECT_EQ(marivolt::JSONDuplicateKeyScanner::scan(bad, 64).kind, Kind::malformed) << bad;

    IssueList issues;
    // Unknown keys are expected at three places: the top level, inside rive, and inside an element
    // of settings. They come back as sorted paths with array positions counted from 0, although
    // zeta comes first in the text.
    const std::string text = R"({"zeta":1,"alpha":2,"rive":{"speed":1},"settings":[{"label":1}]})";
    EXPECT_FALSE(marivolt::decodeManifest(Bytes(text.begin(), text.end()), {}, issues, 50));
    EXPECT_EQ(issues, (IssueList{{Code::manifestUnknownKey, "alpha"},
                                 {Code::manifestUnknownKey, "rive.speed"},
                                 {Code::manifestUnknownKey, "settings[0].label"},
                                 {Code::manifestUnknownKey, "zeta"}}));
}

// Builds a setting with an acceptable title and leaves bounds, options and accent unset. Callers
// add what their type needs, so a case reports just the fault it is about.
MarivoltPackageManifest::Setting setting(const std::string& name, marivolt::ManifestSetting::ValueType type,
                                         marivolt::SettingValue def) {
    MarivoltPackageManifest::Setting s;
    s.name = name;
    s.type = type;
    s.title = "Title";
    s.defaultValue = def;
    return s;
}

TEST(PackageRulesTest, SettingRules) {
    using VT = marivolt::ManifestSetting::ValueType;
    using marivolt::SettingValue;
    // max is optional so that a case can leave the upper bound out altogether, which must be
    // refused for a number.
    auto numeric = [](VT type, double min, std::optional<double> max, double def) {
        auto s = setting("speed", type, SettingValue::number(def));
        s.minimum = min;
        s.maximum = max;
        return s;
    };
    // The default is "a" whatever the options are. The seventeen options o0 to o16 don't include
    // it, yet that case expects the complaint about the options alone.
    auto choice = [](std::vector<std::string> options) {
        auto s = setting("mode", VT::choice, SettingValue::string("a"));
        s.options = std::move(options);
        return s;
    };
    auto color = [](const std::string& def, std::optional<bool> accent) {
        auto s = setting("tint", VT::color, SettingValue::string(def));
        s.accent = accent;
        return s;
    };
    std::vector<std::string> seventeen;
    // One more than the 16 options allowed.
    for (int i = 0; i < 17; ++i)
        seventeen.push_back("o" + std::to_string(i));
    auto badTitle = setting("glow", VT::boolean, SettingValue::boolean(true));
    // Three spaces are not empty, but must still be refused as a title.
    badTitle.title = "   ";
    // details lists the expected texts in order, and an empty list means that the setting is
    // accepted. The scene type matters for names: MAX_GLOW is refused for a shader and accepted
    // for threejs.
    struct RuleCase {
        MarivoltPackageManifest::Setting s;
        MarivoltPackageManifest::SceneType type;
        std::vector<std::string> details;
    };
    using ST = MarivoltPackageManifest::SceneType;
    // The first three cases share the bounds 0 to 10. A default of 2.5 is in range but not whole,
    // 11 is whole but too large, and 10.5 breaks both rules, so it must give two issues, the
    // bounds first.
    const std::vector<RuleCase> cases = {
        {numeric(VT::integer, 0, 10, 2.5), ST::threejs, {"speed: integer values must be whole"}},
        {numeric(VT::integer, 0, 10, 11), ST::threejs, {"speed: default outside its bounds"}},
        {numeric(VT::integer, 0, 10, 10.5),
         ST::threejs,
         {"speed: default outside its bounds", "speed: integer values must be whole"}},
        {numeric(VT::number, 0, std::nullopt, 1),
         ST::threejs,
         {"speed: needs finite minimum ≤ maximum within ±1e9"}},
        {color("#FFAA00", std::nullopt),
         ST::threejs,
         {"tint: default must be lowercase #rrggbb, or \"accent\" when accent is true"}},
        {color("#ffaa00", std::nullopt), ST::threejs, {}},
        {color("accent", true), ST::threejs, {}},
        {color("accent", false),
         ST::threejs,
         {"tint: default must be lowercase #rrggbb, or \"accent\" when accent is true"}},
        {choice(seventeen), ST::threejs, {"mode: needs 1–16 unique plain-text options"}},
        {choice({"a", "a"}), ST::threejs, {"mode: needs 1–16 unique plain-text options"}},
        {choice({"a", "b"}), ST::threejs, {}},
        {setting("float", VT::boolean, SettingValue::boolean(true)),
         ST::shader,
         {"float: a Metal keyword, type or macro-style name"}},
        {setting("MAX_GLOW", VT::boolean, SettingValue::boolean(true)),
         ST::shader,
         {"MAX_GLOW: a Metal keyword, type or macro-style name"}},
        {setting("maxGlow", VT::boolean, SettingValue::boolean(true)), ST::shader, {}},
        {setting("MAX_GLOW", VT::boolean, SettingValue::boolean(true)), ST::threejs, {}},
        {setting("_speed", VT::boolean, SettingValue::boolean(true)), ST::threejs, {"_speed: invalid name"}},
        {badTitle, ST::threejs, {"glow: title must be 1–40 characters of plain text"}},
        {setting("on", VT::boolean, SettingValue::number(1)),
         ST::threejs,
         {"on: default does not match type boolean"}},
    };
    for (const auto& c : cases) {
        MarivoltPackageManifest m;
        m.type = c.type;
        m.settings = {c.s};
        IssueList issues;
        // The cap of 50 is far above what a single setting produces here, so no expected issue is
        // cut off.
        marivolt::checkSettings(m, {}, issues, 50);
        std::vector<std::string> details;
        // Just the texts are collected, so this test doesn't compare the issue codes.
        for (const auto& i : issues)
            details.push_back(i.detail);
        EXPECT_EQ(details, c.details) << c.s.name;
    }
}

TEST(PackageRulesTest, SceneTypeRules) {
    using ST = MarivoltPackageManifest::SceneType;
    MarivoltPackageManifest shader;
    shader.type = ST::shader;
    shader.entry = "main.js";
    IssueList issues;
    // The shader options are still unset, and that must be the sole issue; the entry main.js draws
    // none here.
    MarivoltPackageValidator::checkSceneType(shader, issues, 50);
    EXPECT_EQ(issues, (IssueList{{Code::missingTypeOptions, "shader"}}));

    shader.entry = "s.metal";
    shader.shader = MarivoltPackageManifest::ShaderOptions{};
    // Just above the upper bound of 1.
    shader.shader->renderScale = 1.01;
    // Nine passes are one too many, and the last, at index 8, gets a width but no height. It must
    // still be checked although it lies past the limit, while the eight left at their defaults
    // draw no issue.
    shader.shader->passes = std::vector<MarivoltPackageManifest::ShaderOptions::Pass>(9);
    (*shader.shader->passes)[8].width = 10;
    shader.fescene = MarivoltPackageManifest::FESceneOptions{"1.0", {}, {}};
    // The check appends to the list it is given, so the earlier issue has to be cleared out first.
    issues.clear();
    MarivoltPackageValidator::checkSceneType(shader, issues, 50);
    EXPECT_EQ(issues, (IssueList{{Code::manifestInvalid, "shader.renderScale must be 0.25–1"},
                                 {Code::manifestInvalid, "at most 8 shader passes"},
                                 {Code::manifestInvalid,
                                  "shader.passes[8]: a scale of 0.0625–1, or a width and height of 1–4096"},
                                 {Code::manifestInvalid, "fescene options on a shader package"}}));

    MarivoltPackageManifest fe;
    fe.type = ST::fescene;
    // The name ends in .json, as a fescene entry should, but the manifest itself must not serve as
    // the scene document.
    fe.entry = "manifest.json";
    fe.fescene =
        MarivoltPackageManifest::FESceneOptions{"1.2.3", std::vector<std::string>{"gpu", "gpu", "a b"},
                                                std::vector<std::string>{"glow@1.0", "glow", "x@1"}};
    issues.clear();
    MarivoltPackageValidator::checkSceneType(fe, issues, 50);
    EXPECT_EQ(
        issues,
        (IssueList{{Code::wrongEntryType, "a fescene entry must be its .json document, not the manifest"},
                   {Code::manifestInvalid, "fescene.format must be <major>.<minor>"},
                   {Code::manifestInvalid, "fescene.requires: at most 64, without repeats"},
                   {Code::manifestInvalid, "fescene.requires: a b"},
                   {Code::manifestInvalid, "fescene.effects: glow isn't <id>@<major>.<minor>"},
                   {Code::manifestInvalid, "fescene.effects: x@1 isn't <id>@<major>.<minor>"}}));
}

} // namespace
