#pragma once

// Text: runs of styled text (each with its own font, weight, colour, tracking) laid out with
// Qt's text layout in the system font, broken at its line breaks ("\n", "\r\n", U+2028) and
// paragraph breaks (U+2029), wrapped at word boundaries, limited to a number of lines and cut
// with an ellipsis at the tail, the head or the middle.

#include "Platform/declarative/Localization.hpp"
#include "Platform/declarative/Modifiers.hpp"

namespace platform::declarative {

enum class TruncationMode { head, middle, tail };
enum class TextAlignment { leading, center, trailing };

struct LineLimitKey {
    using Value = std::optional<int>;
    static std::optional<int> defaultValue() { return std::nullopt; }
};
struct TruncationModeKey {
    using Value = TruncationMode;
    static TruncationMode defaultValue() { return TruncationMode::tail; }
};
struct MultilineTextAlignmentKey {
    using Value = TextAlignment;
    static TextAlignment defaultValue() { return TextAlignment::leading; }
};
struct LineSpacingKey {
    using Value = double;
    static double defaultValue() { return 0; }
};
/// The smallest share of its size a text may shrink to before its lines are cut (1: none).
struct MinimumScaleFactorKey {
    using Value = double;
    static double defaultValue() { return 1; }
};

/// One run of a text: verbatim or looked up, with what it sets over the text's environment.
struct TextRun {
    std::string content;
    std::optional<LocalizedStringKey> key; // when set, the content is looked up
    std::optional<Font> font;
    std::optional<int> weight;
    std::optional<Color> color;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    double tracking = 0;           // extra points after each character
    bool monospacedDigits = false; // as well as the font's own setting
    bool operator==(const TextRun&) const = default;
};

class TextNode;
namespace detail {
class TextLayout;
}

/// A text view. `Text("...")` shows its string as it is; `Text(LocalizedStringKey{...})` looks
/// it up through the installed localisation (with arguments put in afterwards). Texts join
/// with `+`, each part keeping its style.
struct Text : View<Text> {
    std::vector<TextRun> runs;

    Text() = default;
    Text(std::string s) {
        TextRun run;
        run.content = std::move(s);
        runs.push_back(std::move(run));
    }
    Text(const char* s) : Text(std::string(s)) {}
    Text(std::string s, Font f) {
        TextRun run;
        run.content = std::move(s);
        run.font = f;
        runs.push_back(std::move(run));
    }
    Text(LocalizedStringKey key) {
        TextRun run;
        run.key = std::move(key);
        runs.push_back(std::move(run));
    }
    static Text verbatim(std::string s) { return Text(std::move(s)); }

    // Styles for every run of this text (they replace what the runs had).
    Text font(Font f) const {
        return each([&](TextRun& r) { r.font = f; });
    }
    Text fontWeight(int w) const {
        return each([&](TextRun& r) { r.weight = w; });
    }
    Text bold() const { return fontWeight(FontWeight::bold); }
    Text italic() const {
        return each([](TextRun& r) { r.italic = true; });
    }
    Text underline(bool on = true) const {
        return each([&](TextRun& r) { r.underline = on; });
    }
    Text strikethrough(bool on = true) const {
        return each([&](TextRun& r) { r.strikethrough = on; });
    }
    Text foregroundColor(Color c) const {
        return each([&](TextRun& r) { r.color = c; });
    }
    Text foregroundStyle(Color c) const { return foregroundColor(std::move(c)); }
    Text tracking(double points) const {
        return each([&](TextRun& r) { r.tracking = points; });
    }
    Text kerning(double points) const { return tracking(points); }
    Text monospacedDigit() const {
        return each([](TextRun& r) { r.monospacedDigits = true; });
    }

    friend Text operator+(Text a, const Text& b) {
        a.runs.insert(a.runs.end(), b.runs.begin(), b.runs.end());
        return a;
    }

    /// The shown string in `language` (empty: the process's), runs joined.
    std::string string(std::string_view language = {}) const;

    using NodeType = TextNode;
    bool operator==(const Text&) const = default;

private:
    template <class F> Text each(F f) const {
        Text t = *this;
        for (auto& r : t.runs) {
            f(r);
        }
        return t;
    }
};

/// The font in force with monospaced digits, for every text inside `view`.
AnyView monospacedDigit(AnyView view);
/// Lets every text inside `view` shrink, down to `factor` (0 ... 1) of its size, to fit the width
/// it is offered before its lines are cut.
AnyView minimumScaleFactor(AnyView view, double factor);

/// What lays a text out: the environment's font, colour and layout values.
struct TextStyle {
    Font font;
    std::optional<int> lineLimit;
    TruncationMode truncation = TruncationMode::tail;
    TextAlignment alignment = TextAlignment::leading;
    double lineSpacing = 0;
    double minimumScaleFactor = 1;
    std::string language;
    static TextStyle from(const EnvironmentValues& environment);
};

/// The laid-out size of a text for a width (none: unbounded), as the text view measures it.
Size measureText(const Text& text, const TextStyle& style, std::optional<double> width);
/// The scale a text is drawn at in a width: below 1 when it shrinks to fit (the style's
/// `minimumScaleFactor` at the least).
double textScale(const Text& text, const TextStyle& style, std::optional<double> width);
/// The lines shown for a width, for tests and accessibility (the ellipsis included).
std::vector<std::string> textLines(const Text& text, const TextStyle& style, std::optional<double> width);

/// The QTextLayouts every text has made so far: each shapes a paragraph or a cut line once, and
/// the widths a text is measured and drawn at reuse them.
std::uint64_t textLayoutsMade();

class TextNode final : public DrawnNode<Text> {
public:
    using DrawnNode::DrawnNode;
    ~TextNode() override;
    std::optional<double> textBaseline(bool last, ProposedSize proposal, Size size) override;

protected:
    std::shared_ptr<ui::View> makeView() override;
    void refresh() override;
    Size computeSize(ProposedSize p) override;
    // What the lines are made from is noted with the measuring's reads (`refresh`): the
    // foreground colour alone draws the text again in place.
    bool drawingMaySize() const override { return false; }

private:
    const std::shared_ptr<detail::TextLayout>& textLayout();
    /// Starts the cross-fade of an opacity content transition when the text is `replaced`
    /// under an animation; ends a running one otherwise.
    void crossFade(ui::View& view, bool replaced);

    graphics::Color targetColor_; // the colour the text is showing or animating to
    std::shared_ptr<detail::TextLayout> layout_;
    std::shared_ptr<bool> liveness_ = std::make_shared<bool>(true); // owns the cross-fade
};

template <class S> AnyView View<S>::lineLimit(std::optional<int> lines) const {
    return environment<LineLimitKey>(lines);
}
template <class S> AnyView View<S>::truncationMode(TruncationMode mode) const {
    return environment<TruncationModeKey>(mode);
}
template <class S> AnyView View<S>::multilineTextAlignment(TextAlignment alignment) const {
    return environment<MultilineTextAlignmentKey>(alignment);
}
template <class S> AnyView View<S>::lineSpacing(double spacing) const {
    return environment<LineSpacingKey>(spacing);
}

} // namespace platform::declarative
