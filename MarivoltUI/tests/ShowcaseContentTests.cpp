// The showcase's sample content: the hero items, collections, shelves, blocks and the closing
// shelf with their texts and counts; pictures only for the stems the index holds; identifiers the
// same within a run (and in every page) and new in the next run (two child processes).

#include "MarivoltUI/Showcase/NewDiscoverDesignView.hpp"
#include "MarivoltUI/Showcase/NewDiscoverSampleContent.hpp"
#include "MarivoltUI/tests/ShowcaseFixtures.hpp"

#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace marivolt;

// Every check here works on one record set built from an empty index, so the texts, counts and
// patterns are tested apart from any picture file on disk.
TEST(ShowcaseContent, HoldsTheSampleRecordsInOrder) {
    const auto content = makeNewDiscoverSampleContent({});

    // ASSERT rather than EXPECT wherever a size guards a loop that indexes: it leaves the test at
    // once, where EXPECT would go on and read past the end of a shorter vector.
    ASSERT_EQ(content.heroItems.size(), 4u);
    const char* heroTitles[] = {"After hours", "Slow mornings", "A little daydream", "Beyond the familiar"};
    const char* kickers[] = {"Editor's pick", "Find your calm", "Something playful", "Go somewhere new"};
    const NewDiscoverPatternKind heroPatterns[] = {
        NewDiscoverPatternKind::neon, NewDiscoverPatternKind::field, NewDiscoverPatternKind::rain,
        NewDiscoverPatternKind::stars};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(content.heroItems[i].title, heroTitles[i]);
        EXPECT_EQ(content.heroItems[i].kicker, kickers[i]);
        EXPECT_EQ(content.heroItems[i].pattern, heroPatterns[i]);
        EXPECT_EQ(content.heroItems[i].colors.size(), 3u);
    }
    EXPECT_EQ(content.heroItems[0].subtitle, "Neon streets. A different kind of night.");

    // `previews` is the number of small artworks on each collection card. They add up to 3 + 3 + 3
    // + 2 + 2 + 3 = 16, which the total of 46 cards in the next test relies on, so change the two
    // together.
    struct Expected {
        const char* title;
        std::int64_t count;
        std::size_t previews;
    } collections[] = {{"Space Worlds", 18, 3}, {"Cozy Nature", 24, 3},     {"Anime Favorites", 15, 3},
                       {"Game Worlds", 21, 2},  {"Abstract Motion", 20, 2}, {"Technology Loops", 16, 3}};
    ASSERT_EQ(content.collections.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& collection = content.collections[i];
        EXPECT_EQ(collection.title, collections[i].title);
        EXPECT_EQ(collection.count, collections[i].count);
        ASSERT_EQ(collection.artworks.size(), collections[i].previews);
        for (const auto& preview : collection.artworks) {
            // A preview bears the texts of its collection, not those of the wallpaper it pictures:
            // the Deep Space picture, for example, appears under the title "Space Worlds".
            EXPECT_EQ(preview.title, collection.title);
            EXPECT_EQ(preview.subtitle, collection.subtitle);
            EXPECT_EQ(preview.kicker, "Collection");
        }
    }

    ASSERT_EQ(content.blocks.size(), 3u);
    const char* shelfTitles[] = {"Anime Favorites", "Cozy Nature", "Space"};
    const char* topics[] = {"anime", "cozy", "space"};
    const NewDiscoverSectionStyle styles[] = {NewDiscoverSectionStyle::shelf, NewDiscoverSectionStyle::shelf,
                                              NewDiscoverSectionStyle::atmospheric};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& block = content.blocks[i];
        EXPECT_EQ(block.style, styles[i]);
        // Blocks and sections must agree position by position. The checks on `block.section` below
        // therefore cover `content.sections` too, which is what the identifier count further down
        // walks through.
        EXPECT_EQ(block.section, content.sections[i]);
        EXPECT_EQ(block.section.title, shelfTitles[i]);
        ASSERT_EQ(block.section.wallpapers.size(), 7u);
        for (const auto& card : block.section.wallpapers) {
            EXPECT_EQ(card.subtitle, topics[i]);
            EXPECT_EQ(card.kicker, "Wallpaper");
            EXPECT_FALSE(card.title.empty());
        }
    }
    EXPECT_EQ(content.sections[1].subtitle, "A softer pace for your desktop.");

    const auto& closing = content.utilitySection;
    EXPECT_EQ(closing.title, "New This Week");
    EXPECT_EQ(closing.subtitle, "Something new to make your own.");
    ASSERT_EQ(closing.wallpapers.size(), 5u);
    const char* closingTopics[] = {"abstract", "abstract", "technology", "technology", "technology"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(closing.wallpapers[i].subtitle, closingTopics[i]);
        EXPECT_EQ(closing.wallpapers[i].kicker, "New");
    }

    // 30 wallpapers of their own: 4 + 3 x 7 + 5 distinct titles, and every record a new identifier.
    std::set<std::string> titles;
    std::set<platform::foundation::UUID> ids;
    // Hero items add only their identifiers. Their titles stay out of the set, so 21 shelf cards
    // and 5 closing cards give 26 titles, while the identifiers come to 4 + 21 + 5 = 30. A set
    // drops repeats, so a single duplicate would show as 25 or 29.
    for (const auto& card : content.heroItems)
        ids.insert(card.id);
    for (const auto& section : content.sections)
        for (const auto& card : section.wallpapers) {
            titles.insert(card.title);
            ids.insert(card.id);
        }
    for (const auto& card : closing.wallpapers) {
        titles.insert(card.title);
        ids.insert(card.id);
    }
    EXPECT_EQ(titles.size(), 26u);
    EXPECT_EQ(ids.size(), 30u);
    // Two sections instead of three must raise an exception, not come back as a shorter list of
    // blocks.
    EXPECT_THROW(makeNewDiscoverBlocks({content.sections[0], content.sections[1]}), std::invalid_argument);
}

TEST(ShowcaseContent, PicturesOnlyForTheStemsTheIndexHolds) {
    const auto none = makeNewDiscoverSampleContent({});
    for (const auto& card : none.heroItems)
        EXPECT_FALSE(card.imageURL);

    // The test creates neither file: it compares paths and never decodes a picture.
    const std::filesystem::path space = "/pictures/deep-space.heic", rule = "/pictures/rule.png";
    // The file names differ from the stems used as keys, so a match proves that the path was taken
    // from the index entry and not put together from the stem. The "unrelated" entry must reach no
    // card; its path would fail the check inside `look`.
    const auto some = makeNewDiscoverSampleContent(
        {{"seed-deep-space-thumbnail", space}, {"seed-neon-grid-thumbnail", rule}, {"unrelated", "/x.png"}});
    int withPicture = 0, cards = 0;
    // Captures by reference, so both counters run on across the four groups of cards below.
    auto look = [&](const NewDiscoverCard& card) {
        ++cards;
        if (card.imageURL) {
            ++withPicture;
            EXPECT_TRUE(*card.imageURL == space || *card.imageURL == rule) << card.title;
        }
    };
    for (const auto& card : some.heroItems)
        look(card);
    for (const auto& collection : some.collections)
        for (const auto& card : collection.artworks)
            look(card);
    for (const auto& section : some.sections)
        for (const auto& card : section.wallpapers)
            look(card);
    for (const auto& card : some.utilitySection.wallpapers)
        look(card);
    EXPECT_EQ(cards, 46); // 30 wallpapers and 16 previews
    // Deep Space: its shelf card and the Space Worlds preview; the first hero item: itself and
    // the Game Worlds preview.
    EXPECT_EQ(withPicture, 4);
    // An optional compared with a path is unequal when it is empty, so a missing picture fails
    // here without being dereferenced.
    EXPECT_EQ(some.heroItems[0].imageURL, rule);
    EXPECT_EQ(some.collections[0].artworks[1].imageURL, space);
    EXPECT_EQ(some.collections[3].artworks[0].imageURL, rule);
}

namespace {

// Runs the helper program in a process of its own and returns its output line by line. Identifiers
// hold for a whole run, so only a separate process can show them changing.
std::vector<std::string> heroIdLines(const std::filesystem::path& emptySupport) {
    using platform::foundation::Process;
    Process::Configuration configuration;
    configuration.executable = std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "showcase-ids";
    configuration.arguments = {emptySupport.string()};
    const auto result = Process::run(configuration);
    // ASSERT cannot be used in a function that returns a value. A failed run is recorded with its
    // error text, and the caller's size checks then stop the test.
    EXPECT_TRUE(result.termination.succeeded()) << result.error;
    std::istringstream lines(result.output);
    std::vector<std::string> out;
    // A newline at the end of the output adds no empty line, and empty output gives an empty
    // vector.
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST(ShowcaseContent, IdentifiersStayWithinARunAndChangeInTheNext) {
    platform::foundation::TemporaryDirectory support("showcase-ids");
    // Both children get the same folder, so a difference between their identifiers cannot come
    // from different input.
    const auto first = heroIdLines(support.path());
    const auto second = heroIdLines(support.path());
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(second[0], second[1]);
    EXPECT_NE(first[0], second[0]);
    // Four identifiers merely joined by spaces would give three; the helper's line has one space
    // for each.
    EXPECT_EQ(std::count(first[0].begin(), first[0].end(), ' '), 4); // four identifiers

    // In this process: every page shows the same records.
    marivolt::test::useEmptyApplicationSupport();
    // The pages come after the override above because the folder has to be in place before the
    // sample content is first read.
    const NewDiscoverDesignView one, two;
    EXPECT_EQ(one.heroItems, two.heroItems);
    EXPECT_EQ(one.blocks, two.blocks);
    EXPECT_EQ(one.heroItems, newDiscoverSampleContent().heroItems);
}
