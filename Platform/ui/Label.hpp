#pragma once

#include "Platform/graphics/Color.hpp"
#include "Platform/ui/View.hpp"

#include <string>

namespace platform::ui {

/// Font description for text drawing: a size in points, a weight, and whether it is italic.
struct Font {
    enum class Weight { regular, medium, semibold, bold };
    double pointSize = 13;
    Weight weight = Weight::regular;
    bool italic = false;
    std::string family; // empty: the system's user-interface font
    bool operator==(const Font&) const = default;

    static Font system(double size, Weight weight = Weight::regular) { return {size, weight, false, {}}; }
};

enum class TextAlignment { left, center, right };

/// Static text: one line or wrapped lines in the label's width, vertically centred.
class Label : public View {
public:
    explicit Label(std::string text = {});

    const std::string& stringValue() const { return text_; }
    void setStringValue(std::string text);
    const Font& font() const { return font_; }
    void setFont(Font font);
    graphics::Color textColor() const { return color_; }
    void setTextColor(graphics::Color color);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment);
    /// 1 for a single line (cut with an ellipsis), 0 for as many lines as the text needs.
    int maximumNumberOfLines() const { return maxLines_; }
    void setMaximumNumberOfLines(int lines);
    /// Wrapped lines break at this width in intrinsicContentSize(); 0: never.
    double preferredMaxLayoutWidth = 0;

    graphics::Size intrinsicContentSize() const override;
    void draw(GraphicsContext& context) override;

    /// The size `text` takes in `font`, wrapped at `width` when it is above zero.
    static graphics::Size measure(const std::string& text, const Font& font, double width = 0);

private:
    std::string text_;
    Font font_;
    graphics::Color color_ = graphics::Color::black();
    TextAlignment alignment_ = TextAlignment::left;
    int maxLines_ = 1;
};

} // namespace platform::ui
