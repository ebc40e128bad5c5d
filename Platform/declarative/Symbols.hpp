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
/// The icon drawn as an image of `pixels` square in `color` (none for an unknown name, which
/// warns once per name on standard error). Kept by name, size and colour.
std::shared_ptr<const graphics::Image> render(const std::string& name, int pixels, graphics::Color color);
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
};

} // namespace platform::declarative
