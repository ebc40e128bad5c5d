/*
 * Turns an sRGB colour into a vocabulary word by way of OKLab. The prototype table is written in
 * sRGB and converted once, with the same conversion that the colour itself goes through. A nearly
 * grey colour is named by its lightness alone; any other takes the word of the nearest prototype
 * by weighted squared distance. Several prototypes share one word, so a word can cover separate
 * regions of the colour space.
 */
#include "MarivoltKit/Colors/DominantColorExtractor.hpp"
#include "MarivoltKit/Colors/OKLab.hpp"

#include <cmath>
#include <limits>

namespace marivolt {

using DominantColor = DominantColorExtractor::DominantColor;

namespace {

struct PrototypeColor {
    const char* identifier;
    double red, green, blue;
};

// The named prototypes in the order that breaks ties. There is no black and no grey: those come
// only from the near-grey rule.
constexpr PrototypeColor kPrototypes[] = {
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

constexpr double kLightnessWeight = 1;
// Differences in a and b count twice as much as those in lightness: 0.1 in L adds 0.01 to the
// distance, while 0.1 in a adds 0.02.
constexpr double kHueWeight = 2;

} // namespace

DominantColor::Lab DominantColor::oklab(double red, double green, double blue) {
    // The qualification is needed: inside this member, a plain oklab would find the member itself
    // instead of the free function.
    const OKLabColor lab = marivolt::oklab(red, green, blue);
    return {lab.L, lab.a, lab.b};
}

const std::vector<DominantColor::ColorPrototype>& DominantColor::ColorPrototype::all() {
    // Filled on the first call and kept until the program ends, so the pointer colorName holds
    // into it stays valid.
    static const std::vector<ColorPrototype> table = [] {
        std::vector<ColorPrototype> out;
        for (const PrototypeColor& p : kPrototypes) {
            Lab lab = oklab(p.red, p.green, p.blue);
            out.push_back({p.identifier, lab.L, lab.a, lab.b});
        }
        return out;
    }();
    return table;
}

std::string DominantColor::colorName(double L, double a, double b) {
    const double chroma = std::sqrt(a * a + b * b);
    // With a = b = 0.01 the chroma is about 0.014, so only L decides: 0.6 gives white, and exactly
    // 0.5 gives black.
    if (chroma < chromaLimit) {
        return L > lightnessSplit ? "white" : "black";
    }
    const ColorPrototype* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const ColorPrototype& p : ColorPrototype::all()) {
        double d = kLightnessWeight * (L - p.L) * (L - p.L) + kHueWeight * (a - p.a) * (a - p.a) +
                   kHueWeight * (b - p.b) * (b - p.b);
        // The strict comparison keeps the earlier prototype on a tie. It is also false for a NaN
        // distance, which is how best can stay null.
        if (d < bestDistance) {
            bestDistance = d;
            best = &p;
        }
    }
    // Only a non-finite input leaves no prototype chosen; it is named as the grey it cannot be told from.
    return best ? best->identifier : (L > lightnessSplit ? "white" : "black");
}

std::string DominantColor::colorName() const {
    Lab lab = oklab(red, green, blue);
    return colorName(lab.L, lab.a, lab.b);
}

DominantColor::Lch DominantColor::oklch() const {
    Lab lab = oklab(red, green, blue);
    return {lab.L, lab.a, lab.b, std::sqrt(lab.a * lab.a + lab.b * lab.b)};
}

} // namespace marivolt
