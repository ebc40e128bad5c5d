/*
 * Reads a Markdown file under size and encoding checks and shows its text on a panel in a scroll
 * view. The panel starts without text; the appearance handler reads the file into the view's
 * state, from which body() builds the Markdown row.
 */
#include "PelwarnProduct/About/AcknowledgementsView.hpp"

#include "PelwarnCore/Views/BridgeViews.hpp"
#include "Platform/declarative/MarkdownText.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <fstream>
#include <iterator>

namespace pelwarn {

using namespace platform::declarative;

std::optional<std::string> AcknowledgementsView::read(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaximumBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is checked again because the file may have grown since file_size(); exactly
    // 8,388,608 bytes still passes.
    if (text.size() > kMaximumBytes || !platform::foundation::isValidUtf8(text))
        return std::nullopt;
    return text;
}

AnyView AcknowledgementsView::body() const {
    std::vector<AnyView> rows;
    if (const auto& text = acknowledgements.get())
        rows.push_back(AnyView(MarkdownText(*text)));
    // The inner padding lies inside the rounded background and the outer one outside it, so the
    // order of these modifiers shapes the panel.
    AnyView panel = AnyView(VStack(HorizontalAlignment::leading, std::nullopt, std::move(rows)))
                        .frame(kWidth, std::nullopt, Alignment::topLeading())
                        .padding()
                        .background(AnyView(RoundedRectangle(8, RoundedCornerStyle::continuous)
                                                .fill(ShapeStyle(Color::quaternaryLabel()))))
                        .padding();
    auto state = acknowledgements;
    auto file = path;
    using Effect = platform::ui::VisualEffectView;
    return AnyView(ScrollView(Axes::vertical, true, panel))
        .frame(std::nullopt, kHeight)
        .background(AnyView(pelwarn::VisualEffectView{{},
                                                      static_cast<std::int64_t>(Effect::Material::underWindowBackground),
                                                      Effect::BlendingMode::behindWindow,
                                                      Effect::State::followsWindowActiveState, false}))
        .onAppear([state, file] {
            // A failed read leaves the state empty, so a later appearance tries again; once text
            // is held, the file is not read again.
            if (!state.get())
                state.set(read(file));
        });
}

} // namespace pelwarn
