/*
 * Puts up to two inspector panes side by side: one for the library's default wallpaper, one for a
 * record built in memory from the catalog's first wallpaper. Each source is tested on its own, so
 * either pane can appear without the other, and a line of text stands in when both are absent. The
 * `pane` helper gives both the same size, background and heading.
 */
#include "Marivolt/ComponentGallery/LibraryInspectorPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorView.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/cloud/Record.hpp"

namespace marivolt {

namespace dv = platform::declarative;
using dv::AnyView;
using gallery::heading;

namespace {

// One pane as the Library's inspector column holds it: fixed width, on the column's background.
AnyView pane(const std::string& title, const LibraryItem& item) {
    // The binding is constant, so the inspector cannot change it from here. The item's identifier
    // is the view's identity, so state kept for one item is not carried over to another.
    AnyView inspector =
        AnyView(LibraryInspectorView(item, dv::Binding<bool>::constant(false), LibraryInspectorView::Services::shared()))
            .id(dv::IdentityValue(item.id()))
            .frame(LibraryInspectorPage::paneWidth, LibraryInspectorPage::paneHeight)
            .background(AnyView(dv::RoundedRectangle(10).fill(
                dv::Color::system(platform::ui::SystemColor::controlBackground))));
    return AnyView(dv::VStack(dv::HorizontalAlignment::leading, 8, {heading(title), inspector}));
}

} // namespace

AnyView LibraryInspectorPage::body() const {
    std::vector<AnyView> panes;
    const auto library = AppServices::shared()->library();
    // A null library and a failed lookup both end as a null pointer here, and the pane is then
    // left out.
    if (auto local = library ? library->fetchMarivolt(Library::defaultMarivoltIdentifier) : nullptr) {
        const auto item = LibraryItem::local(local);
        panes.push_back(pane("In the library: " + item.title(), item));
    }
    const auto wallpapers = catalog->wallpapers();
    if (!wallpapers.empty()) {
        const auto& first = wallpapers.front();
        // Only the identifier and title come from the catalog; size, duration and tags are fixed
        // sample values. The record is filled in completely before LibraryItem::remote receives
        // it.
        MarivoltRecord record(platform::cloud::Record::make(MarivoltRecord::recordType,
                                                            platform::cloud::RecordID(first.identifier)));
        record.setTitle(first.title);
        record.setWidth(3840);
        record.setHeight(2160);
        record.setDuration(42);
        record.setTags({"gallery", "catalog"});
        panes.push_back(pane("A remote favourite: " + first.title, LibraryItem::remote(record)));
    }
    if (panes.empty()) {
        return AnyView(dv::Text::verbatim("Neither the library nor the catalog has wallpapers yet.")).padding(24);
    }
    return AnyView(dv::ScrollView(AnyView(dv::HStack(dv::VerticalAlignment::top, 24, std::move(panes))).padding(24)));
}

} // namespace marivolt
