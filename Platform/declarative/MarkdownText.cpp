#include "Platform/declarative/MarkdownText.hpp"

#include "Platform/ui/GraphicsContext.hpp"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace platform::declarative {

namespace {

// A width offered without a number: the document's own ideal width, kept within reason.
constexpr double kUnboundedWidth = 600;

} // namespace

MarkdownTextView::MarkdownTextView() : document_(std::make_unique<QTextDocument>()) {
    document_->setDocumentMargin(0);
}

MarkdownTextView::~MarkdownTextView() = default;

void MarkdownTextView::setMarkdown(const std::string& markdown) {
    if (markdown == markdown_ && laidOutWidth_ >= 0)
        return;
    markdown_ = markdown;
    // GitHub's dialect (tables, strike-through, task lists) without raw HTML: nothing in the
    // document reaches a resource loader.
    const auto features = QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) |
                          QTextDocument::MarkdownFeatures(QTextDocument::MarkdownNoHTML);
    document_->setMarkdown(QString::fromStdString(markdown_), features);
    laidOutWidth_ = -1;
    setNeedsDisplay();
}

double MarkdownTextView::heightForWidth(double width) {
    if (width != laidOutWidth_) {
        document_->setTextWidth(width);
        laidOutWidth_ = width;
    }
    return document_->size().height();
}

void MarkdownTextView::draw(ui::GraphicsContext& context) {
    heightForWidth(bounds().size.width);
    auto& painter = context.painter();
    painter.save();
    // Only the part in the painter's clip is drawn (a scrolled frame paints one screen).
    QRectF clip(0, 0, bounds().size.width, bounds().size.height);
    if (painter.hasClipping())
        clip = clip.intersected(painter.clipBoundingRect());
    QAbstractTextDocumentLayout::PaintContext paint;
    paint.clip = clip;
    painter.setClipRect(clip, Qt::IntersectClip);
    document_->documentLayout()->draw(&painter, paint);
    painter.restore();
}

std::shared_ptr<MarkdownTextView> MarkdownText::makeView(Context&) const {
    auto view = std::make_shared<MarkdownTextView>();
    view->setMarkdown(markdown);
    return view;
}

void MarkdownText::updateView(MarkdownTextView& view, Context&) const {
    view.setMarkdown(markdown);
}

std::optional<Size> MarkdownText::sizeThatFits(ProposedSize proposal, MarkdownTextView& view,
                                               Context&) const {
    const double width = proposal.width && std::isfinite(*proposal.width) ? *proposal.width : kUnboundedWidth;
    return Size{width, view.heightForWidth(width)};
}

} // namespace platform::declarative
