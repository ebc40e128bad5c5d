/*
 * Breaks styled text into lines for a width, cuts what passes the line limit with an ellipsis, and
 * draws the result. Measuring, scaling, drawing and reading lines go through `find`, which reuses
 * a stored result or has `breakLines` make one. Results hold line numbers and positions, while a
 * paragraph's QTextLayout is shared by them and holds just its last breaking; code that reads its
 * lines must first compare `brokenAt` and break again if it differs. `shared` hands one layout to
 * equal texts on a thread, so several users may ask the same layout for different widths.
 */
#include "Platform/declarative/TextLayout.hpp"

#include "Platform/declarative/InlineSymbols.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/ui/QtConversions.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QTextOption>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace platform::declarative::detail {

namespace {

constexpr double unbounded = 1e7;
constexpr double epsilon = 1e-6;

std::atomic<std::uint64_t> layoutCount{0};

bool isSpace(QChar c) {
    return c.isSpace(); // U+2028 included
}

StyledText trimmedEnd(const StyledText& s) {
    int end = int(s.text.size());
    while (end > 0 && isSpace(s.text[end - 1])) {
        --end;
    }
    return s.slice(0, end);
}

StyledText trimmedStart(const StyledText& s) {
    int start = 0;
    while (start < int(s.text.size()) && isSpace(s.text[start])) {
        ++start;
    }
    return s.slice(start, int(s.text.size()));
}

double alignmentFactor(TextAlignment a) {
    switch (a) {
    case TextAlignment::center:
        return 0.5;
    case TextAlignment::trailing:
        return 1;
    default:
        return 0;
    }
}

// Draws the inline symbols among the characters [from, to) of `text`, laid as `line`, moved by
// `offset`: each symbol fills its placeholder's advance, centred on half the cap height above
// the baseline, in its run's colour (else the pen's) and weight.
void drawInlineSymbols(QPainter& painter, const StyledText& text, int from, int to, const QTextLine& line,
                       QPointF offset) {
    for (const auto& range : text.ranges) {
        if (range.start < from || range.start >= to || !range.format.hasProperty(inlineSymbolProperty)) {
            continue;
        }
        const QFont font = range.format.font();
        const double side = symbolSide(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(),
                                       ImageScale::medium);
        const QVariant ownColour = range.format.property(inlineSymbolColorProperty);
        const QColor colour = ownColour.isValid() ? ownColour.value<QColor>() : painter.pen().color();
        // Rendered in device pixels and drawn in the painter's units: at a scale of 2 a side of 14
        // gives a 28 pixel image.
        const double scale = std::max(1.0, painter.transform().m11());
        auto image = symbols::render(range.format.property(inlineSymbolProperty).toString().toStdString(),
                                     int(std::lround(side * scale)), graphics::Color::sRGB(colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()), font.weight());
        if (!image) {
            continue;
        }
        // In right-to-left text the end of the range lies left of its start, so the smaller x is
        // the left edge.
        const double x = std::min(line.cursorToX(range.start), line.cursorToX(range.start + range.length));
        const double baseline = line.y() + line.ascent();
        const double centre = baseline - QFontMetricsF(font).capHeight() / 2;
        painter.drawImage(QRectF(offset.x() + x, offset.y() + centre - side / 2, side, side), ui::qt::wrap(*image));
    }
}

bool hasInlineSymbols(const StyledText& text) {
    return std::any_of(text.ranges.begin(), text.ranges.end(),
                       [](const auto& range) { return range.format.hasProperty(inlineSymbolProperty); });
}

} // namespace

// Splits the text at paragraph separators; each piece gets its QTextLayout later, on first use.
// `brokenAt` starts at -1, which no laid width equals, as those are at least 1. Serials start at 1
// and differ between layouts, whichever thread makes them.
TextLayout::TextLayout(StyledText text, const TextStyle& style)
    : style_(style), base_(makeFont(style.font, std::nullopt, false)) {
    static std::atomic<std::uint64_t> made{0};
    serial_ = made.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!text.text.contains(QChar(paragraphSeparator))) {
        paragraphs_.push_back({std::move(text), nullptr, -1});
        return;
    }
    int start = 0;
    const int n = int(text.text.size());
    // Runs one step past the end to close the last piece: two characters and a separator (n = 3)
    // give slices 0 to 2 and 3 to 3, so a trailing separator leaves an empty paragraph.
    for (int i = 0; i <= n; ++i) {
        if (i == n || text.text[i] == QChar(paragraphSeparator)) {
            paragraphs_.push_back({text.slice(start, i), nullptr, -1});
            start = i + 1;
        }
    }
}

TextLayout::~TextLayout() = default;

namespace {

// Copies raw bytes, so it suits plain values; a string or a Font takes its own overload below,
// which the compiler prefers to the template.
template <class T> void put(std::string& key, const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key.append(bytes, sizeof(T));
}

// The length goes first, so that neighbouring strings can't run together: "ab", "c" and "a", "bc"
// give different keys.
void put(std::string& key, const std::string& value) {
    put(key, value.size());
    key += value;
}

void put(std::string& key, const Font& font) {
    put(key, font.size);
    put(key, font.weight);
    put(key, font.family);
    put(key, font.design);
    put(key, char(font.italic) | char(font.monospacedDigits) << 1);
}

} // namespace

namespace {

// MARIVOLT_NO_RECENT_TEXT_LAYOUTS=1 keeps a shared layout only while a text shows it, as before
// (to measure).
bool keepsRecentLayouts() {
    static const bool on = !platform::foundation::environmentSwitch("MARIVOLT_NO_RECENT_TEXT_LAYOUTS");
    return on;
}

// The layouts made last stay alive a while after their texts went, so that a text coming back
// (a grid's card scrolled or searched out and in again) finds its lines shaped and broken. Only
// the main thread's application has them: they are let go with the application, as Qt's fonts
// are.
struct RecentLayouts {
    std::array<std::shared_ptr<TextLayout>, TextLayout::recentLayoutsKept> kept;
    std::size_t next = 0;
    bool releasesWithApplication = false;
};

RecentLayouts*& recentLayouts() {
    static RecentLayouts* recent = nullptr; // never destroyed at exit: its layouts hold Qt fonts
    return recent;
}

void forgetRecentLayouts() {
    if (auto*& recent = recentLayouts()) {
        delete recent;
        recent = nullptr;
    }
}

// Fills a ring whose oldest entry is overwritten first. It is called as a layout is made, not when
// one is found again, so a hit doesn't renew a layout's place. The thread check keeps writes to
// the ring on the application's thread, and without an application nothing is kept.
void keepRecent(const std::shared_ptr<TextLayout>& layout) {
    auto* app = QCoreApplication::instance();
    if (!keepsRecentLayouts() || !app || QThread::currentThread() != app->thread()) {
        return;
    }
    auto*& recent = recentLayouts();
    if (!recent) {
        recent = new RecentLayouts;
        qAddPostRoutine(forgetRecentLayouts); // run as the application goes
    }
    recent->kept[recent->next] = layout;
    recent->next = (recent->next + 1) % recent->kept.size();
}

} // namespace

std::size_t TextLayout::recentLayoutsHeld() {
    std::size_t held = 0;
    if (const auto* recent = recentLayouts()) {
        for (const auto& layout : recent->kept) {
            held += layout ? 1 : 0;
        }
    }
    return held;
}

// Looks up a layout by the bytes it depends on and makes one on a miss. Colours go in resolved, so
// the same text in an environment that resolves a colour differently gets another layout. Whatever
// else comes to affect `styledText` or the constructor has to join the key, or differing texts
// would share one layout.
std::shared_ptr<TextLayout> TextLayout::shared(const Text& text, const TextStyle& style,
                                               const EnvironmentValues& environment) {
    // What the layout depends on, as bytes: the style, then each run with its resolved colour.
    std::string key;
    key.reserve(96);
    put(key, style.font);
    put(key, style.lineLimit.value_or(-1));
    put(key, style.truncation);
    put(key, style.alignment);
    put(key, style.lineSpacing);
    for (const auto& run : text.runs) {
        // The bytes don't cover a run's `key`, so a text with one gets a layout of its own,
        // outside the map and the ring.
        if (run.key) {
            return std::make_shared<TextLayout>(styledText(text, style, &environment), style);
        }
        put(key, run.content);
        put(key, run.font.has_value());
        if (run.font) {
            put(key, *run.font);
        }
        put(key, run.weight.value_or(-1));
        put(key, run.color.has_value());
        if (run.color) {
            auto c = run.color->resolve(environment);
            put(key, c.red);
            put(key, c.green);
            put(key, c.blue);
            put(key, c.alpha);
        }
        put(key, char(run.italic) | char(run.underline) << 1 | char(run.strikethrough) << 2 |
                     char(run.monospacedDigits) << 3);
        put(key, run.tracking);
    }
    // Per thread, so no lock is needed and a layout found here was made on this thread. The weak
    // pointers let a layout go once no text or ring slot holds it.
    thread_local std::unordered_map<std::string, std::weak_ptr<TextLayout>> live;
    thread_local std::size_t pruneAt = 256;
    auto& slot = live[key];
    if (auto known = slot.lock()) {
        return known;
    }
    auto made = std::make_shared<TextLayout>(styledText(text, style, &environment), style);
    slot = made;
    keepRecent(made);
    if (live.size() >= pruneAt) {
        std::erase_if(live, [](const auto& entry) { return entry.second.expired(); });
        // With 300 entries left the next pruning waits for 600, so the scans stay rare however
        // many layouts are alive.
        pruneAt = std::max<std::size_t>(256, 2 * live.size());
    }
    return made;
}

std::uint64_t TextLayout::layoutsMade() {
    return layoutCount.load(std::memory_order_relaxed);
}

std::shared_ptr<QTextLayout> TextLayout::makeLayout(const StyledText& text, const QFont& base, bool wrap) {
    layoutCount.fetch_add(1, std::memory_order_relaxed);
    auto layout = std::make_shared<QTextLayout>(text.text, base);
    // Laid out at the left; each line is aligned in the width it is drawn in.
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setFormats(text.formats());
    layout->setCacheEnabled(true); // the shaped glyphs stay for every later width
    return layout;
}

// Made on first use, so a paragraph the line limit keeps out isn't shaped. `draw` and `oneLine`
// read the pointer directly, relying on `breakLines` having come through here.
QTextLayout& TextLayout::paragraphLayout(Paragraph& paragraph) {
    if (!paragraph.layout) {
        paragraph.layout = makeLayout(paragraph.text, base_, true);
    }
    return *paragraph.layout;
}

double TextLayout::baseHeight() {
    if (baseHeight_ < 0) {
        baseHeight_ = QFontMetricsF(base_).height();
    }
    return baseHeight_;
}

double TextLayout::ellipsisWidth(const QTextCharFormat& format) {
    QFont font = format.font();
    // A short list searched by font, because the search in `cutLine` asks for the same width again
    // and again.
    for (const auto& [known, width] : ellipsisWidths_) {
        if (known == font) {
            return width;
        }
    }
    double width = QFontMetricsF(font).horizontalAdvance(QChar(ellipsisCharacter));
    ellipsisWidths_.emplace_back(font, width);
    return width;
}

// Lays out paragraph after paragraph until the text or the line limit ends, and returns the lines
// with their size. It also leaves each visited paragraph's QTextLayout broken at `width` and notes
// that in `brokenAt`; `draw` and `oneLine` call it for that effect alone and drop the result.
TextLayout::Result TextLayout::breakLines(double width) {
    Result out;
    out.laidWidth = width;
    const int limit = style_.lineLimit ? std::max(1, *style_.lineLimit) : INT_MAX;
    // Whether anything but spaces and breaks follows `position` of paragraph `p`.
    auto visibleAfter = [&](std::size_t p, int position) {
        for (; p < paragraphs_.size(); ++p, position = 0) {
            const auto& text = paragraphs_[p].text.text;
            for (int i = position; i < int(text.size()); ++i) {
                if (!isSpace(text[i])) {
                    return true;
                }
            }
        }
        return false;
    };
    double y = 0;
    bool stop = false;
    for (std::size_t p = 0; p < paragraphs_.size() && !stop; ++p) {
        auto& paragraph = paragraphs_[p];
        const auto& text = paragraph.text.text;
        auto& layout = paragraphLayout(paragraph);
        paragraph.brokenAt = width;
        layout.beginLayout();
        bool any = false;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            any = true;
            line.setLineWidth(width);
            const bool lastAllowed = int(out.lines.size()) + 1 == limit;
            const int start = line.textStart();
            int end = start + line.textLength();
            // The end of this line of text: the next separator or the paragraph's end. A line that
            // stops short of it was wrapped.
            int hardEnd = int(text.indexOf(QChar(lineSeparator), start));
            hardEnd = hardEnd < 0 ? int(text.size()) : hardEnd;
            bool more = false;
            if (lastAllowed) {
                // With a limit of 1, "alpha beta" broken after "alpha " has end 6 and hardEnd 10:
                // it is laid again with no real width limit, so end becomes 10 and `cutLine` can
                // measure all ten characters.
                if (end < hardEnd) {
                    // The last line takes the rest of its line of text, to be cut.
                    line.setLineWidth(unbounded);
                    end = start + line.textLength();
                    more = true;
                } else {
                    more = visibleAfter(p, end);
                }
            }
            // Spacing goes between lines only: three lines of 20 with a spacing of 4 make 68.
            if (!out.lines.empty()) {
                y += style_.lineSpacing;
            }
            line.setPosition(QPointF(0, y));
            Line laid;
            laid.paragraph = int(p);
            laid.number = line.lineNumber();
            laid.start = start;
            int visibleEnd = end;
            while (visibleEnd > start && isSpace(text[visibleEnd - 1])) {
                --visibleEnd;
            }
            laid.length = visibleEnd - start;
            laid.y = y;
            laid.height = line.height() > 0 ? line.height() : baseHeight();
            laid.ascent = line.height() > 0 ? line.ascent() : QFontMetricsF(base_).ascent();
            // The absolute value covers right-to-left text, where x falls as the position grows.
            laid.width = std::abs(line.cursorToX(visibleEnd) - line.cursorToX(start)) -
                         paragraph.text.carriedBefore(visibleEnd);
            if (more || laid.width > width + epsilon) {
                int cutEnd = end > start && text[end - 1] == QChar(lineSeparator) ? end - 1 : end;
                // The truncation mode applies to a text shown as one line; a cut before more
                // lines is at the tail.
                bool only = out.lines.empty() && lastAllowed && !visibleAfter(p, cutEnd);
                cutLine(laid, line, paragraph.text, start, cutEnd, width,
                        only ? style_.truncation : TruncationMode::tail);
                out.truncated = true;
            }
            y += laid.height;
            out.size.width = std::max(out.size.width, laid.width);
            out.lines.push_back(std::move(laid));
            if (lastAllowed) {
                stop = true;
                break;
            }
        }
        // Reached after the break at the line limit too, since each beginLayout needs its
        // endLayout.
        layout.endLayout();
        if (!any) {
            // An empty paragraph still takes a line.
            if (!out.lines.empty()) {
                y += style_.lineSpacing;
            }
            Line empty;
            empty.paragraph = int(p);
            empty.y = y;
            empty.height = baseHeight();
            empty.ascent = QFontMetricsF(base_).ascent();
            y += empty.height;
            out.lines.push_back(std::move(empty));
            stop = int(out.lines.size()) == limit;
        }
    }
    out.size.height = y;
    return out;
}

// The longest cut of the line's characters [a, e) with an ellipsis that fits `width`, cut where
// the mode says, its width read from the positions of the laid line. Where more text follows,
// the whole line with its ellipsis may fit.
void TextLayout::cutLine(Line& line, QTextLine& laid, const StyledText& text, int a, int e, double width,
                         TruncationMode mode) {
    // `laid` must still be as `breakLines` left it, spanning all of [a, e), because the text
    // widths here come from its cursor positions, without shaping each candidate.
    const int n = e - a;
    // Glyph positions of the laid line, read as the search needs them.
    std::vector<double> xs(std::size_t(n) + 1, std::nan(""));
    auto x = [&](int i) {
        auto& slot = xs[std::size_t(i - a)];
        if (std::isnan(slot)) {
            slot = laid.cursorToX(i);
        }
        return slot;
    };
    auto prefix = [&](int keep) { // the first `keep` characters, without the spaces they end with
        int j = a + keep;
        while (j > a && isSpace(text.text[j - 1])) {
            --j;
        }
        return std::abs(x(j) - x(a)) - text.carriedBefore(j);
    };
    auto suffix = [&](int from) { // from `from` to the end, without the spaces it starts with
        while (from < e && isSpace(text.text[from])) {
            ++from;
        }
        return std::abs(x(e) - x(from));
    };
    // Clamped, since a keep of 0 in head mode asks for the format at e, one past the last
    // character.
    auto formatAt = [&](int i) { return text.formatAt(std::clamp(i, a, std::max(a, e - 1))); };
    // Has to trim and place the ellipsis as the building of `shown` does below, because this width
    // becomes the line's width, by which `draw` aligns it.
    auto widthOf = [&](int keep) {
        switch (mode) {
        case TruncationMode::head:
            return ellipsisWidth(formatAt(e - keep)) + suffix(e - keep);
        case TruncationMode::middle: {
            // The odd character goes to the front: a keep of 5 gives 3 and 2.
            int front = (keep + 1) / 2, back = keep / 2;
            return prefix(front) + ellipsisWidth(formatAt(a + std::max(0, front - 1))) + suffix(e - back);
        }
        default:
            return prefix(keep) + ellipsisWidth(formatAt(a + std::max(0, keep - 1)));
        }
    };
    int lo = 0, hi = n; // the largest keep that fits lies in [lo, hi]
    while (lo < hi) {
        // Rounded up so that `lo = mid` makes progress: with lo 4 and hi 5, mid is 5, where
        // rounding down would give 4 again and never end. A keep of 0 isn't tested, so in a very
        // narrow width the ellipsis alone may be wider than the width.
        int mid = (lo + hi + 1) / 2;
        if (widthOf(mid) <= width + epsilon) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    const StyledText part = text.slice(a, e);
    const int keep = lo;
    StyledText shown;
    switch (mode) {
    case TruncationMode::head:
        shown = part.ellipsisIn(part.formatAt(n - keep)) + trimmedStart(part.slice(n - keep, n));
        break;
    case TruncationMode::middle: {
        int front = (keep + 1) / 2, back = keep / 2;
        shown = trimmedEnd(part.slice(0, front)) + part.ellipsisIn(part.formatAt(std::max(0, front - 1))) +
                trimmedStart(part.slice(n - back, n));
        break;
    }
    default:
        shown = trimmedEnd(part.slice(0, keep)) + part.ellipsisIn(part.formatAt(std::max(0, keep - 1)));
        break;
    }
    line.width = widthOf(keep);
    line.cut = std::move(shown);
}

const TextLayout::Result& TextLayout::layout(std::optional<double> width) {
    return find(width);
}

// Returns a stored result that holds for the width, or breaks the lines and stores them over the
// oldest slot. The reference is good until later misses come round to that slot. The result's
// `laidWidth` may be larger than the width asked for.
TextLayout::Result& TextLayout::find(std::optional<double> width) {
    double w = width ? *width : unbounded;
    // NaN fails the comparison too and becomes 1.
    w = w >= 1 ? std::min(w, unbounded) : 1.0; // a line is at least a point wide
    for (auto& r : results_) {
        if (r && r->laidWidth == w) {
            return *r;
        }
    }
    for (auto& r : results_) {
        // Lines laid at 300 whose widest takes 180 serve widths from 180 to 300: each line still
        // fits, and a narrower width can't pull a word up.
        if (r && r->size.width <= w + epsilon && w <= r->laidWidth + epsilon) {
            return *r;
        }
    }
    auto& slot = results_[nextResult_];
    nextResult_ = (nextResult_ + 1) % results_.size();
    slot = breakLines(w);
    return *slot;
}

// Finds how far the text must shrink to be shown uncut, by laying it out wider instead of in a
// smaller font: half size in 100 is tested as full size in 200. If even the smallest scale leaves
// a cut, that scale is the answer.
double TextLayout::fitScale(std::optional<double> width, double minimumScale) {
    if (!width || minimumScale >= 1 || *width <= 0 || !find(width).truncated) {
        return 1;
    }
    double low = std::max(minimumScale, 0.01);
    if (find(*width / low).truncated) {
        return low;
    }
    double ideal = find(std::nullopt).size.width;
    if (style_.lineLimit == 1 && ideal > 0) {
        // One line: it fits exactly when laid out at its own width.
        double scale = std::clamp(*width / ideal, low, 1.0);
        if (!find(*width / scale).truncated) {
            return scale;
        }
    }
    // Several lines: the largest scale that fits, to a thousandth of the range.
    double high = 1;
    // `low` is known to fit and `high` to be cut, so `low` is what is returned. From 0.5 to 1 it
    // takes nine halvings.
    while (high - low > 1e-3) {
        double mid = (low + high) / 2;
        (find(*width / mid).truncated ? high : low) = mid;
    }
    return low;
}

void TextLayout::draw(QPainter& painter, double width) {
    auto& result = find(width);
    // The line numbers index the paragraph layouts, which may have been broken at another width
    // since. One mismatch redoes them all; `breakLines` doesn't touch the stored results, so
    // `result` stays valid.
    for (const auto& line : result.lines) {
        if (paragraphs_[std::size_t(line.paragraph)].brokenAt != result.laidWidth) {
            breakLines(result.laidWidth); // the same lines again, on the kept shaping
            break;
        }
    }
    const double factor = alignmentFactor(style_.alignment);
    for (auto& line : result.lines) {
        // Taken from the width asked for, not from `laidWidth`: a line of 120 centred in 200 moves
        // by 40.
        const double dx = factor * (width - line.width);
        if (line.cut) {
            // Made at the first draw and kept with the line. It is laid at y 0, so the line's own
            // y is added when drawing.
            if (!line.cutLayout) {
                line.cutLayout = makeLayout(*line.cut, base_, false);
                line.cutLayout->beginLayout();
                QTextLine laid = line.cutLayout->createLine();
                if (laid.isValid()) {
                    laid.setLineWidth(unbounded);
                    laid.setPosition(QPointF(0, 0));
                }
                line.cutLayout->endLayout();
            }
            line.cutLayout->draw(&painter, QPointF(dx, line.y));
            if (hasInlineSymbols(*line.cut) && line.cutLayout->lineCount() > 0) {
                drawInlineSymbols(painter, *line.cut, 0, int(line.cut->text.size()), line.cutLayout->lineAt(0),
                                  QPointF(dx, line.y));
            }
        } else if (line.number >= 0) {
            auto& paragraph = paragraphs_[std::size_t(line.paragraph)];
            QTextLine laid = paragraph.layout->lineAt(line.number);
            // The y is already in the line, set by `breakLines`; adding `line.y` would count it
            // twice.
            laid.draw(&painter, QPointF(dx, 0));
            if (hasInlineSymbols(paragraph.text)) {
                drawInlineSymbols(painter, paragraph.text, line.start, line.start + line.length, laid, QPointF(dx, 0));
            }
        }
    }
}

// Answers just for a text that is one uncut laid line, with a span for each UTF-16 unit, shifted
// as `draw` shifts the line. In right-to-left text the later position is further left, hence the
// min and max.
std::optional<TextLayout::OneLine> TextLayout::oneLine(double width) {
    auto& result = find(width);
    if (paragraphs_.size() != 1 || result.lines.size() != 1 || result.lines[0].cut ||
        result.lines[0].number < 0) {
        return std::nullopt;
    }
    for (const auto& line : result.lines) {
        if (paragraphs_[std::size_t(line.paragraph)].brokenAt != result.laidWidth) {
            breakLines(result.laidWidth);
            break;
        }
    }
    const auto& line = result.lines[0];
    auto& paragraph = paragraphs_[0];
    QTextLine laid = paragraph.layout->lineAt(line.number);
    const double dx = alignmentFactor(style_.alignment) * (width - line.width);
    OneLine out;
    out.text = paragraph.text.text.mid(line.start, line.length);
    out.top = line.y;
    out.height = line.height;
    for (int i = line.start; i < line.start + line.length; ++i) {
        double a = laid.cursorToX(i), b = laid.cursorToX(i + 1);
        out.spans.emplace_back(dx + std::min(a, b), dx + std::max(a, b));
    }
    return out;
}

std::vector<std::string> TextLayout::lineTexts(std::optional<double> width) {
    std::vector<std::string> out;
    // Works from the stored start and length alone, so the paragraph layouts needn't be broken
    // again for this width.
    for (const auto& line : layout(width).lines) {
        if (line.cut) {
            out.push_back(line.cut->text.toStdString());
        } else {
            const auto& text = paragraphs_[std::size_t(line.paragraph)].text.text;
            out.push_back(text.mid(line.start, line.length).toStdString());
        }
    }
    return out;
}

} // namespace platform::declarative::detail
