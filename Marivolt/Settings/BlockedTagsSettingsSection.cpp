/*
 * Draws the tag-blocking group and carries out its two edits. body() reads the bindings and builds
 * the rows, and the controls it creates call addTag() or removeTag(). Both edits change a local
 * copy of the set and write the whole set back through the binding. What counts as a tag, and the
 * chips' order, come from blocked_tags.
 */
#include "Marivolt/Settings/BlockedTagsSettingsSection.hpp"

#include "Marivolt/Settings/SettingsStyle.hpp"
#include "MarivoltUI/Cards/FlowLayout.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;

namespace {

// Chips come and go scaled to 0.8 and faded.
declarative::AnyTransition chipTransition() {
    return declarative::AnyTransition::scale(0.8).combined(declarative::AnyTransition::opacity());
}

} // namespace

// Uses the same key and argument that body() gives the remove button, so the two have to change
// together.
std::string BlockedTagChip::removeButtonLabel() const {
    return declarative::LocalizedStringKey("Remove tag %@", {tag}).resolve();
}

AnyView BlockedTagChip::body() const {
    AnyView remove = declarative::buttonStyle(
        AnyView(declarative::Button(
            AnyView(declarative::Image::systemName("xmark")).font(Font::system(9).bold()), onRemove)),
        declarative::PlainButtonStyle{});
    // The visible label is only a symbol; naming the tag lets assistive technology tell one chip's
    // button from another's.
    remove = declarative::accessibilityLabel(std::move(remove),
                                             declarative::LocalizedStringKey("Remove tag %@", {tag}));
    const auto capsule = declarative::Capsule{{}, declarative::RoundedCornerStyle::continuous};
    return AnyView(
               declarative::HStack(declarative::VerticalAlignment::center, 4,
                                   {AnyView(declarative::Text(declarative::LocalizedStringKey::verbatim(tag)))
                                        .font(Font::system(12)),
                                    std::move(remove)}))
        .padding(declarative::edgesHorizontal, 8)
        .padding(declarative::edgesVertical, 4)
        .background(capsule.fill(Color::hierarchical(3)));
}

void BlockedTagsSettingsSection::addTag() const {
    auto tags = blockedTags.get();
    // Rejected text (blank, or not UTF-8) returns before both writes, so the field keeps what was
    // typed.
    if (!blocked_tags::add(tags, newTagInput.get()))
        return;
    blockedTags.set(tags);
    // A duplicate gets here too, since add() returns true for it: with "cats" stored, typing "
    // Cats " leaves the set equal and still empties the field.
    newTagInput.set(std::string());
}

void BlockedTagsSettingsSection::removeTag(const std::string& tag) const {
    auto binding = blockedTags;
    declarative::withAnimation(settingsAnimation(reduceMotion.get()), [&] {
        // The set is read again when the button is pressed, so tags added since the chip was drawn
        // survive. Erasing an absent tag does nothing.
        auto tags = binding.get();
        tags.erase(tag);
        binding.set(tags);
    });
}

AnyView BlockedTagsSettingsSection::body() const {
    const bool enabled = enableTagBlocking.get();
    const auto tags = blockedTags.get();
    std::vector<AnyView> rows{settingsToggleRow("Hide content with specific tags", enableTagBlocking)};
    if (enabled) {
        rows.push_back(AnyView(SettingsSeparator()));
        if (!tags.empty()) {
            std::vector<AnyView> chips;
            // The closures run after body() has returned, so they hold the section and the tag by
            // value.
            const auto self = *this;
            // A tag is unique in the set and serves as its chip's identity, so chips are matched
            // by tag and not by position.
            for (const auto& tag : blocked_tags::sorted(tags))
                chips.push_back(AnyView(BlockedTagChip(tag, [self, tag] { self.removeTag(tag); }))
                                    .transition(chipTransition())
                                    .id(tag));
            rows.push_back(settingsAnimated(
                flow(FlowLayout{chipSpacing, FlowLayoutAlignment::leading}, std::move(chips)), tags));
        }
        const auto self = *this;
        declarative::TextField field;
        field.placeholder = declarative::LocalizedStringKey("Add tag\u2026");
        field.text = newTagInput.binding();
        // The submitted text is ignored because addTag() reads newTagInput, which the field edits;
        // Return and the "+" button thus take one path.
        field.onSubmit = [self](const std::string&) { self.addTag(); };
        AnyView add = declarative::buttonStyle(
            AnyView(declarative::Button(AnyView(declarative::Text(declarative::LocalizedStringKey("+"))),
                                        [self] { self.addTag(); })),
            declarative::PlainButtonStyle{});
        add = declarative::accessibilityLabel(add.font(Font::system(14, declarative::FontWeight::medium))
                                                  .foregroundColor(Color::secondaryLabel()),
                                              declarative::LocalizedStringKey("Add tag"));
        rows.push_back(
            AnyView(declarative::HStack(declarative::VerticalAlignment::center, 6,
                                        {AnyView(std::move(field)).font(Font::system(12)), std::move(add)})));
    }
    return settingsAnimated(materialGroupBox(AnyView(declarative::VStack(
                                declarative::HorizontalAlignment::leading, rowSpacing, std::move(rows)))),
                            enabled);
}

} // namespace marivolt
