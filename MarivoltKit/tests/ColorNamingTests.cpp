/*
 * Pins down how a dominant colour gets its name, from the OKLab conversion to the final word.
 * Colours with little chroma are split into white and black by lightness, and the others are named
 * through a table of prototypes. The tests go from reference numbers to the prototype rows, the
 * edge of the grey rule and the whole vocabulary over a grid of colours.
 */
#include "MarivoltKit/Colors/DominantColorExtractor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using marivolt::DominantColorExtractor;
using DominantColor = DominantColorExtractor::DominantColor;

TEST(ColorNamingTests, OklabMatchesPublishedValues) {
    // Reference values of the OKLab conversion for the sRGB primaries, white, black and mid grey.
    struct Case {
        double r, g, b, L, a, bb;
    };
    const Case cases[] = {
        {1, 0, 0, 0.627955, 0.224863, 0.125846},
        {0, 1, 0, 0.866440, -0.233888, 0.179498},
        {0, 0, 1, 0.452014, -0.032457, -0.311528},
        {1, 1, 1, 1.0, 0.0, 0.0},
        {0, 0, 0, 0.0, 0.0, 0.0},
        {0.5, 0.5, 0.5, 0.598182, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        DominantColor::Lab lab = DominantColor::oklab(c.r, c.g, c.b);
        EXPECT_NEAR(lab.L, c.L, 1e-5);
        EXPECT_NEAR(lab.a, c.a, 1e-5);
        EXPECT_NEAR(lab.b, c.bb, 1e-5);
    }
    // Chroma is the distance from the grey axis, the hypotenuse of a and b: about 0.3132 for pure
    // blue. The fourth value, 0.5, does not enter it.
    DominantColor::Lch lch = DominantColor{0, 0, 1, 0.5}.oklch();
    EXPECT_NEAR(lch.chroma, std::hypot(-0.032457, -0.311528), 1e-5);
}

// Rows are compared by position, so adding, removing or moving a prototype in the extractor needs
// the same edit here.
TEST(ColorNamingTests, EveryPrototypeNamesItselfInTableOrder) {
    struct Row {
        const char* name;
        double r, g, b;
    };
    const Row table[] = {
        {"red", 0.9, 0.2, 0.2},
        {"red", 0.7, 0.15, 0.15},
        {"red", 0.5, 0, 0},
        {"orange", 1, 0.6, 0.2},
        {"orange", 1, 0.7, 0.4},
        {"orange", 0.9, 0.45, 0.25},
        {"orange", 1, 0.8, 0.6},
        {"yellow", 0.95, 0.9, 0.2},
        {"yellow", 0.8, 0.75, 0.4},
        {"yellow", 0.95, 0.9, 0.7},
        {"yellow", 0.85, 0.65, 0.1},
        {"green", 0.2, 0.8, 0.3},
        {"green", 0.15, 0.35, 0.2},
        {"green", 0.4, 0.45, 0.3},
        {"green", 0.6, 0.9, 0.6},
        {"green", 0.6, 0.8, 0.2},
        {"teal", 0.2, 0.7, 0.7},
        {"teal", 0.1, 0.3, 0.35},
        {"teal", 0, 1, 1},
        {"blue", 0, 0.4, 1},
        {"blue", 0.4, 0.7, 0.95},
        {"blue", 0.08, 0.16, 0.32},
        {"blue", 0.37, 0.41, 0.53},
        {"blue", 0, 0.5, 0.85},
        {"blue", 0.6, 0.8, 1},
        {"blue", 0.1, 0.1, 0.4},
        {"purple", 0.6, 0.3, 0.8},
        {"purple", 0.3, 0.15, 0.4},
        {"purple", 0.7, 0.5, 0.9},
        {"purple", 0.53, 0.35, 0.55},
        {"purple", 0.28, 0.18, 0.26},
        {"purple", 0.3, 0.2, 0.7},
        {"pink", 1, 0.41, 0.71},
        {"pink", 1, 0.75, 0.8},
        {"pink", 0.9, 0.3, 0.4},
        {"pink", 0.8, 0.5, 0.6},
        {"brown", 0.47, 0.31, 0.2},
        {"brown", 0.24, 0.16, 0.12},
        {"brown", 0.4, 0.3, 0.2},
        {"brown", 0.82, 0.7, 0.55},
        {"white", 0.96, 0.96, 0.96},
        {"white", 0.94, 0.94, 1},
        {"white", 1, 0.98, 0.94},
    };
    const auto& all = DominantColor::ColorPrototype::all();
    // Fatal on a mismatch, because the loop indexes table by the size of all.
    ASSERT_EQ(all.size(), std::size(table));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const Row& row = table[i];
        DominantColor::Lab lab = DominantColor::oklab(row.r, row.g, row.b);
        EXPECT_EQ(all[i].identifier, row.name);
        EXPECT_DOUBLE_EQ(all[i].L, lab.L);
        EXPECT_DOUBLE_EQ(all[i].a, lab.a);
        EXPECT_DOUBLE_EQ(all[i].b, lab.b);
        // A prototype's own colour must not be claimed by a neighbour with another name.
        EXPECT_EQ((DominantColor{row.r, row.g, row.b, 1}.colorName()), row.name);
    }
}

TEST(ColorNamingTests, NearGreysSplitByLightness) {
    struct Case {
        double r, g, b;
        const char* name;
    };
    // The split lies at an OKLab lightness of 0.5. Grey 0.39 converts to about 0.501 and is white,
    // grey 0.385 converts to about 0.497 and is black.
    const Case cases[] = {
        {1, 1, 1, "white"},        {0, 0, 0, "black"},          {0.5, 0.5, 0.5, "white"},
        {0.4, 0.4, 0.4, "white"},  {0.39, 0.39, 0.39, "white"}, {0.385, 0.385, 0.385, "black"},
        {0.3, 0.3, 0.3, "black"},  {0, 0, 0.3, "blue"}, // dark navy: chroma about 0.13, not a grey
        {0.5, 0.5, 0.52, "white"},                      // a faint tint stays within the grey rule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        EXPECT_EQ((DominantColor{c.r, c.g, c.b, 1}.colorName()), c.name);
    }
    EXPECT_NEAR((DominantColor{0, 0, 0.3, 1}.oklch().chroma), 0.13, 0.01);
    // Pale but chromatic: named through the white prototypes.
    DominantColor pale{0.92, 0.92, 1, 1};
    // Confirms that the colour is outside the grey rule; otherwise white could come from lightness
    // alone and say nothing about the prototypes.
    EXPECT_GE(pale.oklch().chroma, DominantColor::chromaLimit);
    EXPECT_EQ(pale.colorName(), "white");
    // The rule's constants: weights 1 for lightness and 2 for a and b.
    EXPECT_EQ(DominantColor::colorName(0.5, 0.0, 0.0199), "black");
    // White needs a lightness strictly above 0.5, as the same tint at exactly 0.5 is black.
    EXPECT_EQ(DominantColor::colorName(0.5001, 0.0, 0.0199), "white");
}

TEST(ColorNamingTests, OnlyTheElevenWordsAreEverReturned) {
    // Ten of the words are prototype names. Black has no prototype and comes from the grey rule.
    const std::set<std::string> vocabulary = {"red",    "orange", "yellow", "green", "teal", "blue",
                                              "purple", "pink",   "brown",  "white", "black"};
    std::set<std::string> seen;
    for (int r = 0; r <= 10; ++r) {
        for (int g = 0; g <= 10; ++g) {
            for (int b = 0; b <= 10; ++b) {
                // Dividing integer counters gives exact ends of 0 and 1, over 11 times 11 times
                // 11, or 1331, colours.
                seen.insert(DominantColor{r / 10.0, g / 10.0, b / 10.0, 1}.colorName());
            }
        }
    }
    EXPECT_EQ(seen, vocabulary); // and every word is reachable
    // Ordered comparisons with NaN are false, so no distance or threshold can match, and a word
    // must come back even so.
    EXPECT_TRUE(vocabulary.count(DominantColor::colorName(NAN, NAN, NAN)));
}
