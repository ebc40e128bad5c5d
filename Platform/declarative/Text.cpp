#include "Platform/declarative/Text.hpp"

#include "Platform/declarative/Accessibility.hpp"
#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/View.hpp"

#include <QFontDatabase>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <filesystem>
#include <map>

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

QString familyFor(const Font& f) {
    if (!f.family.empty()) {
        return QString::fromStdString(f.family);
    }
    return systemFontFamily(f.design);
}

QFont makeFont(const Font& f, std::optional<int> weight, bool italic) {
    QFont font(familyFor(f));
    font.setPixelSize(std::max(1, int(std::lround(f.size))));
    font.setWeight(QFont::Weight(std::clamp(weight.value_or(f.weight), 100, 900)));
    font.setItalic(f.italic || italic);
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

const QChar ellipsis(0x2026);

// A text as characters with one format per run.
struct Styled {
    QString text;
    struct Range {
        int start = 0;
        int length = 0;
        QTextCharFormat format;
        QTextCharFormat plain; // the run's format without the spacing of monospaced digits
        QTextCharFormat own;   // without the spacing it carries for a digit after it
    };
    std::vector<Range> ranges;

    void append(const QString& part, const QTextCharFormat& format) { append(part, format, format, format); }
    void append(const QString& part, const QTextCharFormat& format, const QTextCharFormat& plain,
                const QTextCharFormat& own) {
        if (part.isEmpty()) {
            return;
        }
        ranges.push_back({int(text.size()), int(part.size()), format, plain, own});
        text += part;
    }
    // The run's own format at `i` (what an ellipsis cut there takes).
    QTextCharFormat formatAt(int i) const {
        for (const auto& r : ranges) {
            if (i >= r.start && i < r.start + r.length) {
                return r.plain;
            }
        }
        return ranges.empty() ? QTextCharFormat() : ranges.back().plain;
    }
    Styled slice(int from, int to) const {
        Styled out;
        for (const auto& r : ranges) {
            int a = std::max(from, r.start), b = std::min(to, r.start + r.length);
            if (a < b) {
                // Cut off from what follows it, a range drops the spacing it carried for that.
                bool cut = b == r.start + r.length && b == to && to < int(text.size());
                out.append(text.mid(a, b - a), cut ? r.own : r.format, r.plain, r.own);
            }
        }
        return out;
    }
    Styled operator+(const Styled& other) const {
        Styled out = *this;
        for (const auto& r : other.ranges) {
            out.append(other.text.mid(r.start, r.length), r.format, r.plain, r.own);
        }
        return out;
    }
    Styled ellipsisIn(const QTextCharFormat& format) const {
        Styled out;
        out.append(QString(ellipsis), format);
        return out;
    }
};

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Monospaced digits without the font's tabular figures (this Qt has no switch for OpenType
// features): each digit is centred in a cell of the widest digit's advance in its font, the
// difference added as letter spacing, half after the digit and half after the character before
// it (all after the digit when it starts the run: nothing before it can carry the half). Each
// digit, and each character carrying a half, is a range of its own, so no kerning pair crosses a
// digit (tabular figures do not kern). Other characters keep their advance.
void appendWithMonospacedDigits(Styled& out, const QString& part, const QTextCharFormat& format,
                                double tracking) {
    QFont font = format.font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    QFontMetricsF metrics(font);
    double cell = 0;
    for (char d = '0'; d <= '9'; ++d) {
        cell = std::max(cell, metrics.horizontalAdvance(QLatin1Char(d)));
    }
    std::vector<double> extra(std::size_t(part.size()), 0.0);
    std::vector<double> carried(std::size_t(part.size()), 0.0); // the share of the digit after it
    for (int i = 0; i < int(part.size()); ++i) {
        if (!isAsciiDigit(part[i])) {
            continue;
        }
        double gap = cell - metrics.horizontalAdvance(part[i]);
        if (i == 0) {
            extra[0] += gap;
        } else {
            extra[std::size_t(i) - 1] += gap / 2;
            carried[std::size_t(i) - 1] = gap / 2;
            extra[std::size_t(i)] += gap - gap / 2;
        }
    }
    auto alone = [&](int i) {
        return isAsciiDigit(part[i]) || (i + 1 < int(part.size()) && isAsciiDigit(part[i + 1]));
    };
    int start = 0;
    while (start < int(part.size())) {
        int end = start + 1;
        while (!alone(start) && end < int(part.size()) && !alone(end)) {
            ++end;
        }
        auto spaced = [&](double spacing) {
            if (spacing == 0) {
                return format;
            }
            QTextCharFormat padded = format;
            padded.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            padded.setFontLetterSpacing(tracking + spacing);
            return padded;
        };
        auto i = std::size_t(start);
        out.append(part.mid(start, end - start), spaced(extra[i]), format, spaced(extra[i] - carried[i]));
        start = end;
    }
}

Styled styledText(const Text& text, const TextStyle& style, const EnvironmentValues* environment) {
    Styled out;
    for (const auto& run : text.runs) {
        QString part = QString::fromStdString(run.key ? run.key->resolve(style.language) : run.content);
        QTextCharFormat format;
        Font f = run.font.value_or(style.font);
        format.setFont(makeFont(f, run.weight, run.italic), QTextCharFormat::FontPropertiesAll);
        if (run.tracking != 0) {
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(run.tracking);
        }
        format.setFontUnderline(run.underline);
        format.setFontStrikeOut(run.strikethrough);
        if (run.color && environment) {
            format.setForeground(ui::qt::toQColor(run.color->resolve(*environment)));
        }
        if (run.monospacedDigits || f.monospacedDigits) {
            appendWithMonospacedDigits(out, part, format, run.tracking);
        } else {
            out.append(part, format);
        }
    }
    return out;
}

struct LaidLine {
    std::shared_ptr<QTextLayout> layout; // holds exactly one line
    double y = 0;
    double height = 0;
    double width = 0;
};

struct Laid {
    std::vector<LaidLine> lines;
    Size size;
    bool truncated = false;
};

Qt::Alignment qtAlignment(TextAlignment a) {
    switch (a) {
    case TextAlignment::center:
        return Qt::AlignHCenter;
    case TextAlignment::trailing:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

constexpr double unbounded = 1e7;

std::shared_ptr<QTextLayout> makeLayout(const Styled& s, const QFont& base, const TextStyle& style,
                                        bool wrap) {
    auto layout = std::make_shared<QTextLayout>(s.text, base);
    QTextOption option(qtAlignment(style.alignment));
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    for (const auto& r : s.ranges) {
        formats.append(QTextLayout::FormatRange{r.start, r.length, r.format});
    }
    layout->setFormats(formats);
    layout->setCacheEnabled(true);
    return layout;
}

// The advance of a line: the sum of its runs' advances as Qt's font metrics give them. The
// layout's own natural width can be a pixel wider across script items (digits, punctuation), and
// views size text the way font metrics measure it.
double advance(const Styled& s) {
    double width = 0;
    for (const auto& r : s.ranges) {
        width += QFontMetricsF(r.format.font()).horizontalAdvance(s.text.mid(r.start, r.length));
    }
    return width;
}

// One line without wrapping, its width set to `width` (for alignment).
LaidLine singleLine(const Styled& s, const QFont& base, const TextStyle& style, double width) {
    LaidLine out;
    out.layout = makeLayout(s, base, style, false);
    out.layout->beginLayout();
    QTextLine line = out.layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        out.height = line.height();
        out.width = advance(s);
    }
    out.layout->endLayout();
    return out;
}

double naturalWidth(const Styled& s, const QFont& base, const TextStyle& style) {
    return singleLine(s, base, style, unbounded).width;
}

Styled trimmedEnd(Styled s) {
    int end = int(s.text.size());
    while (end > 0 && s.text[end - 1].isSpace()) {
        --end;
    }
    return s.slice(0, end);
}

Styled trimmedStart(Styled s) {
    int start = 0;
    while (start < int(s.text.size()) && s.text[start].isSpace()) {
        ++start;
    }
    return s.slice(start, int(s.text.size()));
}

// The longest cut of `s` with an ellipsis that fits `width`, cut where the mode says.
Styled elide(const Styled& s, const QFont& base, const TextStyle& style, double width, TruncationMode mode) {
    const int n = int(s.text.size());
    auto candidate = [&](int keep) {
        switch (mode) {
        case TruncationMode::head: {
            auto tail = trimmedStart(s.slice(n - keep, n));
            return s.ellipsisIn(s.formatAt(n - keep)) + tail;
        }
        case TruncationMode::middle: {
            int front = (keep + 1) / 2, back = keep / 2;
            auto head = trimmedEnd(s.slice(0, front));
            return head + s.ellipsisIn(s.formatAt(std::max(0, front - 1))) +
                   trimmedStart(s.slice(n - back, n));
        }
        default: {
            auto head = trimmedEnd(s.slice(0, keep));
            return head + s.ellipsisIn(s.formatAt(std::max(0, keep - 1)));
        }
        }
    };
    int lo = 0, hi = n; // the largest keep that fits lies in [lo, hi]
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        if (naturalWidth(candidate(mid), base, style) <= width + 1e-6) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return candidate(lo);
}

Laid layoutStyled(const Styled& s, const QFont& base, const TextStyle& style, std::optional<double> width) {
    Laid out;
    const double lineWidth = width ? std::max(1.0, *width) : unbounded;
    auto full = makeLayout(s, base, style, true);
    struct Range {
        int start = 0;
        int length = 0;
    };
    std::vector<Range> ranges;
    full->beginLayout();
    bool more = false;
    for (;;) {
        QTextLine line = full->createLine();
        if (!line.isValid()) {
            break;
        }
        if (style.lineLimit && int(ranges.size()) >= std::max(1, *style.lineLimit)) {
            more = true;
            break;
        }
        line.setLineWidth(lineWidth);
        ranges.push_back({line.textStart(), line.textLength()});
    }
    full->endLayout();
    if (ranges.empty()) {
        ranges.push_back({0, 0});
    }
    double y = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        bool last = i + 1 == ranges.size();
        Styled part;
        if (last && more) {
            part = s.slice(ranges[i].start, int(s.text.size()));
            out.truncated = true;
        } else {
            part = s.slice(ranges[i].start, ranges[i].start + ranges[i].length);
            if (!last) {
                part = trimmedEnd(part); // the space a line broke at is not drawn
            }
        }
        LaidLine line = singleLine(part, base, style, lineWidth);
        if (line.width > lineWidth + 1e-6) {
            part = elide(part, base, style, lineWidth,
                         ranges.size() == 1 ? style.truncation : TruncationMode::tail);
            line = singleLine(part, base, style, lineWidth);
            out.truncated = true;
        }
        if (line.height == 0) {
            line.height = QFontMetricsF(base).height();
        }
        if (i > 0) {
            y += style.lineSpacing;
        }
        line.y = y;
        y += line.height;
        out.size.width = std::max(out.size.width, line.width);
        out.lines.push_back(std::move(line));
    }
    out.size.height = y;
    return out;
}

Laid layoutText(const Text& text, const TextStyle& style, std::optional<double> width,
                const EnvironmentValues* environment) {
    QFont base = makeFont(style.font, std::nullopt, false);
    return layoutStyled(styledText(text, style, environment), base, style, width);
}

class TextDrawView final : public ui::View {
public:
    Text text;
    TextStyle style;
    EnvironmentValues environment;
    graphics::Color color;
    std::optional<Laid> laid;
    double laidWidth = -1;

    void invalidate() {
        laid.reset();
        setNeedsDisplay();
    }
    void draw(ui::GraphicsContext& context) override {
        auto b = bounds();
        if (!laid || laidWidth != b.size.width) {
            // A frame of the measured width (rounded up) holds the measured lines.
            laid = layoutText(text, style, b.size.width, &environment);
            laidWidth = b.size.width;
        }
        auto& p = context.painter();
        p.save();
        p.setPen(ui::qt::toQColor(color));
        for (const auto& line : laid->lines) {
            line.layout->draw(&p, QPointF(0, line.y));
        }
        p.restore();
    }
};

} // namespace

QString systemFontFamily(FontDesign design) {
    auto& families = loadedFamilies();
    auto it = families.find(design);
    return it == families.end() ? QString() : it->second;
}

QFont qtFont(const Font& font) {
    return makeFont(font, std::nullopt, false);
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

TextStyle TextStyle::from(const EnvironmentValues& environment) {
    TextStyle style;
    style.font = environment.get<FontKey>();
    style.lineLimit = environment.get<LineLimitKey>();
    style.truncation = environment.get<TruncationModeKey>();
    style.alignment = environment.get<MultilineTextAlignmentKey>();
    style.lineSpacing = environment.get<LineSpacingKey>();
    style.language = environment.get<LocaleLanguageKey>();
    return style;
}

Size measureText(const Text& text, const TextStyle& style, std::optional<double> width) {
    auto laid = layoutText(text, style, width, nullptr);
    return {std::ceil(laid.size.width - 1e-9), std::ceil(laid.size.height - 1e-9)};
}

std::vector<std::string> textLines(const Text& text, const TextStyle& style, std::optional<double> width) {
    auto laid = layoutText(text, style, width, nullptr);
    std::vector<std::string> out;
    for (const auto& line : laid.lines) {
        out.push_back(line.layout->text().toStdString());
    }
    return out;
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
    auto style = TextStyle::from(environment());
    auto color = environment().get<ForegroundColorKey>().resolve(environment());
    bool styleChanged = view.style.font != style.font || view.style.lineLimit != style.lineLimit ||
                        view.style.truncation != style.truncation ||
                        view.style.alignment != style.alignment ||
                        view.style.lineSpacing != style.lineSpacing || view.style.language != style.language;
    bool runColours = false;
    for (const auto& run : value().runs) {
        runColours = runColours || run.color.has_value();
    }
    bool schemeChanged = runColours && (view.environment.template get<ColorSchemeKey>() !=
                                            environment().get<ColorSchemeKey>() ||
                                        view.environment.template get<ColorSchemeContrastKey>() !=
                                            environment().get<ColorSchemeContrastKey>());
    if (!(view.text == value()) || styleChanged || schemeChanged) {
        view.text = value();
        view.style = style;
        view.environment = environment();
        view.invalidate();
        // A text reads as its string.
        ui::AccessibilityElement element;
        element.label = value().string(style.language);
        element.traits = ui::accessibility::staticText;
        detail::setBaseAccessibility(view, std::move(element));
    }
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

Size TextNode::computeSize(ProposedSize p) {
    auto style = TextStyle::from(environment());
    auto ideal = measureText(value(), style, std::nullopt);
    if (!p.width || *p.width >= ideal.width) {
        return ideal;
    }
    auto fitted = measureText(value(), style, p.width);
    return {std::min(*p.width, fitted.width), fitted.height};
}

} // namespace platform::declarative
