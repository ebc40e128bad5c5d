// The editor's inspector pane: every InspectorView binds the same editing session, so two panes
// on screen show the same entries and an edit in one shows in the other.
#include "WallpaperDetailFixtures.hpp"

#include "Marivolt/WallpaperDetail/InspectorView.hpp"
#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/Controls.hpp"

namespace marivolt::detailtest {
namespace {

namespace dv = platform::declarative;
namespace ui = platform::ui;

std::vector<ui::TextField*> fieldsWithPlaceholder(ui::View& root, const std::string& placeholder) {
    std::vector<ui::TextField*> out;
    std::function<void(ui::View&)> look = [&](ui::View& v) {
        if (auto* field = dynamic_cast<ui::TextField*>(&v); field && field->placeholderString() == placeholder)
            out.push_back(field);
        for (const auto& child : v.subviews())
            look(*child);
    };
    look(root);
    return out;
}

TEST(InspectorView, TwoPanesShowOneEditingSession) {
    ensureApplication();
    auto session = MarivoltEditor::make();
    auto window = ui::Window::make(platform::graphics::Rect(0, 0, 560, 700));
    auto hosting = std::make_shared<dv::HostingView>(dv::AnyView(dv::HStack(
        dv::VerticalAlignment::top, 0,
        {dv::AnyView(InspectorView(session)).frame(270, 700), dv::AnyView(InspectorView(session)).frame(270, 700)})));
    hosting->setFrame({0, 0, 560, 700});
    window->setContentView(hosting);
    window->orderFront();
    auto update = [&] {
        for (int i = 0; i < 3; ++i) {
            drain();
            hosting->updateNow();
        }
    };
    update();

    auto titles = fieldsWithPlaceholder(*hosting, "Enter marivolt title");
    ASSERT_EQ(titles.size(), 2u);
    titles[0]->setStringValue("Shared title");
    titles[0]->onChange("Shared title");
    update();
    EXPECT_EQ(session->draft.get().title, "Shared title");
    titles = fieldsWithPlaceholder(*hosting, "Enter marivolt title");
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[1]->stringValue(), "Shared title") << "the other pane shows the same session";

    // Publishing is offered in both: the switch turns the publish fields on in each.
    session->shouldPublish = true;
    update();
    EXPECT_EQ(fieldsWithPlaceholder(*hosting, "e.g. nature,abstract,calm").size(), 2u);
    hosting->setRootView(dv::AnyView(dv::EmptyView()));
    update();
}

} // namespace
} // namespace marivolt::detailtest
