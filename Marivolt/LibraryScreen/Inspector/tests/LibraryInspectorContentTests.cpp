/*
 * Checks the values the inspector and the quick look card show, without running the loading task.
 * Items are built in memory as local entities or remote records and passed to functions that
 * return rows, tags, titles, author lines, sizes and preview sources, which are compared with
 * exact expected values. Files matter only in the test of the quick look preview choice, where the
 * outcome depends on what exists in the thumbnails folder. The load state's rule for speed errors
 * is tested here too, by setting its fields directly.
 */
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorContent.hpp"
#include "Marivolt/LibraryScreen/Inspector/QuickLookCard.hpp"
#include "Marivolt/LibraryScreen/Inspector/tests/InspectorFixture.hpp"

#include <unordered_set>

namespace marivolt::testing {
namespace {

using Row = LibraryInspectorContent::DetailRow;
using Rows = std::vector<Row>;
// A fixed locale keeps the expected number and date strings independent of the machine's settings.
const platform::foundation::Locale english("en_US");

class LibraryInspectorContentTest : public InspectorTest {};

TEST_F(LibraryInspectorContentTest, RemoteDetailsOnlyWhenPositiveAndNeverAdded) {
    auto record = remoteRecord("R");
    record.setWidth(3840);
    record.setHeight(2160);
    // Sizes use decimal units: 1,500,000 bytes are 1.5 MB, where units of 1,048,576 bytes would
    // give about 1.4.
    record.setFileSize(1'500'000);
    // Minutes do not roll over into hours: 3725 = 62 × 60 + 5, which reads 62:05 and not 1:02:05.
    record.setDuration(3725);
    EXPECT_EQ(LibraryInspectorContent::detailRows(LibraryItem::remote(record), english),
              (Rows{{"Resolution", "3840 × 2160"}, {"File Size", "1.5 MB"}, {"Duration", "62:05"}}));

    auto empty = remoteRecord("Z");
    empty.setHeight(1080); // a height without a width is no resolution
    EXPECT_TRUE(LibraryInspectorContent::detailRows(LibraryItem::remote(empty), english).empty());
}

TEST_F(LibraryInspectorContentTest, LocalDetailsAddTheInsertionDate) {
    auto entity = saved(std::string("L"));
    entity->setWidth(1920);
    entity->setHeight(1080);
    // Seconds are padded to two digits: 65 = 1 × 60 + 5 reads 1:05. No file size is set on this
    // entity, and the expected rows have none.
    entity->setDuration(65);
    entity->setInsertedAt(platform::foundation::Date::fromUnixTime(1'741'089'600)); // 2025-03-04 12:00 UTC
    // The time zone is passed in so that the calendar day does not depend on where the test runs.
    EXPECT_EQ(LibraryInspectorContent::detailRows(LibraryItem::local(entity), english, std::string("UTC")),
              (Rows{{"Resolution", "1920 × 1080"}, {"Duration", "1:05"}, {"Added", "Mar 4, 2025"}}));
    // Digits of the locale, never grouped.
    EXPECT_EQ(LibraryInspectorContent::resolutionText(12000, 6750, platform::foundation::Locale("de_DE")),
              "12000 × 6750");
}

TEST_F(LibraryInspectorContentTest, TagsAreTrimmedWithEmptiesDroppedAndRepeatsKept) {
    auto entity = saved(std::string("L"));
    // A local entity keeps its tags in one string. The six commas here make seven pieces; three
    // are blank after trimming and are dropped, which leaves four tags. Newlines and tabs are
    // trimmed like spaces, while the space inside "city lights" stays.
    entity->setTags(std::string(" sea ,, night\n,sea,  ,\tcity lights ,"));
    EXPECT_EQ(LibraryInspectorContent::tags(LibraryItem::local(entity)),
              (std::vector<std::string>{"sea", "night", "sea", "city lights"}));
    entity->setTags(std::nullopt);
    EXPECT_TRUE(LibraryInspectorContent::tags(LibraryItem::local(entity)).empty());

    auto record = remoteRecord("R");
    // A remote record already holds a list, so nothing is split; each entry is trimmed and blank
    // ones are dropped.
    record.setTags({"  forest", "", " ", "rain "});
    EXPECT_EQ(LibraryInspectorContent::tags(LibraryItem::remote(record)),
              (std::vector<std::string>{"forest", "rain"}));
}

TEST_F(LibraryInspectorContentTest, MissingOrEmptyTitleReadsUntitled) {
    auto entity = saved(std::string("L"));
    // The local item has an empty title and the remote record below has none set; both must give
    // the same placeholder.
    entity->setTitle(std::string());
    EXPECT_EQ(LibraryInspectorContent::title(LibraryItem::local(entity)), "Untitled");
    EXPECT_EQ(LibraryInspectorContent::title(LibraryItem::remote(remoteRecord("R"))), "Untitled");
    auto titled = remoteRecord("T");
    titled.setTitle(std::string("Dunes"));
    EXPECT_EQ(LibraryInspectorContent::title(LibraryItem::remote(titled)), "Dunes");
}

// The author line depends on the item, the author's id and the loaded profile together. The
// default wallpaper is given a complete public profile, so only its identifier can be what
// suppresses the line. The signed-in user has a usable public name too, yet "You" takes
// precedence. A private, nameless or unloaded profile falls back to the generic name instead of
// hiding the line.
TEST_F(LibraryInspectorContentTest, AuthorLine) {
    using Style = LibraryInspectorContent::AuthorStyle;
    const auto me = profile("_me", std::string("Me Myself"), true);
    struct Case {
        const char* name;
        std::string itemId;
        std::optional<std::string> authorId;
        std::optional<UserProfileRecord> authorProfile;
        std::optional<std::string> line; // none: no author line
        // Compared only when a line is expected, so the value in the first two cases has no
        // effect.
        Style style;
    };
    const std::vector<Case> cases = {
        {"default wallpaper", Library::defaultMarivoltIdentifier, "_ana", profile("_ana", "Ana", true),
         std::nullopt, Style::otherUser},
        {"no author", "W", std::nullopt, std::nullopt, std::nullopt, Style::otherUser},
        {"signed-in user", "W", "_me", profile("_me", "Me Myself", true), "by You", Style::signedInUser},
        {"public named", "W", "_ana", profile("_ana", "Ana", true), "by Ana", Style::otherUser},
        {"private", "W", "_ana", profile("_ana", "Ana", false), "by Marivolt User", Style::otherUser},
        {"empty name", "W", "_ana", profile("_ana", "", true), "by Marivolt User", Style::otherUser},
        {"profile not loaded", "W", "_ana", std::nullopt, "by Marivolt User", Style::otherUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto author = LibraryInspectorContent::author(c.itemId, c.authorId, c.authorProfile, me);
        // A mismatch has to end the test here, because the block below dereferences the expected
        // line whenever an author was returned.
        ASSERT_EQ(author.has_value(), c.line.has_value());
        if (author) {
            EXPECT_EQ(author->line, *c.line);
            EXPECT_EQ(author->style, c.style);
        }
    }
}

// A speed error counts only if its video is the one in the prepared preview. The steps report it
// with nothing prepared, then for another file, then for the matching file; only the last is
// stored, and reset() clears it.
TEST_F(LibraryInspectorContentTest, StaleSpeedErrorIsIgnored) {
    LibraryInspectorLoadState state;
    const URL current = URL::fileURL(assets() / "B.mov");
    state.reportSpeedError(current, "no audition yet");
    EXPECT_FALSE(state.speedError.get().has_value());
    state.preparedPreview = std::make_shared<PreparedWallpaperPreview>(current);
    state.reportSpeedError(URL::fileURL(assets() / "A.mov"), "from the previous item");
    EXPECT_FALSE(state.speedError.get().has_value());
    state.reportSpeedError(current, "decoder failed");
    EXPECT_EQ(state.speedError.get(), "decoder failed");
    state.reset();
    EXPECT_FALSE(state.speedError.get().has_value());
}

TEST(PreviewSourceTest, EqualityHashAndLogSummary) {
    const auto file = PreviewSource::localURL(URL::fileURL("/tmp/x/A-preview-large.mov"));
    const auto record = PreviewSource::cloudKit(platform::cloud::RecordID("A-preview"));
    EXPECT_EQ(file, PreviewSource::localURL(URL::fileURL("/tmp/x/A-preview-large.mov")));
    // The two files share a name but not a folder. Equality looks at the whole URL, although the
    // log summary prints only the last component.
    EXPECT_NE(file, PreviewSource::localURL(URL::fileURL("/tmp/y/A-preview-large.mov")));
    // The same record name in another zone is a different source, so the zone is part of the
    // comparison.
    EXPECT_NE(record, PreviewSource::cloudKit(platform::cloud::RecordID(
                          "A-preview",
                          platform::cloud::ZoneID{"Other", platform::cloud::ZoneID::kDefaultOwnerName})));
    EXPECT_NE(file, record);
    // Three insertions leave two entries: the repeated file must hash and compare equal to the
    // first, while the file and the record stay apart.
    std::unordered_set<PreviewSource> set{file, record, file};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(file.logSummary(), "source=local file=A-preview-large.mov");
    EXPECT_EQ(record.logSummary(), "source=cloudKit recordID=A-preview");
}

TEST(QuickLookCardTest, CardKeepsItsRatioInsideTheMargins) {
    struct Case {
        double width, height, ratio;
        QuickLookCard::Size expected;
    };
    // The ratio is width over height: 1024 / 1.6 = 640 and 760 / 1.6 = 475. In the second case the
    // width is the limit, with 40 taken off the 800. Taking 40 off a width of 30 would leave -10,
    // hence the zero size expected there.
    const std::vector<Case> cases = {
        {1200, 800, 1.6, {1024, 640}},
        {800, 1000, 1.6, {760, 475}},
        {30, 100, 1.6, {0, 0}}, // too small: nothing rather than a negative card
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(QuickLookCard::cardSize(c.width, c.height, c.ratio), c.expected);
    }
}

TEST_F(LibraryInspectorContentTest, QuickLookPreviewChoice) {
    auto entity = saved(std::string("Q"));
    const auto item = LibraryItem::local(entity);
    // No preview file has been written yet, so there is no source; the writes below add the small
    // one and then the large one.
    EXPECT_FALSE(QuickLookCard::previewSource(item, *library).has_value());
    write(thumbnails() / "Q-preview.mov");
    EXPECT_EQ(QuickLookCard::previewSource(item, *library),
              PreviewSource::localURL(library->previewURL("Q")));
    // The large one wins, even empty: only its existence counts here.
    write(thumbnails() / "Q-preview-large.mov", "");
    EXPECT_EQ(QuickLookCard::previewSource(item, *library),
              PreviewSource::localURL(library->largePreviewURL("Q")));

    // A remote item's preview comes from its record's references, not from files: without a
    // reference there is no source, and the small preview alone is enough for one.
    EXPECT_FALSE(QuickLookCard::previewSource(LibraryItem::remote(remoteRecord("R")), *library).has_value());
    auto record = remoteRecord("R");
    record.setPreview(ref("R-small"));
    EXPECT_EQ(QuickLookCard::previewSource(LibraryItem::remote(record), *library),
              PreviewSource::cloudKit(platform::cloud::RecordID("R-small")));
}

} // namespace
} // namespace marivolt::testing
