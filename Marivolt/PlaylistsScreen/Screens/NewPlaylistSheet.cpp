/*
 * Draws the sheet that creates a playlist or edits an existing one, and holds its changes in view
 * state until they are saved. Appearing seeds the name and the preview; picking, dropping or
 * clearing artwork then replaces the image and marks it edited. File loads run in the background,
 * and a shared generation number decides whether a finished load still counts. Saving sends the
 * trimmed name, and the artwork only if it was edited, to the resolved services, and closes the
 * sheet only when nothing failed.
 */
#include "Marivolt/PlaylistsScreen/Screens/NewPlaylistSheet.hpp"

#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/ui/Event.hpp"

#include <memory>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using declarative::RoundedCornerStyle;
using declarative::RoundedRectangle;
using Outcome = PlaylistArtworkLoad::Outcome;

namespace {

RoundedRectangle wellShape() {
    return RoundedRectangle(NewPlaylistSheet::wellCornerRadius, RoundedCornerStyle::continuous);
}

// Gives a path only for a URL that parses and has the "file" scheme. A remote address gives
// nullopt, so the preview never tries to open it as a path.
std::optional<std::filesystem::path> localFile(const std::string& url) {
    auto parsed = platform::foundation::URL::parse(url);
    if (!parsed || parsed->scheme() != "file")
        return std::nullopt;
    return std::filesystem::path(parsed->path());
}

AnyView hairline() {
    return declarative::Rectangle{}.fill(Color::primary().opacity(0.1)).frame(std::nullopt, 1);
}

} // namespace

// Filters the file picker only; dropped files are not checked against this list here and rely on
// the loader's outcome.
const std::vector<std::string>& NewPlaylistSheet::imageExtensions() {
    static const std::vector<std::string> extensions{"png", "jpg", "jpeg", "heic", "heif", "webp"};
    return extensions;
}

// Strips spaces and tabs at both ends and keeps those inside. For "  My mix " first is 2 and last
// is 7, so substr(2, 6) gives "My mix". A name of blanks alone has no first character to find and
// comes back empty, which save and the confirm button treat as not savable.
std::string NewPlaylistSheet::trimmedName(const std::string& name) {
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = name.find_last_not_of(" \t");
    return name.substr(first, last - first + 1);
}

// The playlist's own artwork wins over the first wallpaper's thumbnail. The choice is made on
// whether artworkURL is set, not on whether it is usable: a set URL that is not a file URL gives
// no preview and does not fall back to the thumbnail.
std::optional<std::filesystem::path> NewPlaylistSheet::previewFile(const std::optional<Playlist>& playlist) {
    if (!playlist)
        return std::nullopt;
    if (playlist->artworkURL)
        return localFile(*playlist->artworkURL);
    if (!playlist->items.empty())
        return localFile(playlist->items.front().thumbnailUrl);
    return std::nullopt;
}

// Leaves artworkEdited alone, so saving straight away renames the playlist without storing the
// preview, which may be just a wallpaper's thumbnail, as its artwork.
void NewPlaylistSheet::appear() const {
    name.set(editing ? editing->name : std::string());
    // By reference: nothing is read until the well is drawn; the artwork stays unedited.
    if (auto file = previewFile(editing))
        selectedImage.set(CardImage(platform::graphics::FileImage::byReferencing(*file)));
}

void NewPlaylistSheet::clearArtwork() const {
    // Moving the generation on makes a load that is still running drop its result; otherwise it
    // would bring an image back after the user cleared it.
    artworkGeneration.set(artworkGeneration.get() + 1);
    selectedImage.set(CardImage());
    // An empty image marked as edited is what tells save to remove the stored artwork.
    artworkEdited.set(true);
}

// Loads the first chosen file and swaps the image in when it is ready. Each choice takes a new
// generation: if file A starts as 1 and file B as 2, A finishing late sees 2 and returns. An empty
// choice changes nothing and leaves a running load valid.
void NewPlaylistSheet::choseFiles(const std::vector<std::filesystem::path>& files) const {
    if (files.empty())
        return;
    const int generation = artworkGeneration.get() + 1;
    artworkGeneration.set(generation);
    auto image = selectedImage;
    auto edited = artworkEdited;
    auto failed = artworkSaveFailed;
    auto current = artworkGeneration;
    loadPlaylistArtworkInBackground(
        files.front(), [image, edited, failed, current, generation](PlaylistArtworkLoad load) {
            // Checked before the outcome, so an outdated load that failed raises no alert either.
            if (current.get() != generation)
                return; // the user changed the artwork again meanwhile
            if (load.outcome != Outcome::image || !load.image) {
                // The well and the edit flag stay as they were.
                failed.set(true);
                return;
            }
            image.set(CardImage(std::make_shared<const platform::graphics::Image>(std::move(*load.image))));
            edited.set(true);
        });
}

// Takes the first dropped image, or else the first dropped file, and returns whether the drop was
// handled. Unlike a picked file, a drop that cannot be used raises no alert.
bool NewPlaylistSheet::dropped(const declarative::DropInfo& drop) const {
    auto image = selectedImage;
    auto edited = artworkEdited;
    auto current = artworkGeneration;
    if (!drop.images.empty()) {
        const auto& first = drop.images.front();
        // An image that does not fit is still reported as handled, but it changes neither the
        // picture nor the generation, so a load already running can still deliver.
        if (playlistArtworkFits(first)) {
            const int generation = current.get() + 1;
            current.set(generation);
            image.set(CardImage(std::make_shared<const platform::graphics::Image>(first)));
            edited.set(true);
        }
        return true;
    }
    if (drop.fileURLs.empty())
        return false;
    const int generation = current.get() + 1;
    current.set(generation);
    loadPlaylistArtworkInBackground(
        drop.fileURLs.front(), [image, edited, current, generation](PlaylistArtworkLoad load) {
            if (current.get() != generation || load.outcome != Outcome::image || !load.image)
                return; // nothing usable: silently unchanged
            image.set(CardImage(std::make_shared<const platform::graphics::Image>(std::move(*load.image))));
            edited.set(true);
        });
    // True means the load was started, not that it succeeded; the outcome is known only later, in
    // the callback.
    return true;
}

// Stores the sheet's state and dismisses it. On a failure it raises the alert flag and returns
// before dismissing, so the name and image stay in place for another try.
void NewPlaylistSheet::save() const {
    const std::string trimmed = trimmedName(name.get());
    // Needed here as well as on the button, because the name field's submit calls save directly.
    if (trimmed.empty())
        return;
    const auto s = services->resolved();
    const auto image = selectedImage.get();
    const bool edited = artworkEdited.get();
    // Only decoded pixels are ever offered: a by-reference preview is the unedited artwork.
    std::optional<platform::graphics::Image> pixels;
    if (edited && image.pixels())
        pixels = *image.pixels();
    if (!editing) {
        if (!s.create(trimmed, pixels)) {
            artworkSaveFailed.set(true);
            return;
        }
    } else {
        const auto& id = editing->id;
        // Three cases: edited with pixels stores the new artwork, edited without pixels clears it,
        // and unedited leaves it untouched. The artwork goes before the rename, so when storing it
        // fails the playlist keeps its old name too.
        if (edited && pixels) {
            if (!s.setArtwork(*pixels, id)) {
                artworkSaveFailed.set(true);
                return;
            }
        } else if (edited) {
            s.clearArtwork(id);
        }
        s.rename(id, trimmed);
    }
    dismiss.get()();
}

AnyView NewPlaylistSheet::body() const {
    // Handlers capture this copy, or single state members, by value, so none of them keeps a
    // pointer to the view object that built them.
    const auto self = *this;
    if (services->sheetProbe)
        services->sheetProbe(self);
    const bool hasImage = bool(selectedImage.get());
    const bool dragging = isDraggingOver.get();

    // The well's label, back to front.
    std::vector<AnyView> layers;
    AnyView ground = wellShape().fill(Color::hierarchical(3));
    // The fill mode covers the whole square and lets a picture that is not square run past it; the
    // clip cuts the overflow to the well's rounded shape.
    if (hasImage)
        ground = declarative::ZStack({ground, AnyView(selectedImage.get().resizable())
                                                  .aspectRatio(std::nullopt, declarative::ContentMode::fill)
                                                  .frame(wellSide, wellSide)})
                     .clipShape(AnyShape(wellShape()));
    layers.push_back(ground);
    if (!hasImage)
        layers.push_back(
            declarative::VStack(declarative::HorizontalAlignment::center, 8,
                                {AnyView(declarative::Image::systemName("photo.badge.plus"))
                                     .font(Font::system(32))
                                     .foregroundColor(Color::hierarchical(1)),
                                 AnyView(declarative::Text(declarative::LocalizedStringKey("Add Artwork")))
                                     .font(Font::system(11))
                                     .foregroundColor(Color::hierarchical(2))}));
    // The hover shade gives way to the drag highlight, and it takes no hits so that it does not
    // get between the pointer and the well's button.
    if (isArtworkHovered.get() && !dragging)
        layers.push_back(wellShape().fill(Color::black().opacity(0.3)).allowsHitTesting(false));
    if (dragging) {
        layers.push_back(wellShape().fill(Color::accentColor().opacity(0.12)));
        layers.push_back(wellShape().strokeBorder(Color::accentColor(), 2));
    } else {
        layers.push_back(wellShape().strokeBorder(Color::primary().opacity(0.1), 1));
    }
    AnyView wellLabel = AnyView(declarative::ZStack(std::move(layers))).frame(wellSide, wellSide);

    const auto choosing = isChoosingArtwork;
    AnyView well =
        declarative::buttonStyle(AnyView(declarative::Button(wellLabel, [choosing] { choosing.set(true); })),
                                 declarative::PlainButtonStyle{});
    const auto hovered = isArtworkHovered;
    well = declarative::onHover(std::move(well), [hovered](bool inside) { hovered.set(inside); });
    well = declarative::onDrop(
        std::move(well), {platform::ui::DragType::image, platform::ui::DragType::fileURL},
        isDraggingOver.binding(), [self](const declarative::DropInfo& drop) { return self.dropped(drop); });

    // The clear button is stacked over the well rather than placed inside its label, so it has its
    // own action and a click on it does not open the file picker.
    std::vector<AnyView> wellStack{well};
    if (hasImage) {
        AnyView clear = declarative::buttonStyle(
            AnyView(declarative::Button(AnyView(declarative::Image::systemName("xmark.circle.fill"))
                                            .font(Font::system(18))
                                            .foregroundColor(Color::hierarchical(1)),
                                        [self] { self.clearArtwork(); })),
            declarative::PlainButtonStyle{});
        wellStack.push_back(clear.padding(4));
    }
    AnyView artwork =
        AnyView(declarative::ZStack(declarative::Alignment::topTrailing(), std::move(wellStack)))
            .frame(wellSide, wellSide);

    declarative::TextField field;
    field.placeholder = declarative::LocalizedStringKey("Name");
    field.text = name.binding();
    field.onSubmit = [self](const std::string&) { self.save(); };

    AnyView title = AnyView(declarative::Text(
                                declarative::LocalizedStringKey(editing ? "Edit Playlist" : "New Playlist")))
                        .font(Font::system(15, FontWeight::semibold))
                        .padding(declarative::edgeTop, 4);
    AnyView form =
        AnyView(declarative::VStack(
                    declarative::HorizontalAlignment::center, 20,
                    {title, artwork,
                     AnyView(field).frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity})}))
            .padding(declarative::EdgeInsets{20, 24, 20, 24});

    // Uses the same trimming as save, so a name of blanks alone disables saving in both places.
    const bool canSave = !trimmedName(name.get()).empty();
    const auto close = dismiss.get();
    AnyView cancel = declarative::Button(declarative::LocalizedStringKey("Cancel"), [close] { close(); });
    AnyView confirm = declarative::buttonStyle(
        AnyView(declarative::Button(declarative::LocalizedStringKey(editing ? "Save" : "Create Playlist"),
                                    [self, canSave] {
                                        if (canSave)
                                            self.save();
                                    })),
        declarative::BorderedProminentButtonStyle{});
    // This only dims the button. It can still be clicked, and the canSave test in its action is
    // what stops the save.
    if (!canSave)
        confirm = confirm.opacity(0.45);
    AnyView buttons = AnyView(declarative::HStack({cancel, AnyView(declarative::Spacer()), confirm}))
                          .padding(declarative::EdgeInsets{14, 20, 14, 20});

    AnyView sheet =
        AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 0, {form, hairline(), buttons}))
            .frame(width, std::nullopt);
    sheet = declarative::keyboardShortcut(std::move(sheet), platform::ui::KeyCode::escape, 0,
                                          [close] { close(); });
    // Return is the name field's submit, which saves; a second shortcut would save twice.
    sheet = declarative::fileImporter(
        std::move(sheet), isChoosingArtwork.binding(), imageExtensions(), false,
        [self](const std::vector<std::filesystem::path>& files) { self.choseFiles(files); });
    // One alert serves two failures: a picked file that could not be loaded and a save that was
    // refused. Both raise the same flag.
    sheet = declarative::alert(
        std::move(sheet), playlistsLocalized("Couldn’t Save Artwork"), artworkSaveFailed.binding(),
        {declarative::AlertButton{playlistsLocalized("OK"), declarative::AlertButton::Role::cancel, {}}},
        playlistsLocalized(
            "Your selected image could not be saved. Try another image or check available disk space, "
            "then save again."));
    // Seeding belongs here and not in the body, where each redraw would overwrite the name being
    // typed.
    return sheet.onAppear([self] { self.appear(); });
}

} // namespace marivolt
