/*
 * Turns symbol names into tinted, weighted images and draws them as views. A JSON table maps names
 * to SVG files; a render looks the name up there, rasterises the file, shifts its outline for the
 * weight, fills it with the colour and keeps the result in a process-wide cache behind one mutex.
 * The node at the end reads font, scale, colour and transition from its environment, copies them
 * into its drawing view, and the view asks for its image while it paints. The table is read once,
 * at first use, so later changes to its file or folder go unnoticed.
 */
#include "Platform/declarative/Symbols.hpp"

#include "Platform/declarative/InlineSymbols.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/View.hpp"

#include <QPainter>

#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace platform::declarative {

namespace {

struct Table {
    std::filesystem::path folder;
    std::map<std::string, std::filesystem::path> files;
};

// Resolves the process's own link under /proc; the error-code overload makes a failure an empty
// path instead of an exception.
std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// A missing or malformed table leaves `files` empty, so lookups fail one by one while the program
// keeps running. The static initialiser runs once, which also limits the message about the table
// to one.
const Table& table() {
    static const Table t = [] {
        Table out;
        out.folder = symbols::folder();
        std::ifstream in(out.folder / "symbols.json");
        if (!in) {
            std::fprintf(stderr, "The system symbols table is missing from %s\n", out.folder.c_str());
            return out;
        }
        std::stringstream text;
        text << in.rdbuf();
        // With exceptions switched off, bad input yields a discarded value, which the object test
        // below rejects along with arrays and scalars.
        auto json = nlohmann::json::parse(text.str(), nullptr, false);
        if (!json.is_object()) {
            std::fprintf(stderr, "The system symbols table %s is not valid\n",
                         (out.folder / "symbols.json").c_str());
            return out;
        }
        for (auto& [name, entry] : json.items()) {
            if (entry.is_object() && entry.value("theme", "").size() && entry.value("file", "").size()) {
                out.files[name] = out.folder / entry.value("theme", "") / entry.value("file", "");
            }
        }
        return out;
    }();
    return t;
}

// The mutex guards all the fields. Images are keyed by name, pixel size, packed colour and weight;
// renderers by name alone, since one parsed SVG serves all sizes and colours.
struct Cache {
    std::mutex mutex;
    std::map<std::tuple<std::string, int, std::uint32_t, int>, std::shared_ptr<const graphics::Image>> images;
    std::map<std::string, std::shared_ptr<QSvgRenderer>> renderers;
    std::set<std::string> warned;
    std::size_t renders = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

// Eight bits per channel, so colours that differ by less than that share a cached image.
std::uint32_t packed(graphics::Color c) {
    auto q = ui::qt::toQColor(c);
    return q.rgba();
}

// Moves the outline of a coverage image by `offset` pixels: outwards (a grey-level dilation)
// when positive, inwards (the dilation of what is uncovered) when negative. A neighbour at
// distance d counts with the weight min(1, r + 1 - d), so offsets below a pixel still move the
// antialiased edges by that fraction.
void moveOutline(QImage& image, double offset) {
    // An example with offset 0.6: reach is 1, the pixel itself weighs 1, a direct neighbour 0.6,
    // and a diagonal one 1.6 - 1.414, about 0.19. A fully covered pixel therefore gives its
    // uncovered direct neighbour a coverage of 0.6.
    const double r = std::abs(offset);
    if (r < 1e-3) {
        return;
    }
    const int w = image.width(), h = image.height(), reach = int(std::ceil(r));
    const bool grow = offset > 0;
    std::vector<float> a(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Shrinking works on the inverted coverage, so the same maximum search serves both
            // directions; the result is inverted back when it is written.
            float v = float(qAlpha(line[x])) / 255.0f;
            a[std::size_t(y) * std::size_t(w) + std::size_t(x)] = grow ? v : 1 - v;
        }
    }
    struct Tap {
        int dx = 0;
        int dy = 0;
        float weight = 0;
    };
    std::vector<Tap> taps;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            double weight = std::min(1.0, r + 1 - std::hypot(dx, dy));
            if (weight > 0) {
                taps.push_back({dx, dy, float(weight)});
            }
        }
    }
    // Written to a second image, as the taps need the unchanged coverage of neighbours already
    // passed.
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float m = 0;
            for (const auto& t : taps) {
                int sx = x + t.dx, sy = y + t.dy;
                // Outside the image counts as uncovered.
                float v = sx < 0 || sy < 0 || sx >= w || sy >= h
                              ? (grow ? 0.0f : 1.0f)
                              : a[std::size_t(sy) * std::size_t(w) + std::size_t(sx)];
                m = std::max(m, v * t.weight);
            }
            int alpha = int(std::lround(255 * (grow ? m : 1 - m)));
            // Equal channels make a valid premultiplied white; the caller replaces the colour and
            // uses only the alpha.
            line[x] = qRgba(alpha, alpha, alpha, alpha);
        }
    }
    image = std::move(out);
}

} // namespace

double symbols::strokeOffset(int weight, int pixels) {
    // The icons are drawn on a 16-unit grid with strokes of one unit. The stroke of a weight, in
    // those units: ultra-light 0.5 ... regular 1 ... black 2 (piecewise linear between them).
    double w = std::clamp(weight, 100, 900);
    double stroke = w <= 400 ? 0.5 + (w - 100) / 300 * 0.5 : 1 + (w - 400) / 500;
    // The outline moves by half the stroke's change on each side.
    return (stroke - 1) / 2 * pixels / 16.0;
}

// Rounded to whole points: a font size of 13 gives 10 for small, 13 for medium and 17 for large.
double symbolSide(double fontSize, ImageScale scale) {
    double factor = scale == ImageScale::small ? 0.8 : scale == ImageScale::large ? 1.3 : 1.0;
    return std::round(fontSize * factor);
}

AnyView imageScale(AnyView view, ImageScale scale) {
    return view.environment<ImageScaleKey>(scale);
}

AnyView contentTransition(AnyView view, ContentTransition transition) {
    return view.environment<ContentTransitionKey>(transition);
}

// Changes the weight of the inherited font and keeps its other properties. The value is not
// clamped here; rendering clamps it to 100 to 900.
AnyView fontWeight(AnyView view, int weight) {
    return view.transformEnvironment<FontKey>([weight](Font& font) { font.weight = weight; });
}

// The first match wins: a non-empty environment variable, taken without checking that the folder
// holds a table, then the resources beside the executable's folder if the table is there, then the
// build folder.
std::filesystem::path symbols::folder() {
    if (const char* dir = std::getenv("MARIVOLT_SYMBOLS_DIR"); dir && *dir) {
        return dir;
    }
    auto bundled = executableFolder().parent_path() / "Resources" / "symbols";
    if (std::filesystem::exists(bundled / "symbols.json")) {
        return bundled;
    }
    return MARIVOLT_SYMBOLS_BUILD_DIR;
}

std::vector<std::string> symbols::names() {
    std::vector<std::string> out;
    for (const auto& [name, file] : table().files) {
        out.push_back(name);
    }
    return out;
}

std::optional<std::filesystem::path> symbols::file(const std::string& name) {
    auto it = table().files.find(name);
    if (it == table().files.end()) {
        return std::nullopt;
    }
    return it->second;
}

// The lock is held from lookup to store, so two threads asking for the same image cannot both
// render it. Returns null for an unknown name or a file that does not load; callers have to test
// for it.
std::shared_ptr<const graphics::Image> symbols::render(const std::string& name, int pixels,
                                                       graphics::Color color, int weight) {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    weight = std::clamp(weight, 100, 900);
    auto key = std::make_tuple(name, pixels, packed(color), weight);
    if (auto it = c.images.find(key); it != c.images.end()) {
        return it->second;
    }
    auto path = file(name);
    std::shared_ptr<QSvgRenderer> renderer;
    if (path) {
        // The renderer is stored even when its file fails to load, so a broken file is not parsed
        // again on the next request.
        auto& slot = c.renderers[name];
        if (!slot) {
            slot = std::make_shared<QSvgRenderer>(QString::fromStdString(path->string()));
        }
        renderer = slot;
    }
    if (!renderer || !renderer->isValid()) {
        // The insertion succeeds once per name, which keeps a symbol that is redrawn often from
        // repeating the message.
        if (c.warned.insert(name).second) {
            std::fprintf(stderr, "No system symbol named \"%s\"%s\n", name.c_str(),
                         path ? (" (its file " + path->string() + " does not load)").c_str() : "");
        }
        return nullptr;
    }
    // The icons are monochrome: draw the shape's coverage, then fill it with the colour.
    QImage image(std::max(1, pixels), std::max(1, pixels), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and leftover alpha would count as coverage.
    image.fill(Qt::transparent);
    {
        // The scope ends the painter before the outline step replaces the image it paints on.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer->render(&p, QRectF(0, 0, image.width(), image.height()));
    }
    moveOutline(image, strokeOffset(weight, image.width()));
    {
        QPainter p(&image);
        // SourceIn keeps the fill only where the shape has alpha and multiplies the two, so
        // antialiased edges and a translucent colour both survive.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), ui::qt::toQColor(color));
    }
    auto out = std::make_shared<const graphics::Image>(ui::qt::toImage(image));
    ++c.renders;
    c.images[key] = out;
    return out;
}

const std::vector<std::pair<char32_t, std::string>>& symbols::inlineCodePoints() {
    // The symbol font keeps its pictures in the supplementary private-use plane; no font of this
    // system has glyphs there, so a text draws each known one as the symbol of the same picture.
    static const std::vector<std::pair<char32_t, std::string>> table{
        {U'\U00100248', "scissors"},
    };
    return table;
}

std::optional<std::string> symbols::inlineSymbolName(char32_t codePoint) {
    for (const auto& [known, name] : inlineCodePoints()) {
        if (known == codePoint) {
            return name;
        }
    }
    return std::nullopt;
}

// Counts images actually produced; cache hits and failed lookups leave it unchanged.
std::size_t symbols::renderCount() {
    std::lock_guard lock(cache().mutex);
    return cache().renders;
}

namespace {
class SymbolDrawView final : public ui::View {
public:
    std::string name;
    int weight = 400;
    graphics::Color color;
    // The replace transition: the symbol it replaces and how far it has gone (1: done).
    std::string previousName;
    double progress = 1;

    // Halfway through, at progress 0.5, both symbols are drawn at opacity 0.5 and scale 0.9.
    void draw(ui::GraphicsContext& context) override {
        auto b = bounds();
        double side = std::min(b.size.width, b.size.height);
        if (progress >= 1 || previousName.empty()) {
            drawSymbol(context, name, side, 1, 1);
            return;
        }
        // The old symbol fades out shrinking to 0.8 of its size, the new one fades in growing
        // from 0.8 to its size.
        drawSymbol(context, previousName, side, 1 - progress, 1 - 0.2 * progress);
        drawSymbol(context, name, side, progress, 0.8 + 0.2 * progress);
    }

private:
    void drawSymbol(ui::GraphicsContext& context, const std::string& symbol, double side, double opacity,
                    double scale) {
        if (opacity <= 0) {
            return;
        }
        auto b = bounds();
        auto& p = context.painter();
        // Renders at device resolution, never below one pixel per point: a side of 16 under a
        // transform scale of 2 asks for 32 pixels. The transition's scale is left out, so its
        // frames reuse one cached image per symbol and stretch it while drawing.
        double pixelScale = std::max(1.0, p.transform().m11());
        int pixels = int(std::lround(side * pixelScale));
        auto image = symbols::render(symbol, pixels, color, weight);
        if (!image) {
            return;
        }
        double shown = side * scale;
        p.save();
        // Multiplied into the painter's opacity, so a fade already set on it still applies.
        p.setOpacity(p.opacity() * opacity);
        p.setRenderHint(QPainter::SmoothPixmapTransform, scale != 1);
        p.drawImage(QRectF((b.size.width - shown) / 2, (b.size.height - shown) / 2, shown, shown),
                    ui::qt::wrap(*image));
        p.restore();
    }
};
} // namespace

std::shared_ptr<ui::View> SystemImageNode::makeView() {
    return std::make_shared<SymbolDrawView>();
}

void SystemImageNode::refresh() {
    auto& view = static_cast<SymbolDrawView&>(*view_);
    auto color = environment().get<ForegroundColorKey>().resolve(environment());
    if (environment().get<SymbolRenderingModeKey>() == SymbolRenderingMode::hierarchical) {
        // Hierarchical: the symbol in the secondary strength of the foreground colour.
        color.alpha *= 0.75;
    }
    int weight = environment().get<FontKey>().weight;
    auto transition = environment().get<ContentTransitionKey>();
    auto transaction = effectiveTransaction();
    // The name is empty until the first refresh has filled it, so a symbol's first appearance is
    // not a replacement.
    bool replaced = !view.name.empty() && view.name != value().name;
    if (replaced && placedBefore() && transition.kind == ContentTransition::Kind::symbolReplace &&
        !transaction.disablesAnimations && !environment().get<ReduceMotionKey>()) {
        // The replace transition runs with the change's animation, or on its own curve.
        Transaction own = transaction;
        if (!own.animation) {
            own.animation = Animation::easeInOut(0.3);
        }
        own.animation = own.animation->speed(std::max(0.01, transition.speed));
        // Must come before the name is overwritten below. If a replacement is interrupted, the
        // symbol that was coming in becomes the one fading out, and progress restarts at 0.
        view.previousName = view.name;
        view.progress = 0;
        const void* key = &view;
        detail::stopAnimation(key, detail::AnimatedProperty::custom);
        // Held weakly, so the animation does not keep the view alive; a tick after its end does
        // nothing.
        std::weak_ptr<ui::View> weakView = view_;
        detail::animateValue(
            liveness_, key, detail::AnimatedProperty::custom, {0}, {1},
            [weakView](const std::vector<double>& data) {
                if (auto v = weakView.lock()) {
                    auto& symbol = static_cast<SymbolDrawView&>(*v);
                    double progress = std::min(1.0, data[0]);
                    if (progress == symbol.progress) {
                        return;
                    }
                    symbol.progress = progress;
                    if (progress >= 1) {
                        symbol.previousName.clear();
                    }
                    v->setNeedsDisplay();
                }
            },
            true, own);
    } else if (replaced && view.progress < 1) {
        detail::stopAnimation(&view, detail::AnimatedProperty::custom);
        view.previousName.clear();
        view.progress = 1;
    }
    // Redraws only when something visible changed. Colour and weight switch at once, without a
    // transition.
    if (view.name != value().name || !(view.color == color) || view.weight != weight) {
        view.name = value().name;
        view.color = color;
        view.weight = weight;
        view.setNeedsDisplay();
    }
}

// Ignores the proposal: the symbol is a square whose side follows the font size and image scale,
// whatever room is offered.
Size SystemImageNode::computeSize(ProposedSize) {
    double side = symbolSide(environment().get<FontKey>().size, environment().get<ImageScaleKey>());
    return {side, side};
}

} // namespace platform::declarative
