#include "Platform/declarative/Text.hpp"

#include "Platform/declarative/Accessibility.hpp"
#include "Platform/declarative/QtFont.hpp"
#include "Platform/declarative/StyledText.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/declarative/TextLayout.hpp"
#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/LeafPictures.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/View.hpp"

#include <QFontDatabase>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace platform::declarative {

namespace {

// The font files of each design, loaded by path once per process.
struct FontFiles {
    const char* folder;
    const char* prefix;
    FontDesign design;
};

const FontFiles fontFiles[] = {
    {"/usr/share/fonts/opentype/inter", "Inter-", FontDesign::standard},
    {"/usr/share/fonts/truetype/dejavu", "DejaVuSansMono", FontDesign::monospaced},
    {"/usr/share/fonts/truetype/dejavu", "DejaVuSerif", FontDesign::serif},
};

const std::map<FontDesign, QString>& loadedFamilies() {
    static const std::map<FontDesign, QString> families = [] {
        std::map<FontDesign, QString> out;
        for (const auto& files : fontFiles) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(files.folder, ec)) {
                auto name = entry.path().filename().string();
                if (name.rfind(files.prefix, 0) != 0 || name.find("Condensed") != std::string::npos) {
                    continue;
                }
                int id = QFontDatabase::addApplicationFont(QString::fromStdString(entry.path().string()));
                auto names = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
                if (!names.isEmpty() && !out.count(files.design)) {
                    out[files.design] = names.front();
                }
            }
        }
        if (out.count(FontDesign::standard)) {
            out[FontDesign::rounded] = out[FontDesign::standard];
        }
        return out;
    }();
    return families;
}

// How far a rolling character travels as it leaves or takes its place, in lines.
constexpr double rollDistance = 0.5;

class TextDrawView final : public ui::View, public ui::LeafPictureSource {
public:
    TextDrawView() { ui::setLeafPictureSource(*layer(), this); }
    ~TextDrawView() override { ui::setLeafPictureSource(*layer(), nullptr); }
    TextDrawView(const TextDrawView&) = delete;
    TextDrawView& operator=(const TextDrawView&) = delete;

    /// One layout drawn alone (no cross-fade or roll under way) in one colour: the layout's
    /// serial, the colour and the scale it shrinks to fit by are all its picture depends on,
    /// beside the bounds' size and the scale (the renderer's part of the key).
    std::uint64_t leafPictureKey(double) const override {
        if (!layout || previousLayout) {
            return 0;
        }
        std::uint64_t h = 0x9e3779b97f4a7c15ull ^ layout->serial();
        auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull + (h >> 29); };
        auto bits = [](double d) {
            std::uint64_t u = 0;
            std::memcpy(&u, &d, sizeof u);
            return u;
        };
        mix(bits(color.red));
        mix(bits(color.green));
        mix(bits(color.blue));
        mix(bits(color.alpha));
        mix(std::uint64_t(color.colorSpace));
        mix(bits(style.minimumScaleFactor));
        return h == 0 ? 1 : h;
    }

    Text text;
    TextStyle style;
    EnvironmentValues environment;
    graphics::Color color;
    std::shared_ptr<detail::TextLayout> layout; // shared with the node, which measures with it
    // A cross-fade from the text shown before: its layout and style, and the new text's share.
    std::shared_ptr<detail::TextLayout> previousLayout;
    double previousScaleFactor = 1;
    double progress = 1;
    // A numeric-text roll instead of the cross-fade: the direction, and whether the characters
    // move (not under reduced motion).
    bool rolls = false;
    bool countsDown = false;
    bool moves = true;

    void draw(ui::GraphicsContext& context) override {
        auto& p = context.painter();
        const double width = bounds().size.width;
        if (previousLayout && progress < 1 && rolls && layout && drawRoll(p, width)) {
            return;
        }
        if (previousLayout && progress < 1) {
            drawLayout(p, *previousLayout, previousScaleFactor, width, 1 - progress);
        }
        if (layout) {
            drawLayout(p, *layout, style.minimumScaleFactor, width, previousLayout ? progress : 1);
        }
    }

private:
    void drawLayout(QPainter& p, detail::TextLayout& lines, double minimumScale, double width, double opacity,
                    const std::pair<double, double>* span = nullptr, double dy = 0) {
        if (opacity <= 0) {
            return;
        }
        p.save();
        if (opacity < 1) {
            p.setOpacity(p.opacity() * opacity);
        }
        p.setPen(ui::qt::toQColor(color));
        // A text that shrinks to fit is laid out in the wider width it shrinks from.
        const double scale = lines.fitScale(width, minimumScale);
        if (scale < 1) {
            p.scale(scale, scale);
        }
        if (span) {
            // One character: the line drawn through a window as wide as the character's advance.
            p.translate(0, dy);
            p.setClipRect(QRectF(span->first, -1e4, span->second - span->first, 2e4), Qt::IntersectClip);
        }
        lines.draw(p, width / scale);
        p.restore();
    }

    // The roll of a number: characters matched from the last one (the units line up), those
    // that stayed drawn still, each changed one moving out of its place and fading while its
    // successor moves in. False when either text is not one whole line (it cross-fades then).
    bool drawRoll(QPainter& p, double width) {
        // Each number at its own whole width when the frame (moving to the new one) cuts it.
        auto whole = [&](detail::TextLayout& lines, double minimumScale, double& drawnWidth) {
            drawnWidth = width;
            const double scale = lines.fitScale(width, minimumScale);
            auto line = lines.oneLine(width / scale);
            if (!line) {
                drawnWidth = std::max(width, std::ceil(lines.layout(std::nullopt).size.width));
                line = lines.oneLine(drawnWidth);
            }
            return line;
        };
        double oldWidth = width, newWidth = width;
        auto before = whole(*previousLayout, previousScaleFactor, oldWidth);
        auto after = whole(*layout, style.minimumScaleFactor, newWidth);
        if (!before || !after) {
            return false;
        }
        const double direction = countsDown ? -1 : 1;
        const double distance = moves ? rollDistance * after->height : 0;
        const auto n = before->text.size(), m = after->text.size();
        for (qsizetype k = 0; k < std::max(n, m); ++k) {
            const qsizetype i = n - 1 - k, j = m - 1 - k;
            if (i >= 0 && j >= 0 && before->text[i] == after->text[j]) {
                drawLayout(p, *layout, style.minimumScaleFactor, newWidth, 1, &after->spans[std::size_t(j)]);
                continue;
            }
            if (i >= 0) {
                drawLayout(p, *previousLayout, previousScaleFactor, oldWidth, 1 - progress,
                           &before->spans[std::size_t(i)], -direction * progress * distance);
            }
            if (j >= 0) {
                drawLayout(p, *layout, style.minimumScaleFactor, newWidth, progress,
                           &after->spans[std::size_t(j)], direction * (1 - progress) * distance);
            }
        }
        return true;
    }
};

// Whether a text reads as a number: some digit, and no letters (signs, separators, spaces and
// currency or percent signs may stand around and between the digits).
bool readsAsNumber(const std::string& utf8) {
    const QString text = QString::fromStdString(utf8);
    bool digit = false;
    for (QChar c : text) {
        if (c.isLetter() || c.isMark()) {
            return false;
        }
        digit = digit || c.isDigit();
    }
    return digit;
}

Size measured(const detail::TextLayout::Result& result) {
    return {std::ceil(result.size.width - 1e-9), std::ceil(result.size.height - 1e-9)};
}

// The size a text takes for a proposed width: its ideal size when that fits, else the lines for
// the width, shrunk first where the text may shrink.
Size fittedSize(detail::TextLayout& layout, double minimumScale, std::optional<double> width) {
    auto ideal = measured(layout.layout(std::nullopt));
    if (!width || *width >= ideal.width) {
        return ideal;
    }
    const double scale = layout.fitScale(width, minimumScale);
    if (scale < 1) {
        const auto& result = layout.layout(*width / scale);
        return {std::min(*width, std::ceil(result.size.width * scale - 1e-9)),
                std::ceil(result.size.height * scale - 1e-9)};
    }
    auto fitted = measured(layout.layout(width));
    return {std::min(*width, fitted.width), fitted.height};
}

} // namespace

QString systemFontFamily(FontDesign design) {
    auto& families = loadedFamilies();
    auto it = families.find(design);
    return it == families.end() ? QString() : it->second;
}

QFont qtFont(const Font& font) {
    return detail::makeFont(font, std::nullopt, false);
}

std::string Text::string(std::string_view language) const {
    std::string out;
    for (const auto& run : runs) {
        out += run.key ? run.key->resolve(language) : run.content;
    }
    return out;
}

AnyView monospacedDigit(AnyView view) {
    return view.transformEnvironment<FontKey>([](Font& font) { font.monospacedDigits = true; });
}

AnyView minimumScaleFactor(AnyView view, double factor) {
    return view.environment<MinimumScaleFactorKey>(std::clamp(factor, 0.0, 1.0));
}

TextStyle TextStyle::from(const EnvironmentValues& environment) {
    TextStyle style;
    style.font = environment.get<FontKey>();
    style.lineLimit = environment.get<LineLimitKey>();
    style.truncation = environment.get<TruncationModeKey>();
    style.alignment = environment.get<MultilineTextAlignmentKey>();
    style.lineSpacing = environment.get<LineSpacingKey>();
    style.minimumScaleFactor = environment.get<MinimumScaleFactorKey>();
    style.language = environment.get<LocaleLanguageKey>();
    return style;
}

Size measureText(const Text& text, const TextStyle& style, std::optional<double> width) {
    detail::TextLayout layout(detail::styledText(text, style, nullptr), style);
    return fittedSize(layout, style.minimumScaleFactor, width);
}

double textScale(const Text& text, const TextStyle& style, std::optional<double> width) {
    detail::TextLayout layout(detail::styledText(text, style, nullptr), style);
    return layout.fitScale(width, style.minimumScaleFactor);
}

std::vector<std::string> textLines(const Text& text, const TextStyle& style, std::optional<double> width) {
    detail::TextLayout layout(detail::styledText(text, style, nullptr), style);
    return layout.lineTexts(width);
}

std::uint64_t textLayoutsMade() {
    return detail::TextLayout::layoutsMade();
}

TextNode::~TextNode() {
    if (view_) {
        detail::setBaseAccessibility(*view_, std::nullopt);
    }
}

std::shared_ptr<ui::View> TextNode::makeView() {
    return std::make_shared<TextDrawView>();
}

void TextNode::refresh() {
    auto& view = static_cast<TextDrawView&>(*view_);
    // The style, the runs' colours and the lines made from them are read as the measuring reads:
    // a change of any of them lays the text out again. The foreground colour, read after, only
    // draws it again.
    std::optional<detail::EnvironmentReadScope> sizing(std::in_place, &layoutReads());
    auto style = TextStyle::from(environment());
    bool styleChanged = view.style.font != style.font || view.style.lineLimit != style.lineLimit ||
                        view.style.truncation != style.truncation ||
                        view.style.alignment != style.alignment ||
                        view.style.lineSpacing != style.lineSpacing ||
                        view.style.minimumScaleFactor != style.minimumScaleFactor ||
                        view.style.language != style.language;
    bool runColours = false;
    for (const auto& run : value().runs) {
        runColours = runColours || run.color.has_value();
    }
    bool schemeChanged = runColours && (view.environment.template get<ColorSchemeKey>() !=
                                            environment().get<ColorSchemeKey>() ||
                                        view.environment.template get<ColorSchemeContrastKey>() !=
                                            environment().get<ColorSchemeContrastKey>());
    if (!(view.text == value()) || styleChanged || schemeChanged) {
        crossFade(view, !(view.text == value()));
        view.text = value();
        view.style = style;
        view.environment = environment();
        // Measured and drawn from one layout, made when it is first asked for.
        layout_.reset();
        view.layout = textLayout();
        view.setNeedsDisplay();
        // A text reads as its string.
        ui::AccessibilityElement element;
        element.label = value().string(style.language);
        element.traits = ui::accessibility::staticText;
        detail::setBaseAccessibility(view, std::move(element));
    }
    sizing.reset();
    auto color = environment().get<ForegroundColorKey>().resolve(environment());
    // The foreground colour moves under an animated transaction; the laid-out text stays.
    if (targetColor_ == color &&
        (view.color == color || detail::animationTarget(*view_, detail::AnimatedProperty::color))) {
        return;
    }
    targetColor_ = color;
    if (placedBefore() && !(view.color == color) && detail::animates(effectiveTransaction())) {
        auto to = detail::colorVector(color);
        detail::animateProperty(
            view, detail::AnimatedProperty::color, detail::colorVector(view.color), to,
            [color, to](ui::View& v, const std::vector<double>& data) {
                auto shown = data == to ? color : detail::colorFrom(data.data());
                auto& text = static_cast<TextDrawView&>(v);
                if (!(text.color == shown)) {
                    text.color = shown;
                    v.setNeedsDisplay();
                }
            },
            true, effectiveTransaction());
        return;
    }
    detail::stopAnimation(view_.get(), detail::AnimatedProperty::color);
    if (!(view.color == color)) {
        view.color = color;
        view.setNeedsDisplay();
    }
}

void TextNode::crossFade(ui::View& drawn, bool replaced) {
    auto& view = static_cast<TextDrawView&>(drawn);
    const void* key = &view;
    auto transaction = effectiveTransaction();
    const auto transition = environment().get<ContentTransitionKey>();
    // A number rolls to the next only from a number; any other text swaps at once.
    const bool rolls = transition.kind == ContentTransition::Kind::numericText && replaced &&
                       readsAsNumber(view.text.string(view.style.language)) &&
                       readsAsNumber(value().string(TextStyle::from(environment()).language));
    if (replaced && view.layout && placedBefore() &&
        (transition.kind == ContentTransition::Kind::opacity || rolls) && detail::animates(transaction)) {
        // The text shown now (or, mid-fade, the one fading in) fades out as the new one fades in.
        view.previousLayout = view.layout;
        view.previousScaleFactor = view.style.minimumScaleFactor;
        view.progress = 0;
        view.rolls = rolls;
        view.countsDown = transition.countsDown;
        view.moves = !environment().get<ReduceMotionKey>();
        detail::stopAnimation(key, detail::AnimatedProperty::custom);
        std::weak_ptr<ui::View> weakView = view_;
        detail::animateValue(
            liveness_, key, detail::AnimatedProperty::custom, {0}, {1},
            [weakView](const std::vector<double>& data) {
                auto v = weakView.lock();
                if (!v) {
                    return;
                }
                auto& text = static_cast<TextDrawView&>(*v);
                const double progress = std::clamp(data[0], 0.0, 1.0);
                if (progress == text.progress) {
                    return;
                }
                text.progress = progress;
                if (progress >= 1) {
                    text.previousLayout.reset();
                }
                v->setNeedsDisplay();
            },
            true, transaction);
        return;
    }
    if (view.previousLayout) {
        // A change without the transition ends a running fade where the new text shows alone.
        detail::stopAnimation(key, detail::AnimatedProperty::custom);
        view.previousLayout.reset();
        view.progress = 1;
    }
}

const std::shared_ptr<detail::TextLayout>& TextNode::textLayout() {
    if (!layout_) {
        layout_ = detail::TextLayout::shared(value(), TextStyle::from(environment()), environment());
    }
    return layout_;
}

std::optional<double> TextNode::textBaseline(bool last, ProposedSize, Size size) {
    auto& layout = *textLayout();
    const double scale = layout.fitScale(size.width, environment().get<MinimumScaleFactorKey>());
    const auto& result = layout.layout(size.width / scale);
    if (result.lines.empty()) {
        return std::nullopt;
    }
    const auto& line = last ? result.lines.back() : result.lines.front();
    return (line.y + line.ascent) * scale;
}

Size TextNode::computeSize(ProposedSize p) {
    return fittedSize(*textLayout(), environment().get<MinimumScaleFactorKey>(), p.width);
}

} // namespace platform::declarative
