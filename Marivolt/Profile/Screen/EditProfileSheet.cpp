/*
 * Lays out the edit sheet from the model's current values: avatar, text fields, visibility and
 * buttons. The view keeps no edits of its own; a control writes through its binding or action into
 * the model, and the next evaluation reads the result back, counters and button states included.
 * The actions hold the model weakly and do nothing once it is gone. Saving is handed to `onSave`,
 * while Cancel and the avatar buttons call the model directly.
 */
#include "Marivolt/Profile/Screen/EditProfileSheet.hpp"

#include "Marivolt/Profile/Screen/CompactProfileIdentity.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/declarative/Controls.hpp"
#include "Platform/declarative/Symbols.hpp"

#include <limits>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;

namespace {

std::string localized(const char* key) {
    return pelwarn::Bundle::main().localizedString(key);
}

// Takes finished text, such as a counter or a message that the model has already localized.
AnyView caption(std::string text) {
    return AnyView(declarative::Text(std::move(text))).font(Font::caption()).foregroundColor(Color::hierarchical(1));
}

// An unlimited maximum width lets the view take the space its neighbours leave, which puts a
// counter at the trailing edge of its row.
AnyView wide(AnyView field) {
    return field.frame(declarative::FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity()});
}

// A grouped section: rows on a rounded control background.
AnyView group(std::vector<AnyView> rows) {
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 10, std::move(rows)))
        .padding(12)
        .background(declarative::RoundedRectangle(8, declarative::RoundedCornerStyle::continuous)
                        .fill(Color::hierarchical(3).opacity(0.35)));
}

} // namespace

AnyView EditProfileSheet::body() const {
    auto m = model.object();
    // The bindings and actions below can outlive this evaluation, so they capture this weak
    // pointer rather than `m`.
    std::weak_ptr<EditProfileModel> weak = m;
    // Makes a binding from a getter and a setter of the model, for fields with the same
    // signatures. What is typed passes through the setter's limit: a 17th character in the display
    // name is cut off before it is published, and the field reads back the 16 that remain.
    auto text = [weak](std::string (EditProfileModel::*get)() const, void (EditProfileModel::*set)(std::string_view)) {
        return declarative::Binding<std::string>::make(
            [weak, get] {
                auto strong = weak.lock();
                // A field without a model reads as empty instead of following a null pointer.
                return strong ? ((*strong).*get)() : std::string();
            },
            [weak, set](const std::string& value) {
                if (auto strong = weak.lock())
                    ((*strong).*set)(value);
            });
    };

    // The avatar preview, with the clear button while a picture is there.
    const auto picture = m->avatarImage();
    std::vector<AnyView> preview{circularAvatar(picture, kPreviewSide)};
    // After a removal there is no picture, so the next evaluation shows the placeholder without
    // the button.
    if (picture) {
        AnyView clear = declarative::buttonStyle(
            AnyView(declarative::Button(AnyView(declarative::Image::systemName("xmark.circle.fill"))
                                            .font(Font::system(24))
                                            .foregroundColor(Color::white()),
                                        [weak] {
                                            if (auto strong = weak.lock())
                                                strong->removeAvatar();
                                        })),
            declarative::PlainButtonStyle{});
        // Moves the button from the top trailing corner 8 points inward on both axes, toward the
        // round picture.
        preview.push_back(clear.offset(-8, 8));
    }
    std::vector<AnyView> avatarSection{
        AnyView(declarative::ZStack(declarative::Alignment::topTrailing(), std::move(preview))),
        declarative::buttonStyle(AnyView(declarative::Button(declarative::LocalizedStringKey("Change Avatar"),
                                                             [weak] {
                                                                 if (auto strong = weak.lock())
                                                                     strong->pickAvatarImage();
                                                             })),
                                 declarative::BorderedButtonStyle{})};
    // The message is read on each evaluation, so it disappears once a later file is taken.
    if (const auto problem = m->avatarProblem(); !problem.empty())
        avatarSection.push_back(caption(problem));

    declarative::TextField name;
    name.placeholder = declarative::LocalizedStringKey("Display Name");
    name.text = text(&EditProfileModel::displayName, &EditProfileModel::setDisplayName);
    declarative::TextField bio;
    bio.placeholder = declarative::LocalizedStringKey("Bio");
    bio.text = text(&EditProfileModel::bio, &EditProfileModel::setBio);
    declarative::TextField website;
    website.placeholder = declarative::LocalizedStringKey("Website");
    website.text = declarative::Binding<std::string>::make(
        [weak] {
            auto strong = weak.lock();
            return strong ? strong->website() : std::string();
        },
        [weak](const std::string& value) {
            if (auto strong = weak.lock())
                strong->setWebsite(value);
        });
    // Return shows the normalized address in the field; the save normalizes again, so leaving the
    // field without Return gives the same stored value.
    website.onSubmit = [weak](const std::string&) {
        if (auto strong = weak.lock())
            strong->submitWebsite();
    };
    auto isPublic = declarative::Binding<bool>::make(
        [weak] {
            auto strong = weak.lock();
            // Reads as off when the model is gone.
            return strong && strong->isPublic();
        },
        [weak](const bool& value) {
            if (auto strong = weak.lock())
                strong->setPublic(value);
        });

    // The counters use the model's text and the same limits as its setters, so a name of five
    // characters shows "5/16".
    AnyView fields = group(
        {AnyView(declarative::HStack(declarative::VerticalAlignment::center, 8,
                                     {wide(AnyView(std::move(name))),
                                      caption(EditProfileModel::counterText(m->displayName(),
                                                                            EditProfileModel::kDisplayNameLimit))})),
         AnyView(declarative::HStack(declarative::VerticalAlignment::top, 8,
                                     {wide(AnyView(std::move(bio))),
                                      caption(EditProfileModel::counterText(m->bio(), EditProfileModel::kBioLimit))})),
         wide(AnyView(std::move(website)))});
    AnyView visibility(declarative::VStack(
        declarative::HorizontalAlignment::leading, 4,
        {group({declarative::toggleStyle(
             AnyView(declarative::Toggle(declarative::LocalizedStringKey("Public Profile"), isPublic)),
             declarative::ToggleStyle::switchStyle)}),
         AnyView(declarative::Text(localized("When disabled, other users won't be able to view your profile, "
                                             "including your submissions or stats."))
                     .fixedSize(false, true))
             .font(Font::caption())
             .foregroundColor(Color::hierarchical(1))
             .padding(declarative::EdgeInsets{-2, 4, 0, 4})}));

    const bool saving = m->isSavingProfile();
    // A copy for the action to own, so it doesn't depend on this view value still existing when
    // the button is pressed.
    auto save = onSave;
    AnyView saveButton = declarative::buttonStyle(
        AnyView(declarative::Button(declarative::LocalizedStringKey(saving ? "Saving..." : "Save"),
                                    [weak, save] {
                                        auto strong = weak.lock();
                                        // Asks the model again at the moment of the press, since
                                        // `saving` only reflects the time this body was built. An
                                        // empty `onSave` is skipped.
                                        if (strong && !strong->isSavingProfile() && save)
                                            save();
                                    })),
        declarative::BorderedProminentButtonStyle{});
    // Dims the button and lets clicks pass it by while the save runs; the title has changed to
    // "Saving..." as well.
    if (saving)
        saveButton = saveButton.opacity(0.5).allowsHitTesting(false);
    AnyView buttons(declarative::HStack(
        declarative::VerticalAlignment::center, std::nullopt,
        {declarative::buttonStyle(AnyView(declarative::Button(declarative::LocalizedStringKey("Cancel"),
                                                              [weak] {
                                                                  // Only closes the sheet: a save already running goes
                                                                  // on, and unsaved edits stay in the model until
                                                                  // `open` is next given a profile.
                                                                  if (auto strong = weak.lock())
                                                                      strong->cancel();
                                                              })),
                                  declarative::BorderedButtonStyle{}),
         AnyView(declarative::Spacer()), saveButton}));

    // The spacer above the buttons takes up the spare height and keeps them at the bottom. The
    // padding comes before the frame, so the 30 points lie inside the fixed size.
    return AnyView(declarative::VStack(
                       declarative::HorizontalAlignment::center, 8,
                       {AnyView(declarative::Text(localized("Edit Profile")))
                            .font(Font::system(Font::title2().size, declarative::FontWeight::semibold)),
                        AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 12,
                                                    std::move(avatarSection))),
                        wide(fields), wide(visibility), AnyView(declarative::Spacer()), buttons}))
        .padding(30)
        .frame(kWidth, kHeight);
}

} // namespace marivolt
