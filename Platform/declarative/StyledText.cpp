#include "Platform/declarative/StyledText.hpp"

#include "Platform/declarative/QtFont.hpp"
#include "Platform/declarative/InlineSymbols.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/ui/QtConversions.hpp"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace platform::declarative::detail {

namespace {

QString familyFor(const Font& f) {
    if (!f.family.empty()) {
        return QString::fromStdString(f.family);
    }
    return systemFontFamily(f.design);
}

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Monospaced digits without the font's tabular figures (this Qt has no switch for OpenType
// features): each digit is centred in a cell of the widest digit's advance in its font, the
// difference added as letter spacing, half after the digit and half after the character before
// it (all after the digit when it starts the run: nothing before it can carry the half). Each
// digit, and each character carrying a half, is a range of its own, so no kerning pair crosses a
// digit (tabular figures do not kern). Other characters keep their advance.
void appendWithMonospacedDigits(StyledText& out, const QString& part, const QTextCharFormat& format,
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
        out.append(part.mid(start, end - start), spaced(extra[i]), format, spaced(extra[i] - carried[i]),
                   carried[i]);
        start = end;
    }
}

// The run's characters with every hard line break made U+2028. `pendingReturn` carries a "\r"
// that ended the previous run, so a "\r\n" split across two runs is still one break.
QString withUniformBreaks(const QString& part, bool& pendingReturn) {
    QString out;
    out.reserve(part.size());
    for (QChar c : part) {
        if (c == QLatin1Char('\n')) {
            if (!pendingReturn) {
                out += QChar(lineSeparator);
            }
            pendingReturn = false;
            continue;
        }
        pendingReturn = c == QLatin1Char('\r');
        out += pendingReturn ? QChar(lineSeparator) : c;
    }
    return out;
}

} // namespace

namespace {

// The fonts and character formats made so far, by what makes them (a screen uses a handful):
// building a QFont and setting all its properties on a format costs more than the lookup.
struct FontRequest {
    Font font;
    std::optional<int> weight;
    bool italic = false;
    bool operator==(const FontRequest&) const = default;
};

template <class T, class Make>
const T& remembered(std::vector<std::pair<FontRequest, T>>& known, const FontRequest& request, Make make) {
    for (const auto& [r, value] : known) {
        if (r == request) {
            return value;
        }
    }
    if (known.size() >= 64) {
        known.clear();
    }
    known.emplace_back(request, make());
    return known.back().second;
}

} // namespace

QFont makeFont(const Font& f, std::optional<int> weight, bool italic) {
    thread_local std::vector<std::pair<FontRequest, QFont>> fonts;
    return remembered(fonts, {f, weight, italic}, [&] {
        QFont font(familyFor(f));
        font.setPixelSize(std::max(1, int(std::lround(f.size))));
        font.setWeight(QFont::Weight(std::clamp(weight.value_or(f.weight), 100, 900)));
        font.setItalic(f.italic || italic);
        font.setKerning(true);
        font.setHintingPreference(QFont::PreferNoHinting);
        return font;
    });
}

namespace {

QTextCharFormat fontFormat(const Font& f, std::optional<int> weight, bool italic) {
    thread_local std::vector<std::pair<FontRequest, QTextCharFormat>> formats;
    return remembered(formats, {f, weight, italic}, [&] {
        QTextCharFormat format;
        format.setFont(makeFont(f, weight, italic), QTextCharFormat::FontPropertiesAll);
        return format;
    });
}

} // namespace

void StyledText::append(const QString& part, const QTextCharFormat& format, const QTextCharFormat& plain,
                        const QTextCharFormat& own, double carried) {
    if (part.isEmpty()) {
        return;
    }
    ranges.push_back({int(text.size()), int(part.size()), format, plain, own, carried});
    text += part;
}

QTextCharFormat StyledText::formatAt(int i) const {
    for (const auto& r : ranges) {
        if (i >= r.start && i < r.start + r.length) {
            return r.plain;
        }
    }
    return ranges.empty() ? QTextCharFormat() : ranges.back().plain;
}

double StyledText::carriedBefore(int i) const {
    if (i <= 0 || i >= int(text.size())) {
        return 0;
    }
    for (const auto& r : ranges) {
        if (r.start + r.length == i) {
            return r.carried;
        }
    }
    return 0;
}

StyledText StyledText::slice(int from, int to) const {
    StyledText out;
    for (const auto& r : ranges) {
        int a = std::max(from, r.start), b = std::min(to, r.start + r.length);
        if (a < b) {
            // Cut off from what follows it, a range drops the spacing it carried for that.
            bool cut = b == r.start + r.length && b == to && to < int(text.size());
            out.append(text.mid(a, b - a), cut ? r.own : r.format, r.plain, r.own, cut ? 0 : r.carried);
        }
    }
    return out;
}

StyledText StyledText::operator+(const StyledText& other) const {
    StyledText out = *this;
    for (const auto& r : other.ranges) {
        out.append(other.text.mid(r.start, r.length), r.format, r.plain, r.own, r.carried);
    }
    return out;
}

StyledText StyledText::ellipsisIn(const QTextCharFormat& format) const {
    StyledText out;
    out.append(QString(QChar(ellipsisCharacter)), format);
    return out;
}

QList<QTextLayout::FormatRange> StyledText::formats() const {
    QList<QTextLayout::FormatRange> out;
    out.reserve(qsizetype(ranges.size()));
    for (const auto& r : ranges) {
        out.append(QTextLayout::FormatRange{r.start, r.length, r.format});
    }
    return out;
}

namespace {

// Where `part` holds code points of the symbol font at `i`: the symbol's name and its length in
// UTF-16 units (a surrogate pair).
std::optional<std::string> inlineSymbolAt(const QString& part, int i) {
    if (i + 1 >= int(part.size()) || !part[i].isHighSurrogate() || !part[i + 1].isLowSurrogate()) {
        return std::nullopt;
    }
    return symbols::inlineSymbolName(QChar::surrogateToUcs4(part[i], part[i + 1]));
}

// A symbol's placeholder: its code point drawn transparent, spaced to the symbol's side (and the
// run's tracking), with the symbol's name and the run's colour for the layout to draw it.
void appendInlineSymbol(StyledText& out, const QString& codePoint, const std::string& name,
                        QTextCharFormat format, const Font& font, double tracking) {
    const double side = symbolSide(font.size, ImageScale::medium);
    QFont plain = format.font();
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const double advance = QFontMetricsF(plain).horizontalAdvance(codePoint);
    format.setProperty(inlineSymbolProperty, QString::fromStdString(name));
    if (format.hasProperty(QTextFormat::ForegroundBrush)) {
        format.setProperty(inlineSymbolColorProperty, format.foreground().color());
    }
    format.setForeground(Qt::transparent);
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    format.setFontLetterSpacing(side - advance + tracking);
    out.append(codePoint, format);
}

} // namespace

StyledText styledText(const Text& text, const TextStyle& style, const EnvironmentValues* environment) {
    StyledText out;
    bool pendingReturn = false;
    for (const auto& run : text.runs) {
        QString part = withUniformBreaks(
            QString::fromStdString(run.key ? run.key->resolve(style.language) : run.content), pendingReturn);
        const Font& f = run.font ? *run.font : style.font;
        QTextCharFormat format = fontFormat(f, run.weight, run.italic);
        if (run.tracking != 0) {
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(run.tracking);
        }
        if (run.underline) {
            format.setFontUnderline(true);
        }
        if (run.strikethrough) {
            format.setFontStrikeOut(true);
        }
        if (run.color && environment) {
            format.setForeground(ui::qt::toQColor(run.color->resolve(*environment)));
        }
        auto appendPlain = [&](const QString& piece) {
            if (run.monospacedDigits || f.monospacedDigits) {
                appendWithMonospacedDigits(out, piece, format, run.tracking);
            } else {
                out.append(piece, format);
            }
        };
        // The symbols inside the run are ranges of their own.
        int start = 0;
        for (int i = 0; i < int(part.size()); ++i) {
            if (auto name = inlineSymbolAt(part, i)) {
                appendPlain(part.mid(start, i - start));
                appendInlineSymbol(out, part.mid(i, 2), *name, format, f, run.tracking);
                start = i + 2;
                ++i;
            }
        }
        appendPlain(start == 0 ? part : part.mid(start));
    }
    return out;
}

} // namespace platform::declarative::detail
