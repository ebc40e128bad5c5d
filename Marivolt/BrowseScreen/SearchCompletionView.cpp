/*
 * Draws a list of suggestions over a menu material and turns pointer events into a highlight and a
 * selection. Suggestions, highlight and typed text are read from the model again at each draw, and
 * a change in one of the three marks the row layer for redrawing and then calls onContentChange.
 * The pointer takes the same path: it writes the model's highlight, and the redraw follows from
 * that. Rows are told apart by their text, not by an index. Drawing and hit testing both take row
 * positions from rowRect, which has to agree with listHeight.
 */
#include "Marivolt/BrowseScreen/SearchCompletionView.hpp"

#include "Platform/declarative/Symbols.hpp"
#include "Platform/foundation/TextCase.hpp"
#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/SystemColor.hpp"
#include "Platform/ui/TextRuns.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace ui = platform::ui;
namespace gfx = platform::graphics;

namespace {

constexpr double kRowFontSize = 12;
constexpr double kHeaderFontSize = 11;
constexpr double kIconSize = 12;
constexpr double kIconSpacing = 6;
constexpr double kHighlightRadius = 3;

// The first occurrence of `typed` in `text`, ignoring case without regard to a locale (Unicode's
// default case folding), as a byte range of `text`: the shortest run of whole characters from
// the earliest start whose folding is the typed text's.
std::optional<std::pair<std::size_t, std::size_t>> firstCaseInsensitiveMatch(const std::string& text,
                                                                             const std::string& typed) {
    namespace fd = platform::foundation;
    const auto needle = fd::caseFolded(typed);
    if (needle.empty() || !fd::containsCaseFolded(text, typed)) {
        return std::nullopt;
    }
    // Byte offsets of the character starts, and the end.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so a byte with other top bits begins a
        // character. Cutting only at these offsets keeps multi-byte characters whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    starts.push_back(text.size());
    // With "Neon City" and "ci", the starts 0 to 4 fail on their first character; at 5, "C" folds
    // to "c", a prefix of the needle, so the run grows to "Ci" and (5, 7) is returned. The offsets
    // refer to the unfolded text, because folding can change a character's byte length.
    for (std::size_t a = 0; a + 1 < starts.size(); ++a) {
        for (std::size_t b = a + 1; b < starts.size(); ++b) {
            auto folded = fd::caseFolded(std::string_view(text).substr(starts[a], starts[b] - starts[a]));
            if (folded == needle) {
                return std::make_pair(starts[a], starts[b]);
            }
            // A longer run only adds to the folding, so once it is as long as the needle without
            // being equal, or is no prefix of it, this start cannot match any more.
            if (folded.size() >= needle.size() || needle.compare(0, folded.size(), folded) != 0) {
                break;
            }
        }
    }
    // Still reachable after the containment test, if the typed text equals only a part of what one
    // character folds to, since characters are not split here.
    return std::nullopt;
}

// The top layer of the list: draws the rows over the material.
class CompletionRows final : public ui::View {
public:
    explicit CompletionRows(SearchCompletionView& owner) : owner_(owner) {}
    void draw(ui::GraphicsContext& context) override { owner_.drawRows(context); }
    // Taking no hits leaves the pointer to the list, which handles the mouse events itself.
    View* hitTest(gfx::Point) override { return nullptr; }

private:
    SearchCompletionView& owner_;
};

} // namespace

// The runs cover the text without gaps, in drawing order. For "Neon City" with "ci" typed they are
// [0, 5) inherited, [5, 7) primary and [7, 9) secondary. A match at the start or the end leaves
// out the run that would be empty there.
std::vector<SearchCompletionView::Run>
SearchCompletionView::runs(const std::string& suggestion, const std::string& typed, bool highlighted) {
    if (highlighted) {
        return {{0, suggestion.size(), Run::Tone::primary}};
    }
    auto match = typed.empty() ? std::nullopt : firstCaseInsensitiveMatch(suggestion, typed);
    if (!match) {
        return {{0, suggestion.size(), Run::Tone::secondary}};
    }
    std::vector<Run> result;
    if (match->first > 0) {
        result.push_back({0, match->first, Run::Tone::inherited});
    }
    result.push_back({match->first, match->second, Run::Tone::primary});
    if (match->second < suggestion.size()) {
        result.push_back({match->second, suggestion.size(), Run::Tone::secondary});
    }
    return result;
}

std::shared_ptr<SearchCompletionView>
SearchCompletionView::make(std::shared_ptr<SearchFieldModel> model, Metrics metrics, bool showHeader,
                           std::function<void(const std::string&)> onSelect) {
    // The constructor is private, so make_shared cannot reach it. bind has to wait until a shared
    // pointer owns the view, because it calls shared_from_this.
    std::shared_ptr<SearchCompletionView> view(
        new SearchCompletionView(std::move(model), metrics, showHeader, std::move(onSelect)));
    view->bind();
    return view;
}

SearchCompletionView::SearchCompletionView(std::shared_ptr<SearchFieldModel> model, Metrics metrics,
                                           bool showHeader, std::function<void(const std::string&)> onSelect)
    : model_(std::move(model)), metrics_(metrics), showHeader_(showHeader), onSelect_(std::move(onSelect)),
      material_(std::make_shared<ui::VisualEffectView>()) {
    material_->setMaterial(ui::VisualEffectView::Material::menu);
    material_->setBlendingMode(ui::VisualEffectView::BlendingMode::withinWindow);
    material_->setState(ui::VisualEffectView::State::active);
    material_->setEmphasized(false);
    material_->layer()->setCornerRadius(metrics_.cornerRadius);
    material_->layer()->setCornerCurve(ui::CornerStyle::continuous);
    material_->layer()->setMasksToBounds(true);
    addSubview(material_);
    // Added after the material so that it lies on top; the rows and the edge would be covered
    // otherwise.
    rows_ = std::make_shared<CompletionRows>(*this);
    addSubview(rows_);
}

void SearchCompletionView::bind() {
    // The view owns these subscriptions through changes_, so a strong capture would keep it alive
    // by its own member.
    std::weak_ptr<SearchCompletionView> weak =
        std::static_pointer_cast<SearchCompletionView>(shared_from_this());
    auto changed = [weak] {
        if (auto self = weak.lock()) {
            self->rows_->setNeedsDisplay();
            if (self->onContentChange) {
                self->onContentChange();
            }
        }
    };
    // One token for the three fields: each change redraws the list.
    auto a = std::make_shared<platform::reactive::AnyCancellable>(
        model_->suggestions.publisher().dropFirst().sink([changed](const auto&) { changed(); }));
    // dropFirst skips the value delivered on subscribing, so only later changes cause a redraw.
    auto b = std::make_shared<platform::reactive::AnyCancellable>(
        model_->highlightedSuggestion.publisher().dropFirst().sink([changed](const auto&) { changed(); }));
    auto c = std::make_shared<platform::reactive::AnyCancellable>(
        model_->string.publisher().dropFirst().sink([changed](const auto&) { changed(); }));
    changes_ = platform::reactive::AnyCancellable([a, b, c] {
        a->cancel();
        b->cancel();
        c->cancel();
    });
    addTrackingArea({{},
                     ui::TrackingArea::mouseEnteredAndExited | ui::TrackingArea::mouseMoved |
                         ui::TrackingArea::inVisibleRect});
}

// Has to agree with rowRect. With the default metrics, five rows take 5 * 21 + 2 * 5 = 115, or 136
// with a header, which adds one row height. No rows still leaves the two margins, 10.
double SearchCompletionView::listHeight(const Metrics& metrics, bool showHeader, std::size_t rows) {
    return (showHeader ? metrics.itemHeight : 0) + metrics.itemHeight * double(rows) +
           2 * metrics.smallMargin;
}

double SearchCompletionView::listHeight() const {
    return listHeight(metrics_, showHeader_, model_->suggestions.get().size());
}

void SearchCompletionView::setDark(bool dark) {
    if (dark_ != dark) {
        dark_ = dark;
        material_->setDark(dark);
        rows_->setNeedsDisplay();
    }
}

// With the default metrics, no header and a width of 200, the row at index 2 starts at 5 + 2 * 21
// = 47 and spans x from 14 to 186. A view narrower than both insets gets a width of 0, not a
// negative one.
gfx::Rect SearchCompletionView::rowRect(std::size_t index) const {
    double top =
        metrics_.smallMargin + (showHeader_ ? metrics_.itemHeight : 0) + metrics_.itemHeight * double(index);
    double inset = metrics_.margin + metrics_.smallMargin;
    return {inset, top, std::max(0.0, bounds().width() - 2 * inset), metrics_.itemHeight};
}

std::optional<std::string> SearchCompletionView::suggestionAt(gfx::Point point) const {
    const auto suggestions = model_->suggestions.get();
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        // The band includes its top edge and excludes its bottom edge, so a point on the border of
        // two rows belongs to the lower one alone. The header and the margins above and below the
        // rows give none.
        auto r = rowRect(i);
        // The whole width of the row's band takes the pointer, insets included.
        if (point.y >= r.origin.y && point.y < r.origin.y + r.size.height && point.x >= 0 &&
            point.x < bounds().width()) {
            return suggestions[i];
        }
    }
    return std::nullopt;
}

void SearchCompletionView::layout() {
    material_->setFrame({{0, 0}, bounds().size});
    rows_->setFrame({{0, 0}, bounds().size});
}

void SearchCompletionView::drawRows(ui::GraphicsContext& context) {
    using ui::SystemColor;
    const auto primary = ui::systemColor(SystemColor::label, dark_);
    const auto secondary = ui::systemColor(SystemColor::secondaryLabel, dark_);
    auto tint = ui::systemColor(SystemColor::controlAccent, dark_);
    tint.alpha *= 0.8;
    const double inset = metrics_.margin + metrics_.smallMargin;

    if (showHeader_) {
        gfx::Rect header{inset, metrics_.smallMargin, std::max(0.0, bounds().width() - 2 * inset),
                         metrics_.itemHeight};
        ui::drawTextRun(context, "Trending", header.origin.x, header, header.origin.x + header.size.width,
                        {kHeaderFontSize, 600, secondary, ui::BlendMode::normal});
    }

    const auto suggestions = model_->suggestions.get();
    const auto highlighted = model_->highlightedSuggestion.get();
    const auto typed = model_->string.get();
    const int iconPixels = std::max(1, int(std::lround(kIconSize * context.pixelScale())));
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        const auto& s = suggestions[i];
        const bool isHighlighted = highlighted == s;
        auto row = rowRect(i);
        if (isHighlighted) {
            context.fillRoundedRect(row, kHighlightRadius, tint);
        }
        // On the tint the primary style is the selected-text white, as in an emphasised list.
        const auto onTint = gfx::Color::white();
        const auto rowStyle = isHighlighted ? onTint : secondary;
        // The icon and the text compose with plus-lighter over the row.
        if (auto icon = platform::declarative::symbols::render("magnifyingglass", iconPixels, rowStyle)) {
            ui::drawImageRun(context, *icon,
                             {row.origin.x + metrics_.margin,
                              row.origin.y + (row.size.height - kIconSize) / 2, kIconSize, kIconSize},
                             ui::BlendMode::plusLighter);
        }
        double x = row.origin.x + metrics_.margin + kIconSize + kIconSpacing;
        const double right = row.origin.x + row.size.width;
        for (const auto& run : runs(s, typed, isHighlighted)) {
            // Each run starts at the x that drawTextRun returned for the one before; once that
            // reaches the row's right edge, the remaining runs are left out.
            if (x >= right) {
                break;
            }
            // White replaces every tone on the tint. In the other rows an inherited run takes
            // rowStyle, which is the secondary colour there.
            auto color = isHighlighted                      ? onTint
                         : run.tone == Run::Tone::primary   ? primary
                         : run.tone == Run::Tone::secondary ? secondary
                                                            : rowStyle;
            x = ui::drawTextRun(context, s.substr(run.begin, run.end - run.begin), x, row, right,
                                {kRowFontSize, 400, color, ui::BlendMode::plusLighter});
        }
    }
    // The faint light edge, stroked inside the rounded outline.
    context.strokeRoundedRect({{0, 0}, bounds().size}, metrics_.cornerRadius, 1,
                              gfx::Color::sRGB(1, 1, 1, 0.05));
}

ui::View* SearchCompletionView::hitTest(gfx::Point pointInSuperview) {
    auto* hit = View::hitTest(pointInSuperview);
    return hit ? this : nullptr;
}

void SearchCompletionView::track(gfx::Point locationInWindow) {
    auto point = convertPoint(locationInWindow, nullptr);
    if (auto row = suggestionAt(point)) {
        // Each write to the model sets off a redraw and onContentChange, so moves within one row
        // write nothing. A point outside the rows keeps the last highlight.
        if (model_->highlightedSuggestion.get() != row) {
            model_->highlightedSuggestion = row;
        }
    }
}

void SearchCompletionView::mouseMoved(const ui::Event& event) {
    track(event.locationInWindow);
}

void SearchCompletionView::mouseEntered(const ui::Event& event) {
    track(event.locationInWindow);
}

void SearchCompletionView::mouseExited(const ui::Event&) {
    // The field's arrow keys set the same highlight, so leaving the list also drops one that came
    // from the keyboard.
    if (model_->highlightedSuggestion.get()) {
        model_->highlightedSuggestion = std::nullopt;
    }
}

void SearchCompletionView::mouseDown(const ui::Event& event) {
    pressed_ = suggestionAt(convertPoint(event.locationInWindow, nullptr));
}

void SearchCompletionView::mouseUp(const ui::Event& event) {
    // The exchange forgets the press whatever follows, so it serves one release at most. A press
    // on "seal" released on "season", or outside the rows, selects nothing.
    auto pressed = std::exchange(pressed_, std::nullopt);
    auto released = suggestionAt(convertPoint(event.locationInWindow, nullptr));
    if (pressed && pressed == released && onSelect_) {
        onSelect_(*pressed);
    }
}

} // namespace marivolt
