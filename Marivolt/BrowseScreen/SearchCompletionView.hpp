#pragma once

// The list of completions under a search field: one row per suggestion of the field's model, in
// order, the highlighted one on a tinted rounded background, the typed text emphasised in the
// others (its first occurrence, ignoring case), over a menu material with a faint light edge. The
// pointer moves the model's highlight (leaving the list clears it) and a click hands the row's
// text to `onSelect`. It never writes the model's text or suggestions.

#include "Marivolt/BrowseScreen/SearchFieldModel.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/VisualEffectView.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class SearchCompletionView : public platform::ui::View {
public:
    struct Metrics {
        double itemHeight = 21;
        double margin = 9;
        double smallMargin = 5;
        double cornerRadius = 5;
    };

    static std::shared_ptr<SearchCompletionView> make(std::shared_ptr<SearchFieldModel> model,
                                                      Metrics metrics, bool showHeader,
                                                      std::function<void(const std::string&)> onSelect);

    // The height the list takes for its rows: header, rows and the margins above and below.
    double listHeight() const;
    static double listHeight(const Metrics& metrics, bool showHeader, std::size_t rows);
    // The suggestion of the row at a point of the view's bounds, or none.
    std::optional<std::string> suggestionAt(platform::graphics::Point point) const;

    // Called after every redraw the model asked for (the panel fits its height to the list there).
    std::function<void()> onContentChange;
    void setDark(bool dark);
    bool isDark() const { return dark_; }

    // One row's text runs: [start, end) byte ranges of the suggestion with whether each is
    // emphasised (primary) or not; a highlighted row is one primary run.
    struct Run {
        std::size_t begin, end;
        enum class Tone { inherited, primary, secondary } tone;
    };
    static std::vector<Run> runs(const std::string& suggestion, const std::string& typed, bool highlighted);

    void layout() override;
    // The material and the rows are subviews: the list itself paints nothing.
    bool drawsOwnContent() const override { return false; }
    // Paints the header, the rows and the edge, above the material (the list's top layer calls it).
    void drawRows(platform::ui::GraphicsContext& context);
    View* hitTest(platform::graphics::Point pointInSuperview) override;
    void mouseDown(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void mouseMoved(const platform::ui::Event& event) override;
    void mouseEntered(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;

private:
    SearchCompletionView(std::shared_ptr<SearchFieldModel> model, Metrics metrics, bool showHeader,
                         std::function<void(const std::string&)> onSelect);
    void bind();
    void track(platform::graphics::Point locationInWindow);
    platform::graphics::Rect rowRect(std::size_t index) const;

    std::shared_ptr<SearchFieldModel> model_;
    Metrics metrics_;
    bool showHeader_;
    std::function<void(const std::string&)> onSelect_;
    bool dark_ = false;
    std::shared_ptr<platform::ui::VisualEffectView> material_;
    std::shared_ptr<platform::ui::View> rows_;
    std::shared_ptr<const platform::graphics::Image> icon_[2]; // light, dark
    platform::reactive::AnyCancellable changes_;
    std::optional<std::string> pressed_;
};

} // namespace marivolt
