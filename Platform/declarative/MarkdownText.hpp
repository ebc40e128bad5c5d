#pragma once

// One Markdown document drawn with the default look: Qt's Markdown reader (CommonMark with
// GitHub's tables), laid out at the width offered, as tall as the text needs. There is no base
// address and no image is fetched: relative links stay text and images are not drawn. Drawn:
// headings, paragraphs, emphasis, strong text, inline code and code blocks, block quotes,
// ordered and unordered lists (nested), tables, horizontal rules and links (as styled text; they
// open nothing).

#include "Platform/declarative/Declarative.hpp"

#include <memory>
#include <string>

class QTextDocument;

namespace platform::declarative {

/// The drawing view: the laid-out document.
class MarkdownTextView : public ui::View {
public:
    MarkdownTextView();
    ~MarkdownTextView() override;

    void setMarkdown(const std::string& markdown);
    const std::string& markdown() const { return markdown_; }
    /// The document's height at that width (the document is laid out at it).
    double heightForWidth(double width);
    void draw(ui::GraphicsContext& context) override;

private:
    std::string markdown_;
    std::unique_ptr<QTextDocument> document_;
    double laidOutWidth_ = -1;
};

struct MarkdownText : ViewRepresentable<MarkdownText> {
    std::string markdown;

    explicit MarkdownText(std::string markdown) : markdown(std::move(markdown)) {}

    using Context = RepresentableContext<std::monostate>;
    std::shared_ptr<MarkdownTextView> makeView(Context& context) const;
    void updateView(MarkdownTextView& view, Context& context) const;
    std::optional<Size> sizeThatFits(ProposedSize proposal, MarkdownTextView& view, Context& context) const;
};

} // namespace platform::declarative
