/*
 * Measures and draws a string through Qt's font metrics and painter. Both paths build their font
 * with the same conversion, so a measured size matches what is drawn. The setters store a value
 * and ask for a redraw; they do not resize the label, so its owner lays it out again when the text
 * or font changes.
 */
#include "Platform/ui/Label.hpp"

#include "Platform/ui/QtConversions.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace platform::ui {

namespace {

QFont toQFont(const Font& f) {
    QFont font;
    if (!f.family.empty()) {
        font.setFamily(QString::fromStdString(f.family));
    }
    // Qt takes only point sizes above zero, so others fall back to 13, the default size of Font.
    font.setPointSizeF(f.pointSize > 0 ? f.pointSize : 13);
    switch (f.weight) {
    case Font::Weight::regular:
        font.setWeight(QFont::Normal);
        break;
    case Font::Weight::medium:
        font.setWeight(QFont::Medium);
        break;
    case Font::Weight::semibold:
        font.setWeight(QFont::DemiBold);
        break;
    case Font::Weight::bold:
        font.setWeight(QFont::Bold);
        break;
    }
    font.setItalic(f.italic);
    return font;
}

Qt::Alignment toQt(TextAlignment a) {
    switch (a) {
    case TextAlignment::left:
        return Qt::AlignLeft;
    case TextAlignment::center:
        return Qt::AlignHCenter;
    case TextAlignment::right:
        return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

} // namespace

Label::Label(std::string text) : text_(std::move(text)) {
    // The frame is measured once, with the default font and a single line, as no setter has run
    // yet.
    setFrameSize(intrinsicContentSize());
}

void Label::setStringValue(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
}
void Label::setFont(Font font) {
    font_ = std::move(font);
    setNeedsDisplay();
}
void Label::setTextColor(graphics::Color color) {
    color_ = color;
    setNeedsDisplay();
}
void Label::setAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}
void Label::setMaximumNumberOfLines(int lines) {
    // A negative count becomes 0, which wraps the text.
    maxLines_ = std::max(lines, 0);
    setNeedsDisplay();
}

graphics::Size Label::measure(const std::string& text, const Font& font, double width) {
    QFontMetricsF metrics(toQFont(font));
    auto qtext = QString::fromStdString(text);
    if (width > 0) {
        // The height of a million leaves the wrapped text room to grow, so only the width limits
        // it.
        auto r = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, qtext);
        return {std::ceil(r.width()), std::ceil(r.height())};
    }
    // Rounded up so that a frame of this size does not cut the text: an advance of 41.2 gives 42.
    return {std::ceil(metrics.horizontalAdvance(qtext)), std::ceil(metrics.height())};
}

graphics::Size Label::intrinsicContentSize() const {
    // A single line ignores the preferred width: passing 0 selects the unwrapped measure.
    return measure(text_, font_, maxLines_ == 1 ? 0 : preferredMaxLayoutWidth);
}

void Label::draw(GraphicsContext& context) {
    auto& p = context.painter();
    auto font = toQFont(font_);
    p.setFont(font);
    p.setPen(qt::toQColor(color_));
    auto b = bounds();
    QRectF rect(0, 0, b.width(), b.height());
    auto qtext = QString::fromStdString(text_);
    if (maxLines_ == 1) {
        QFontMetricsF metrics(font);
        // Cut with the metrics of the font that is set on the painter, so the ellipsis falls where
        // the drawn text reaches the edge.
        qtext = metrics.elidedText(qtext, Qt::ElideRight, rect.width());
        p.drawText(rect, int(toQt(alignment_) | Qt::AlignVCenter | Qt::TextSingleLine), qtext);
    } else {
        p.drawText(rect, int(toQt(alignment_) | Qt::AlignVCenter | Qt::TextWordWrap), qtext);
    }
}

} // namespace platform::ui
