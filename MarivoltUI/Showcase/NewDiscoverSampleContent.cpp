/*
 * Builds the showcase's records from fixed tables of sample wallpapers. The tables feed card(),
 * which looks up each stem in the image index; section() gathers cards into shelves, and
 * makeNewDiscoverSampleContent() assembles hero row, collections, shelves and blocks. Several
 * places refer to table rows by position, so the order of the rows is part of the content.
 * newDiscoverSampleContent() runs the whole build once and shares the result.
 */
#include "MarivoltUI/Showcase/NewDiscoverSampleContent.hpp"

#include <stdexcept>
#include <string>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::Color;
using Kind = NewDiscoverPatternKind;
using platform::foundation::UUID;

namespace {

// As functions, the colours are made when a table or a collection is built, so they do not depend
// on the order in which static objects of different source files are initialised.
Color pink() {
    return Color::pink();
}
Color purple() {
    return Color::purple();
}
Color blue() {
    return Color::blue();
}
Color green() {
    return Color::green();
}
Color orange() {
    return Color::orange();
}
Color mint() {
    return Color::system(platform::ui::SystemColor::systemMint);
}
Color teal() {
    return Color::system(platform::ui::SystemColor::systemTeal);
}
Color cyan() {
    return Color::system(platform::ui::SystemColor::systemCyan);
}
Color indigo() {
    return Color::system(platform::ui::SystemColor::systemIndigo);
}
Color black() {
    return Color::black();
}

// One sample wallpaper: the stem of its thumbnail file, its catalog title, palette and pattern.
struct Sample {
    // Both pointers are borrowed and must outlive the sample; the tables below fill them with
    // string literals, which last as long as the process.
    const char* stem;
    const char* title;
    std::vector<Color> colors;
    Kind pattern;
};

// Each call makes a new identifier, so one stem used in a shelf and again in a collection yields
// two distinct cards that may point to the same file. The palette and pattern are filled in
// whether or not a picture is found.
NewDiscoverCard card(const Sample& sample, std::string subtitle, std::string kicker,
                     const NewDiscoverImageIndex& index) {
    NewDiscoverCard out;
    out.id = UUID();
    out.title = sample.title;
    out.subtitle = std::move(subtitle);
    out.kicker = std::move(kicker);
    out.colors = sample.colors;
    out.pattern = sample.pattern;
    // A stem without an entry is no error: imageURL stays empty and the card has its palette and
    // pattern to show.
    if (auto found = index.find(sample.stem); found != index.end())
        out.imageURL = found->second;
    return out;
}

// The default catalog's wallpapers, by the stems of their cached thumbnails.
const std::vector<Sample>& heroSamples() {
    // The rows pair by position with the hero subtitles and kickers in
    // makeNewDiscoverSampleContent(). The first row is also the first artwork of "Game Worlds".
    static const std::vector<Sample> samples{
        {"seed-neon-grid-thumbnail", "After hours", {pink(), purple(), blue()}, Kind::neon},
        {"seed-panorama-bands-thumbnail", "Slow mornings", {green(), mint(), blue()}, Kind::field},
        {"seed-test-signal-thumbnail", "A little daydream", {orange(), purple(), blue()}, Kind::rain},
        {"seed-rule-one-ten-thumbnail", "Beyond the familiar", {cyan(), blue(), indigo()}, Kind::stars},
    };
    return samples;
}

// Rows 1, 0 and 5 (Prism, Pixel Rain, Lava Lamp) also illustrate the "Anime Favorites" collection;
// moving a row changes those pictures without any compile error.
const std::vector<Sample>& animeSamples() {
    static const std::vector<Sample> samples{
        {"seed-pixel-rain-thumbnail", "Pixel Rain", {cyan(), blue(), purple()}, Kind::rain},
        {"seed-hevc-prism-thumbnail", "Prism", {pink(), purple(), blue()}, Kind::neon},
        {"seed-color-bars-thumbnail", "Colour Bars", {orange(), pink(), purple()}, Kind::softOrbits},
        {"seed-signal-noir-thumbnail", "Signal Noir", {indigo(), purple(), black()}, Kind::waves},
        {"seed-rgb-sweep-thumbnail", "RGB Sweep", {pink(), orange(), blue()}, Kind::softOrbits},
        {"seed-lava-lamp-thumbnail", "Lava Lamp", {orange(), pink(), purple()}, Kind::waves},
        {"seed-peach-flow-thumbnail", "Peach Flow", {orange(), pink(), mint()}, Kind::field},
    };
    return samples;
}

// Rows 0, 2 and 4 (Sunset Haze, Forest Breath, Sierpinski Carpet) also serve the "Cozy Nature"
// collection.
const std::vector<Sample>& cozySamples() {
    static const std::vector<Sample> samples{
        {"seed-sunset-haze-thumbnail", "Sunset Haze", {orange(), pink(), purple()}, Kind::waves},
        {"seed-ocean-bands-thumbnail", "Ocean Bands", {teal(), cyan(), blue()}, Kind::waves},
        {"seed-forest-breath-thumbnail", "Forest Breath", {green(), mint(), teal()}, Kind::field},
        {"seed-dusk-horizon-thumbnail", "Dusk Horizon", {purple(), indigo(), orange()}, Kind::softOrbits},
        {"seed-sierpinski-carpet-thumbnail", "Sierpinski Carpet", {green(), teal(), blue()}, Kind::field},
        {"seed-life-frost-thumbnail", "Life Frost", {cyan(), mint(), blue()}, Kind::stars},
        {"seed-mint-wave-thumbnail", "Mint Wave", {mint(), green(), teal()}, Kind::waves},
    };
    return samples;
}

// Rows 1, 0 and 3 also serve "Space Worlds", and row 6, Life Ember, is the second artwork of "Game
// Worlds".
const std::vector<Sample>& spaceSamples() {
    static const std::vector<Sample> samples{
        {"seed-deep-space-thumbnail", "Deep Space", {indigo(), purple(), black()}, Kind::stars},
        {"seed-mandel-deep-thumbnail", "Mandelbrot Deep", {blue(), indigo(), black()}, Kind::softOrbits},
        {"seed-mandel-spiral-thumbnail", "Mandelbrot Spiral", {purple(), pink(), indigo()}, Kind::softOrbits},
        {"seed-mandel-ice-thumbnail", "Mandelbrot Ice", {cyan(), blue(), indigo()}, Kind::stars},
        {"seed-violet-mist-thumbnail", "Violet Mist", {purple(), pink(), indigo()}, Kind::waves},
        {"seed-mandel-gold-thumbnail", "Mandelbrot Gold", {orange(), purple(), black()}, Kind::stars},
        {"seed-life-ember-thumbnail", "Life Ember", {orange(), pink(), black()}, Kind::neon},
    };
    return samples;
}

// The order carries a topic: the first two rows are shown as "abstract" and the rest as
// "technology", both in the closing shelf and in the collections that borrow them. A new abstract
// sample belongs before Life Garden, and the split at 2 and the row numbers used by the
// collections must then move with it.
const std::vector<Sample>& utilitySamples() {
    static const std::vector<Sample> samples{
        {"seed-aurora-drift-thumbnail", "Aurora Drift", {green(), teal(), blue()}, Kind::waves},
        {"seed-triangle-weave-thumbnail", "Triangle Weave", {pink(), orange(), purple()}, Kind::softOrbits},
        {"seed-life-garden-thumbnail", "Life Garden", {green(), mint(), cyan()}, Kind::field},
        {"seed-rule-thirty-thumbnail", "Rule Thirty", {blue(), indigo(), cyan()}, Kind::neon},
        {"seed-rule-ninety-thumbnail", "Rule Ninety", {indigo(), blue(), black()}, Kind::neon},
    };
    return samples;
}

// The topic becomes the subtitle of every card and the kicker is shared as well, so a shelf of
// mixed topics cannot come from one call. Cards keep the order of the samples, and an empty list
// gives a shelf without cards.
NewDiscoverSection section(std::string title, std::string subtitle, std::vector<Color> baseColors,
                           const std::vector<Sample>& samples, const std::string& topic,
                           const std::string& kicker, const NewDiscoverImageIndex& index) {
    NewDiscoverSection out;
    out.id = UUID();
    out.title = std::move(title);
    out.subtitle = std::move(subtitle);
    out.baseColors = std::move(baseColors);
    for (const auto& sample : samples)
        out.wallpapers.push_back(card(sample, topic, kicker, index));
    return out;
}

struct CollectionSample {
    const char* title;
    const char* subtitle;
    // Set by hand and independent of the stems: "Space Worlds" announces 18 and carries three
    // artworks.
    std::int64_t count;
    std::vector<Color> colors;
    Kind pattern;
    std::vector<const char*> stems; // of sample wallpapers that fit the collection
};

} // namespace

// Styles go by position, not by title. Sections after the third are ignored, so five sections
// still give three blocks. Each block holds a copy of its section, which keeps the section's
// identifier, and gets another identifier of its own.
std::vector<NewDiscoverBlock> makeNewDiscoverBlocks(const std::vector<NewDiscoverSection>& sections) {
    // Checked before any indexing, since sections[i] does no bounds check.
    if (sections.size() < 3)
        throw std::invalid_argument("the showcase's blocks need three sections");
    const NewDiscoverSectionStyle styles[3] = {NewDiscoverSectionStyle::shelf, NewDiscoverSectionStyle::shelf,
                                               NewDiscoverSectionStyle::atmospheric};
    std::vector<NewDiscoverBlock> blocks;
    for (std::size_t i = 0; i < 3; ++i)
        blocks.push_back(NewDiscoverBlock{UUID(), styles[i], sections[i]});
    return blocks;
}

NewDiscoverSampleContent makeNewDiscoverSampleContent(const NewDiscoverImageIndex& index) {
    NewDiscoverSampleContent content;

    const char* heroSubtitles[4] = {"Neon streets. A different kind of night.", "A quiet room with a view.",
                                    "Take the scenic route.", "A window into deep space."};
    const char* heroKickers[4] = {"Editor's pick", "Find your calm", "Something playful", "Go somewhere new"};
    // The loop follows the table's length while the two text arrays hold four entries each. A
    // fifth hero sample needs a fifth subtitle and kicker, or the loop would read past their ends.
    for (std::size_t i = 0; i < heroSamples().size(); ++i)
        content.heroItems.push_back(card(heroSamples()[i], heroSubtitles[i], heroKickers[i], index));

    // Stems are taken from the tables by row, so a renamed thumbnail is changed in one place. The
    // copied pointers refer to literals and stay valid after this local list is gone.
    const std::vector<CollectionSample> collections{
        {"Space Worlds",
         "sci-fi and galaxies",
         18,
         {indigo(), purple(), black()},
         Kind::stars,
         {spaceSamples()[1].stem, spaceSamples()[0].stem, spaceSamples()[3].stem}},
        {"Cozy Nature",
         "cabins and forests",
         24,
         {green(), mint(), teal()},
         Kind::field,
         {cozySamples()[0].stem, cozySamples()[2].stem, cozySamples()[4].stem}},
        {"Anime Favorites",
         "characters and color",
         15,
         {orange(), pink(), purple()},
         Kind::softOrbits,
         {animeSamples()[1].stem, animeSamples()[0].stem, animeSamples()[5].stem}},
        {"Game Worlds",
         "cinematic loops",
         21,
         {pink(), blue(), black()},
         Kind::neon,
         {heroSamples()[0].stem, spaceSamples()[6].stem}},
        {"Abstract Motion",
         "particles and shimmer",
         20,
         {cyan(), blue(), teal()},
         Kind::waves,
         {utilitySamples()[0].stem, utilitySamples()[1].stem}},
        {"Technology Loops",
         "circuits and code",
         16,
         {blue(), indigo(), cyan()},
         Kind::neon,
         {utilitySamples()[2].stem, utilitySamples()[3].stem, utilitySamples()[4].stem}},
    };
    for (const auto& entry : collections) {
        NewDiscoverCollection collection;
        collection.id = UUID();
        collection.title = entry.title;
        collection.subtitle = entry.subtitle;
        collection.count = entry.count;
        for (const char* stem : entry.stems) {
            // Only the stem comes from the wallpaper; title, palette and pattern are the
            // collection's. "Game Worlds" thus gets two cards with that same title in pink, blue
            // and black, one looked up under the After hours stem and one under Life Ember's.
            const Sample preview{stem, entry.title, entry.colors, entry.pattern};
            collection.artworks.push_back(card(preview, entry.subtitle, "Collection", index));
        }
        content.collections.push_back(std::move(collection));
    }

    // The order of these three pushes decides the styles: the third, "Space", becomes the
    // atmospheric block. Swapping two sections moves the style to another shelf.
    content.sections.push_back(
        section("Anime Favorites", "Favorite characters. Unforgettable worlds.",
                {Color::sRGB(0.92, 0.31, 0.42), Color::sRGB(0.34, 0.34, 0.90), Color::sRGB(0.96, 0.64, 0.25)},
                animeSamples(), "anime", "Wallpaper", index));
    content.sections.push_back(
        section("Cozy Nature", "A softer pace for your desktop.",
                {Color::sRGB(0.20, 0.62, 0.36), Color::sRGB(0.12, 0.68, 0.64), Color::sRGB(0.18, 0.47, 0.94)},
                cozySamples(), "cozy", "Wallpaper", index));
    content.sections.push_back(
        section("Space", "Distant galaxies. Rooms with an extraordinary view.",
                {Color::sRGB(0.91, 0.24, 0.62), Color::sRGB(0.18, 0.47, 0.94), Color::sRGB(0.95, 0.39, 0.18)},
                spaceSamples(), "space", "Wallpaper", index));
    // Must follow the three pushes, as fewer sections would throw. The blocks hold copies, so a
    // later change to content.sections would not reach them.
    content.blocks = makeNewDiscoverBlocks(content.sections);

    // Rows 0 and 1 go to one list and rows 2 to 4 to the other, because the closing shelf labels
    // its cards with two topics.
    std::vector<Sample> abstract(utilitySamples().begin(), utilitySamples().begin() + 2);
    std::vector<Sample> technology(utilitySamples().begin() + 2, utilitySamples().end());
    content.utilitySection = section("New This Week", "Something new to make your own.",
                                     {Color::sRGB(0.34, 0.34, 0.90), Color::sRGB(0.12, 0.68, 0.64)}, abstract,
                                     "abstract", "New", index);
    // Appended by hand since section() has already given its one topic to the first two cards. The
    // shelf ends up with five: Aurora Drift and Triangle Weave as "abstract", then Life Garden,
    // Rule Thirty and Rule Ninety as "technology".
    for (const auto& sample : technology)
        content.utilitySection.wallpapers.push_back(card(sample, "technology", "New", index));
    return content;
}

const NewDiscoverSampleContent& newDiscoverSampleContent() {
    // The index is consulted during this first call alone, so the file each card points to is
    // settled then for the life of the process. If the build throws, nothing is stored and the
    // next call tries again.
    static const NewDiscoverSampleContent content =
        makeNewDiscoverSampleContent(newDiscoverSampleImageIndex());
    return content;
}

} // namespace marivolt
