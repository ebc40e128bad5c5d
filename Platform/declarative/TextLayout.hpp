#pragma once

// One text laid out for every width it is asked about. Each paragraph is shaped once (one
// QTextLayout, kept); a new width only breaks its lines again, and a cut line with its ellipsis
// is found from the glyph positions of that one layout. Results are kept for the last few
// widths, and a result serves every width between its own width and the width it was laid out
// for (greedy line breaking gives the same lines there), so the widths a stack proposes and the
// frame the text is drawn in come from one layout.

#include "Platform/declarative/StyledText.hpp"

#include <QPainter>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::declarative::detail {

class TextLayout {
public:
    TextLayout(StyledText text, const TextStyle& style);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    struct Line {
        int paragraph = 0;
        int number = -1; // the line of the paragraph's layout; -1 for an empty text
        int start = 0;   // in the paragraph's text
        int length = 0;  // without the break and the spaces it ends with
        double y = 0;
        double height = 0;
        double ascent = 0; // the baseline below the line's top
        double width = 0;
        std::optional<StyledText> cut;          // what the line shows instead, ending or cut with "…"
        std::shared_ptr<QTextLayout> cutLayout; // made when the cut line is first drawn
    };
    struct Result {
        double laidWidth = 0; // the line width the lines were broken at
        std::vector<Line> lines;
        Size size; // the widest line, the lines' heights and spacing
        bool truncated = false;
    };

    /// The lines for a width (none: unbounded).
    const Result& layout(std::optional<double> width);
    /// Draws the lines for `width` at the origin, each aligned in that width.
    void draw(QPainter& painter, double width);
    /// The scale, from `minimumScale` to 1, the text is drawn at in `width`: 1 when its lines
    /// are not cut there, else the largest scale at which the lines laid out in width / scale
    /// are not cut, and `minimumScale` when even there they are (they are cut then).
    double fitScale(std::optional<double> width, double minimumScale);
    /// A text drawn as one whole line in `width`: its characters and where each is drawn (from
    /// its leading to its trailing edge, alignment included), and the line's top and height.
    struct OneLine {
        QString text;
        std::vector<std::pair<double, double>> spans;
        double top = 0;
        double height = 0;
    };
    /// The text as one line in `width`; none when it takes more lines or is cut.
    std::optional<OneLine> oneLine(double width);
    /// The text of each line for a width, the ellipsis included.
    std::vector<std::string> lineTexts(std::optional<double> width);

    /// The layout of `text` in `style`, shared by the texts alive now that show the same
    /// verbatim runs in the same style and colours (a grid's repeated captions are shaped once).
    /// Texts that look their strings up are laid out on their own.
    static std::shared_ptr<TextLayout> shared(const Text& text, const TextStyle& style,
                                              const EnvironmentValues& environment);

    /// A number no other layout made in this process has: what this one draws is its own (its
    /// text and style never change), so a picture drawn of it can stand for it.
    std::uint64_t serial() const { return serial_; }

    /// QTextLayouts made by every text so far (each shapes its characters once).
    static std::uint64_t layoutsMade();
    /// How many of the shared layouts made last are kept alive after their texts went (on the
    /// main thread, while its application lives), and how many are held now.
    static constexpr std::size_t recentLayoutsKept = 2048;
    static std::size_t recentLayoutsHeld();

private:
    struct Paragraph {
        StyledText text;
        std::shared_ptr<QTextLayout> layout; // made on first use
        double brokenAt = -1;                // the width its lines are broken at now
    };
    Result& find(std::optional<double> width);
    Result breakLines(double width);
    QTextLayout& paragraphLayout(Paragraph& paragraph);
    void cutLine(Line& line, QTextLine& laid, const StyledText& text, int a, int e, double width,
                 TruncationMode mode);
    double ellipsisWidth(const QTextCharFormat& format);
    double baseHeight();
    static std::shared_ptr<QTextLayout> makeLayout(const StyledText& text, const QFont& base, bool wrap);

    std::vector<Paragraph> paragraphs_;
    TextStyle style_;
    QFont base_;
    double baseHeight_ = -1; // of an empty line, read when one is laid out
    std::vector<std::pair<QFont, double>> ellipsisWidths_;
    std::array<std::optional<Result>, 6> results_;
    std::size_t nextResult_ = 0;
    std::uint64_t serial_ = 0;
};

} // namespace platform::declarative::detail
