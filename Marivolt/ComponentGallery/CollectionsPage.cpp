/*
 * Pairs a model, which gathers collections and loads for them, with the view that draws its
 * results. When the page appears the model reads the feed, registers the collections' artwork
 * sources and starts loading the first one's members. Drawing a poster asks the model for its
 * caption band; a band that arrives later announces a change, and the next drawing picks it up.
 * The covers and members come from the model's feed collections, while the posters come from the
 * gallery catalog's own list.
 */
#include "Marivolt/ComponentGallery/CollectionsPage.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionArtworkSources.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCoverViews.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogContent.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Font;
using declarative::HorizontalAlignment;
using declarative::Text;
using declarative::VerticalAlignment;
using gallery::heading;

// Walks the feed's pages and their sections in order and keeps the first occurrence of each record
// ID: shelves holding A, B and then B, C give A, B, C. Without a manager or a feed the result is
// empty, which the page treats as having no collections yet.
std::vector<DiscoverCollection> CollectionsPageModel::feedCollections() {
    std::vector<DiscoverCollection> out;
    auto manager = CatalogManager::current();
    const auto feed = manager ? manager->discoverCatalogV3() : std::nullopt;
    if (!feed)
        return out;
    for (const auto& page : DiscoverCatalogContent::fromCatalog(*feed).pages)
        for (const auto& section : page.sections) {
            const auto* payload = section.collection();
            if (!payload)
                continue;
            // The try block is inside the section loop, so a shelf that throws costs only itself
            // and the ones after it are still read.
            try {
                const auto placement = DiscoverCollectionPlacement::fromShelf(
                    section.identifier.value_or(section.key), section.title, section.style, *payload);
                for (const auto& collection : placement.collections())
                    if (std::none_of(out.begin(), out.end(), [&](const DiscoverCollection& c) {
                            return c.recordID == collection.recordID;
                        }))
                        out.push_back(collection);
            } catch (const std::exception&) {
                // A shelf the page could not present: left out, as the Discover page does.
            }
        }
    return out;
}

// Runs when the page appears and again when the number of catalog collections changes. An
// unchanged list ends it at once, so the members aren't loaded a second time and no redraw is
// caused.
void CollectionsPageModel::refresh() {
    auto collections = feedCollections();
    if (collections == collections_)
        return;
    // Observers have to be told before the fields change, so this comes ahead of the assignment.
    objectWillChange.send(platform::reactive::Void{});
    collections_ = std::move(collections);
    DiscoverCollectionArtworkSources::shared().setOpenCollections(collections_, owner_);
    // Only the first collection's members are loaded, the same one the page names in its last
    // heading. An empty list leaves this null, and the page shows a sentence instead.
    members_ = collections_.empty() ? nullptr : DiscoverCollectionDataSource::make(collections_.front());
    if (members_) {
        // The closure holds its own reference to the source instead of reading members_, which a
        // later refresh may have replaced by the time it runs.
        auto source = members_;
        tasks_.push_back(platform::core::spawnOnMain([source] { return source->loadInitialData(); }));
    }
}

// Takes back the registration made in refresh(), found by the same owner id.
void CollectionsPageModel::leave() {
    DiscoverCollectionArtworkSources::shared().removeOpenCollections(owner_);
}

// Null means either that no band was asked for under this identifier or that it isn't ready. It
// uses find() because the subscript would insert an entry, which a const method can't do.
DiscoverCollectionCaptionCache::Bitmap CollectionsPageModel::band(const std::string& identifier) const {
    auto found = bands_.find(identifier);
    return found == bands_.end() ? nullptr : found->second.second;
}

// The page calls this for each poster on every drawing, so a repeated call has to be cheap: after
// the first one it ends at the pointer comparison. A collection without a cover gets no entry.
void CollectionsPageModel::caption(const std::string& identifier,
                                   std::shared_ptr<const platform::graphics::Image> cover) {
    if (!cover)
        return;
    // A first request inserts an entry with a null address and no band. The address only serves
    // for comparison and is never followed.
    auto& known = bands_[identifier];
    if (known.first == cover.get())
        return;
    // Noted before the rendering starts, so drawings that happen meanwhile don't start it again.
    known.first = cover.get();
    auto& cache = DiscoverCollectionCaptionCache::shared();
    // A band already in the cache needs no change announcement, since the page reads it straight
    // after this call, in the same drawing.
    if (auto cached = cache.cachedImage(cover, kPosterWidth, kPosterHeight, kCaptionHeight)) {
        known.second = cached;
        return;
    }
    // The model keeps the task handles, so a strong reference here would let a running task hold
    // its own owner alive.
    std::weak_ptr<CollectionsPageModel> weak = weak_from_this();
    tasks_.push_back(platform::core::spawnOnMain([weak, identifier, cover]() -> platform::core::Task<void> {
        auto band = co_await DiscoverCollectionCaptionCache::shared().image(cover, kPosterWidth,
                                                                            kPosterHeight, kCaptionHeight);
        // The page may have closed during the wait, in which case the band is dropped. A null band
        // announces nothing.
        if (auto self = weak.lock(); self && band) {
            self->objectWillChange.send(platform::reactive::Void{});
            self->bands_[identifier].second = band;
        }
    }));
}

namespace {

AnyView titled(const std::string& title, AnyView view) {
    return AnyView(declarative::VStack(HorizontalAlignment::leading, 6,
                                       {std::move(view), AnyView(Text(title, Font::system(11)))}));
}

// The member list of one collection, as its data source shows it.
struct CollectionMembersList : declarative::View<CollectionMembersList> {
    // Observed, so changes the data source announces while loading rebuild the summary and the
    // names.
    declarative::ObservedObject<DiscoverCollectionDataSource> source;
    AnyView body() const {
        std::string summary;
        if (source->isLoading()) {
            summary = "Loading members…";
        } else if (auto error = source->loadError()) {
            // The error is kept as an exception pointer, and its message can only be read by
            // throwing it again and catching it.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                summary = std::string("Could not load: ") + e.what();
            }
        } else {
            summary = std::to_string(source->items().size()) + " members shown, " +
                      std::to_string(source->hiddenItemCount()) + " hidden by blocked tags";
        }
        std::vector<AnyView> rows{AnyView(Text(summary, Font::system(12, declarative::FontWeight::medium)))};
        const auto members = source->items();
        // At most six names are listed, while the summary counts them all: 20 items read "20
        // members shown" above six rows.
        for (std::size_t i = 0; i < members.size() && i < 6; ++i) {
            const auto title = members[i].title().value_or(members[i].recordID().recordName);
            rows.push_back(
                AnyView(Text(title, Font::system(11))).foregroundColor(declarative::Color::hierarchical(1)));
        }
        return AnyView(declarative::VStack(HorizontalAlignment::leading, 4, rows));
    }
};

} // namespace

AnyView CollectionsPage::body() const {
    auto pageModel = model.object();
    const auto& collections = pageModel->collections();

    std::vector<AnyView> covers;
    for (const auto& collection : collections) {
        auto cover =
            DiscoverCollectionCover::make(collection, DiscoverCollectionArtworkVariant::card, false, false);
        covers.push_back(titled(collection.title,
                                AnyView(cover).frame(200, 112).clipShape(declarative::RoundedRectangle(8))));
    }

    std::vector<AnyView> posters;
    for (const auto& shown : catalog->collections()) {
        // The request has to precede the lookup below, or a band that is already cached would be
        // missed in this drawing.
        pageModel->caption(shown.identifier, shown.cover);
        const auto band = pageModel->band(shown.identifier);
        AnyView picture = shown.cover ? AnyView(declarative::Image(shown.cover).resizable())
                                            .aspectRatio(declarative::ContentMode::fill)
                                      : AnyView(DiscoverResolvedCollectionCover::placeholder());
        AnyView caption =
            band ? AnyView(declarative::Image(band).resizable()) : AnyView(declarative::EmptyView());
        AnyView title = AnyView(Text(shown.title, Font::system(13, declarative::FontWeight::semibold)))
                            .foregroundColor(declarative::Color::white())
                            .padding(10);
        // The layers are drawn in this order: picture, band, title. Aligned to the bottom, the
        // 90-point band covers the 200-point poster from 110 downwards. The fill mode can make the
        // picture larger than its frame, hence the clipping.
        AnyView poster = AnyView(declarative::ZStack(
            declarative::Alignment::bottomLeading(),
            {picture.frame(CollectionsPageModel::kPosterWidth, CollectionsPageModel::kPosterHeight).clipped(),
             caption.frame(CollectionsPageModel::kPosterWidth, CollectionsPageModel::kCaptionHeight),
             title}));
        posters.push_back(titled(band ? "caption band ready" : "caption band rendering",
                                 poster.clipShape(declarative::RoundedRectangle(10))));
    }

    auto members = pageModel->members();
    // The empty braces initialise the aggregate's View base, which comes before its source field.
    AnyView memberList = members
                             ? AnyView(CollectionMembersList{
                                   {}, declarative::ObservedObject<DiscoverCollectionDataSource>(members)})
                             : AnyView(Text("The catalog has no curated collections yet.", Font::system(12)));

    AnyView content = AnyView(declarative::VStack(
        HorizontalAlignment::leading, 12,
        {AnyView(Text("Collections", Font::system(22, declarative::FontWeight::bold))),
         heading("Collection covers"), AnyView(declarative::HStack(VerticalAlignment::top, 14, covers)),
         heading("Posters with their caption band"),
         AnyView(declarative::HStack(VerticalAlignment::top, 14, posters)),
         heading(collections.empty() ? std::string("Members")
                                     : "Members of \"" + collections.front().title + "\""),
         memberList}));
    // The catalog may still be empty when the page appears, so a later change in the number of its
    // collections, say from 0 to 2, runs the same refresh again.
    auto refresh = [pageModel] { pageModel->refresh(); };
    return AnyView(
               declarative::ScrollView(content.padding(24).frame(declarative::FlexibleFrame{
                   .maxWidth = declarative::infinity, .alignment = declarative::Alignment::topLeading()})))
        .onAppear(refresh)
        .onChange(catalog->collections().size(),
                  std::function<void(const std::size_t&, const std::size_t&)>(
                      [pageModel](const std::size_t&, const std::size_t&) { pageModel->refresh(); }))
        .onDisappear([pageModel] { pageModel->leave(); });
}

} // namespace marivolt
