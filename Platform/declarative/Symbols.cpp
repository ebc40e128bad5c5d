#include "Platform/declarative/Symbols.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/View.hpp"

#include <QPainter>
#include <QSvgRenderer>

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

std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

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

struct Cache {
    std::mutex mutex;
    std::map<std::tuple<std::string, int, std::uint32_t>, std::shared_ptr<const graphics::Image>> images;
    std::map<std::string, std::shared_ptr<QSvgRenderer>> renderers;
    std::set<std::string> warned;
    std::size_t renders = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

std::uint32_t packed(graphics::Color c) {
    auto q = ui::qt::toQColor(c);
    return q.rgba();
}

} // namespace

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

std::shared_ptr<const graphics::Image> symbols::render(const std::string& name, int pixels,
                                                       graphics::Color color) {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    auto key = std::make_tuple(name, pixels, packed(color));
    if (auto it = c.images.find(key); it != c.images.end()) {
        return it->second;
    }
    auto path = file(name);
    std::shared_ptr<QSvgRenderer> renderer;
    if (path) {
        auto& slot = c.renderers[name];
        if (!slot) {
            slot = std::make_shared<QSvgRenderer>(QString::fromStdString(path->string()));
        }
        renderer = slot;
    }
    if (!renderer || !renderer->isValid()) {
        if (c.warned.insert(name).second) {
            std::fprintf(stderr, "No system symbol named \"%s\"%s\n", name.c_str(),
                         path ? (" (its file " + path->string() + " does not load)").c_str() : "");
        }
        return nullptr;
    }
    // The icons are monochrome: draw the shape's coverage, then fill it with the colour.
    QImage image(std::max(1, pixels), std::max(1, pixels), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer->render(&p, QRectF(0, 0, image.width(), image.height()));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), ui::qt::toQColor(color));
    }
    auto out = std::make_shared<const graphics::Image>(ui::qt::toImage(image));
    ++c.renders;
    c.images[key] = out;
    return out;
}

std::size_t symbols::renderCount() {
    std::lock_guard lock(cache().mutex);
    return cache().renders;
}

namespace {
class SymbolDrawView final : public ui::View {
public:
    std::string name;
    graphics::Color color;
    void draw(ui::GraphicsContext& context) override {
        auto b = bounds();
        auto& p = context.painter();
        double scale = std::max(1.0, p.transform().m11());
        int pixels = int(std::lround(std::min(b.size.width, b.size.height) * scale));
        auto image = symbols::render(name, pixels, color);
        if (!image) {
            return;
        }
        double side = std::min(b.size.width, b.size.height);
        p.drawImage(QRectF((b.size.width - side) / 2, (b.size.height - side) / 2, side, side),
                    ui::qt::wrap(*image));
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
    if (view.name != value().name || !(view.color == color)) {
        view.name = value().name;
        view.color = color;
        view.setNeedsDisplay();
    }
}

Size SystemImageNode::computeSize(ProposedSize) {
    double side = std::round(environment().get<FontKey>().size);
    return {side, side};
}

} // namespace platform::declarative
