#pragma once

// System symbols: `Image::systemName("play.fill")` draws the icon a table of this area maps the
// name to (icons of the installed Breeze and Adwaita themes, and a few of our own), rendered
// with QtSvg at the size of the font in force and tinted with the foreground colour.

#include "Platform/declarative/Text.hpp"

#include <filesystem>

namespace platform::declarative {

enum class SymbolRenderingMode { monochrome, hierarchical };

struct SymbolRenderingModeKey {
    using Value = SymbolRenderingMode;
    static SymbolRenderingMode defaultValue() { return SymbolRenderingMode::monochrome; }
};

/// The symbol's size against the font in force.
enum class ImageScale { small, medium, large };

struct ImageScaleKey {
    using Value = ImageScale;
    static ImageScale defaultValue() { return ImageScale::medium; }
};
/// The side of a symbol in a font of `fontSize` points at `scale` (0.8, 1 and 1.3 of the size).
double symbolSide(double fontSize, ImageScale scale);

/// How a view's content changes when it is replaced: at once, for symbols the replace
/// transition (the old symbol fades out shrinking a little while the new one fades in growing to
/// its size), `speed` times as fast as its 0.3 seconds, or for texts a cross-fade (the old text
/// fades out while the new one fades in) on the change's animation. The numeric-text transition
/// rolls the characters of a number that changed (the old one moves out and fades while the new
/// one moves in; up when counting up, down with `countsDown`) and leaves the others standing.
struct ContentTransition {
    enum class Kind { identity, symbolReplace, opacity, numericText };
    Kind kind = Kind::identity;
    double speed = 1;
    bool countsDown = false;
    static ContentTransition identity() { return {}; }
    static ContentTransition symbolReplace(double speed = 1) { return {Kind::symbolReplace, speed}; }
    static ContentTransition opacity() { return {Kind::opacity, 1}; }
    static ContentTransition numericText(bool countsDown = false) { return {Kind::numericText, 1, countsDown}; }
    bool operator==(const ContentTransition&) const = default;
};

struct ContentTransitionKey {
    using Value = ContentTransition;
    static ContentTransition defaultValue() { return {}; }
};

AnyView imageScale(AnyView view, ImageScale scale);
AnyView contentTransition(AnyView view, ContentTransition transition);
/// The weight of the font in force, for the texts and symbols inside.
AnyView fontWeight(AnyView view, int weight);

class SystemImageNode;

struct SystemImage : View<SystemImage> {
    std::string name;
    using NodeType = SystemImageNode;
    bool operator==(const SystemImage&) const = default;
};

inline SystemImage Image::systemName(std::string name) {
    return SystemImage{{}, std::move(name)};
}

namespace symbols {
/// The folder holding "symbols.json" and the icon files: $MARIVOLT_SYMBOLS_DIR, else
/// Resources/symbols beside the executable's folder (a bundle's Contents/Resources), else the
/// build tree's copy.
std::filesystem::path folder();
/// Every name of the table, sorted.
std::vector<std::string> names();
/// The icon file of a name; none for a name the table lacks.
std::optional<std::filesystem::path> file(const std::string& name);
/// The icon drawn as an image of `pixels` square in `color` with the stroke of font weight
/// `weight` (100 to 900; 400 draws the icon as it is). None for an unknown name, which warns
/// once per name on standard error. Kept by name, size, colour and weight.
std::shared_ptr<const graphics::Image> render(const std::string& name, int pixels, graphics::Color color,
                                              int weight = 400);
/// How far a weight moves the outline of a symbol `pixels` wide, in pixels (negative: thinner).
double strokeOffset(int weight, int pixels);
/// How many renders were made rather than taken from the cache (for tests).
std::size_t renderCount();
} // namespace symbols

class SystemImageNode final : public DrawnNode<SystemImage> {
public:
    using DrawnNode::DrawnNode;

protected:
    std::shared_ptr<ui::View> makeView() override;
    void refresh() override;
    Size computeSize(ProposedSize p) override;
    // Its side follows the font's size and the image scale, which measuring reads; the colour,
    // the weight and the replace transition its drawing reads leave it as it is.
    bool drawingMaySize() const override { return false; }

private:
    std::shared_ptr<bool> liveness_ = std::make_shared<bool>(true);
};

} // namespace platform::declarative
