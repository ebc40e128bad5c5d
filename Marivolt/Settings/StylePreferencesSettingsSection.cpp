/*
 * Shows the style picker beside its caption and ties the view's selection state to a
 * StylePreferencesSync. Appearing loads the profile's set into that state, a change of the state
 * passes the old and new sets to the sync object, and disappearing flushes the current set. The
 * load has to come first, since the sync object ignores changes and starts no update until then.
 */
#include "Marivolt/Settings/StylePreferencesSettingsSection.hpp"

#include "Marivolt/Onboarding/MarivoltStylePickerView.hpp"
#include "Marivolt/Settings/SettingsStyle.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Font;

StylePreferencesSettingsSection::StylePreferencesSettingsSection(std::weak_ptr<AppServices> container,
                                                                 platform::core::Clock* delayClock)
    : services(container), clock(delayClock), sync([container, delayClock] {
          // The sync object needs a shared_ptr owner: its timer and tasks use weak_from_this,
          // which is empty without one, and the delayed update would then do nothing.
          return std::make_shared<StylePreferencesSync>(StylePreferencesSync::actions(container),
                                                        delayClock ? *delayClock
                                                                   : platform::core::defaultClock());
      }) {}

AnyView StylePreferencesSettingsSection::body() const {
    // The handlers below capture these two by value, so they don't rely on this view value still
    // existing when they run.
    auto state = selectedInterests;
    auto syncObject = sync.object();
    AnyView text(declarative::VStack(
        declarative::HorizontalAlignment::leading, 3,
        {AnyView(declarative::Text(declarative::LocalizedStringKey("Personalize Discover")))
             .font(Font::system(13)),
         AnyView(declarative::Text(
                     declarative::LocalizedStringKey("Pick a minimum of 3 styles that fit your taste.")))
             .font(Font::footnote())
             .foregroundColor(declarative::Color::secondaryLabel())
             .fixedSize(false, true)}));
    AnyView picker =
        AnyView(MarivoltStylePickerView(state.binding(), MarivoltStylePickerView::Size::compact, false, 3,
                                        MarivoltStylePickerView::defaultSelectionAnimation(),
                                        MarivoltStylePickerView::displayOrder()))
            .frame(declarative::FlexibleFrame{.maxWidth = pickerMaximumWidth,
                                              .alignment = declarative::Alignment::trailing()});
    AnyView row(declarative::HStack(declarative::VerticalAlignment::top, 16,
                                    {std::move(text), AnyView(declarative::Spacer(16)), std::move(picker)}));
    return materialGroupBox(std::move(row))
        .onAppear([state, syncObject]() mutable {
            // Empty on a later appearance, which leaves the shown selection alone. The first time,
            // a loaded set that differs from the shown one also reaches onChange below, where the
            // sync object tells it from an edit.
            if (auto loaded = syncObject->loadSelection())
                state.set(*loaded);
        })
        .onChange(state.get(), std::function<void(const Interests&, const Interests&)>(
                                   [syncObject](const Interests& oldValue, const Interests& newValue) {
                                       syncObject->selectionChanged(oldValue, newValue);
                                   }))
        .onDisappear([state, syncObject] { syncObject->flush(state.get()); });
}

} // namespace marivolt
