#pragma once

// A text's runs as one string with a character format per run, as Qt's text layout takes it.
// Every hard line break ("\n", "\r\n", "\r", U+2028) becomes U+2028, which the layout breaks a
// line at; U+2029 stays and ends a paragraph.

#include "Platform/declarative/Text.hpp"

#include <QFont>
#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include <optional>
#include <vector>

namespace platform::declarative::detail {

inline constexpr char16_t lineSeparator = 0x2028;
inline constexpr char16_t paragraphSeparator = 0x2029;
inline constexpr char16_t ellipsisCharacter = 0x2026;

/// The format of a symbol drawn inline (a private-use code point of the symbol font) carries the
/// symbol's name and, when its run has one, the run's colour: the code point itself stays in the
/// text, drawn transparent with the symbol's advance, and the layout draws the symbol over it.
inline constexpr int inlineSymbolProperty = QTextFormat::UserProperty + 1;
inline constexpr int inlineSymbolColorProperty = QTextFormat::UserProperty + 2;

/// The Qt font of a font of this layer with a run's weight and italic over it.
QFont makeFont(const Font& font, std::optional<int> weight, bool italic);

struct StyledText {
    QString text;
    struct Range {
        int start = 0;
        int length = 0;
        QTextCharFormat format;
        QTextCharFormat plain; // the run's format without the spacing of monospaced digits
        QTextCharFormat own;   // without the spacing it carries for a digit after it
        double carried = 0;    // that spacing, in points
    };
    std::vector<Range> ranges;

    void append(const QString& part, const QTextCharFormat& format) {
        append(part, format, format, format, 0);
    }
    void append(const QString& part, const QTextCharFormat& format, const QTextCharFormat& plain,
                const QTextCharFormat& own, double carried);

    /// The run's own format at `i` (what an ellipsis cut there takes).
    QTextCharFormat formatAt(int i) const;
    /// The spacing dropped when the text is cut right after `i` characters (a range ending there
    /// carried it for the digit that followed).
    double carriedBefore(int i) const;
    StyledText slice(int from, int to) const;
    StyledText operator+(const StyledText& other) const;
    StyledText ellipsisIn(const QTextCharFormat& format) const;
    QList<QTextLayout::FormatRange> formats() const;
};

/// The runs of `text` in the style given; run colours are resolved in `environment` when given.
StyledText styledText(const Text& text, const TextStyle& style, const EnvironmentValues* environment);

} // namespace platform::declarative::detail
