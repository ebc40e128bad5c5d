#include "Marivolt/ComponentGallery/HeroPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "MarivoltUI/Cards/MarivoltSourceCardVisual.hpp"
#include "MarivoltUI/Effects/Aurora.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollView.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/declarative/WindowChrome.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
namespace core = platform::core;
namespace ui = platform::ui;
using declarative::Alignment;
using declarative::AnyView;
using declarative::Color;
using declarative::FlexibleFrame;
using declarative::Font;
using declarative::FontWeight;
using declarative::Text;
using Context = AtmosphericHeroScrollContext<HeroPageItem>;
using Picture = std::shared_ptr<const platform::graphics::Image>;

std::shared_ptr<HeroPageModel> HeroPageModel::make(std::shared_ptr<GalleryCatalog> catalog) {
    auto model = std::shared_ptr<HeroPageModel>(new HeroPageModel(std::move(catalog)));
    model->reload();
    return model;
}

void HeroPageModel::reload() {
    const auto& source = catalog_->source();
    const auto listed = source.heroes ? source.heroes() : std::vector<GalleryWallpaper>{};
    auto items = items_.get();
    bool changed = items.size() != listed.size();
    for (std::size_t i = 0; !changed && i < listed.size(); ++i)
        changed = items[i].id != listed[i].identifier;
    if (!changed)
        return;
    std::vector<HeroPageItem> next;
    for (const auto& hero : listed)
        next.push_back({hero.identifier, hero.title, nullptr});
    items_.set(next);
    if (!source.thumbnail)
        return;
    for (const auto& hero : listed) {
        std::weak_ptr<HeroPageModel> weak = weak_from_this();
        auto load = source.thumbnail;
        const std::string identifier = hero.identifier;
        const std::string media = hero.thumbnailIdentifier.empty() ? identifier : hero.thumbnailIdentifier;
        loads_.push_back(core::spawnOnMain([weak, load, identifier, media]() -> core::Task<void> {
            Picture picture;
            try {
                picture = co_await load(media);
            } catch (...) {
                picture = nullptr; // the atmosphere keeps its colour for this item
            }
            auto self = weak.lock();
            if (!self || !picture)
                co_return;
            auto items = self->items_.get();
            for (auto& item : items)
                if (item.id == identifier)
                    item.still = picture;
            self->items_.set(items);
        }));
    }
    std::erase_if(loads_, [](const auto& handle) { return handle.isDone(); });
}

AtmosphericHeroScrollConfiguration heroPageConfiguration() {
    return AtmosphericHeroScrollConfiguration{
        320,                                              // minimumHeroHeight
        560,                                              // maximumHeroHeight
        2.35,                                             // heroAspectRatio
        240,                                              // scrollFadeExtension
        0.75,                                             // scrollOffsetUpdateThreshold
        0.005,                                            // pageProgressUpdateThreshold
        0,                                                // heroMediaVerticalOffset
        140,                                              // heroMediaBottomFadeHeight
        false,                                            // extendsHeroMediaBackground
        0.9,                                              // atmosphericImageOpacity
        1.5,                                              // atmosphericImageSaturation
        0,                                                // atmosphericImageVerticalOffset
        60,                                               // atmosphericImageBlurRadius
        0,                                                // atmosphericImageMaskVerticalOffset
        360,                                              // atmosphericMinimumExtraHeight
        0.85,                                             // transitionMaterialOpacity
        0.3,                                              // transitionMaterialTintOpacity
        0.5,                                              // transitionMaterialScrollTintBoost
        180,                                              // transitionMaterialFadeHeight
        120,                                              // transitionMaterialContinuationHeight
        40,                                               // transitionMaterialVerticalOffset
        ui::VisualEffectView::Material::hudWindow,        // transitionMaterial
        ui::VisualEffectView::BlendingMode::withinWindow, // transitionMaterialBlendingMode
        atmosphereBase(),                                 // backgroundColor
        false,                                            // fillsViewportHeight
        12,                                               // boundaryMaterialFadeAboveHeight
        36,                                               // boundaryMaterialFadeBelowHeight
        0.08};                                            // boundaryMaterialTintOpacity
}

namespace {

AnyView still(const Picture& picture) {
    if (!picture)
        return AnyView(Color::clear());
    return AnyView(declarative::Image(picture).resizable())
        .aspectRatio(declarative::ContentMode::fill)
        .frame(FlexibleFrame{.maxWidth = declarative::infinity, .maxHeight = declarative::infinity})
        .clipped();
}

// The stills behind the hero, the next one fading in as the row pages.
AnyView heroMedia(const Context& context) {
    const auto paging = AtmosphericHeroPaging::at(context.items.size(), context.fractionalPage);
    std::vector<AnyView> layers;
    if (paging.current)
        layers.push_back(still(context.items[*paging.current].still));
    if (paging.next && paging.transitionProgress > 0)
        layers.push_back(still(context.items[*paging.next].still).opacity(paging.transitionProgress));
    return AnyView(declarative::ZStack(std::move(layers)));
}

AnyView roundButton(const std::string& label, std::function<void()> action) {
    AnyView face = AnyView(Text(label, Font::system(20, FontWeight::semibold)))
                       .foregroundColor(Color::white())
                       .frame(HeroPage::buttonSize, HeroPage::buttonSize)
                       .background(AnyView(declarative::Circle().fill(Color::black().opacity(0.45))));
    return declarative::buttonStyle(AnyView(declarative::Button(face, std::move(action))),
                                    declarative::PlainButtonStyle{});
}

// The paged hero row: one page per item with its title, over the hero media; the buttons move
// the row a page at a time.
AnyView heroRow(const Context& context, platform::declarative::State<platform::graphics::Point> offset) {
    const auto items = context.items;
    const auto report = context.updateHeroPageProgress;
    const double page = context.fractionalPage;
    return AnyView(declarative::GeometryReader([items, report, page,
                                                offset](const declarative::GeometryProxy& proxy) {
        const double width = std::max(1.0, proxy.size().width);
        const double height = proxy.size().height;
        std::vector<AnyView> pages;
        for (const auto& item : items) {
            pages.push_back(
                AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 4,
                                            {AnyView(Text("Featured", Font::system(13, FontWeight::semibold)))
                                                 .foregroundColor(Color::white().opacity(0.8)),
                                             AnyView(Text(item.title, Font::system(34, FontWeight::bold)))
                                                 .foregroundColor(Color::white())}))
                    .padding(40)
                    .frame(width, height, Alignment::bottomLeading()));
        }
        AnyView row =
            AnyView(declarative::ScrollView(declarative::Axes::horizontal, false,
                                            AnyView(declarative::HStack(declarative::VerticalAlignment::top,
                                                                        0, std::move(pages))))
                        .scrollTargetBehavior(std::make_shared<declarative::PagingScrollTargetBehavior>())
                        .onScrollGeometryChange([report, width](const declarative::ScrollGeometry&,
                                                                const declarative::ScrollGeometry& now) {
                            report(now.contentOffset.x / width);
                        })
                        .scrollPosition(offset.binding()));
        const double last = items.empty() ? 0 : double(items.size() - 1);
        auto go = [offset, width, page, last](double step) {
            const double target = std::clamp(std::round(page) + step, 0.0, last);
            declarative::withAnimation(declarative::Animation::easeInOut(0.35), [&] {
                offset.set({target * width, 0});
            });
        };
        AnyView buttons = AnyView(declarative::HStack(declarative::VerticalAlignment::center, 10,
                                                      {roundButton("<", [go] { go(-1); }),
                                                       roundButton(">", [go] { go(1); })}))
                              .padding(HeroPage::buttonInset);
        return row.overlay(std::move(buttons), Alignment::bottomTrailing());
    }));
}

AnyView cardRows(const std::vector<GalleryWallpaper>& wallpapers) {
    std::vector<AnyView> rows{gallery::heading("From the catalog")};
    for (std::size_t start = 0; start < wallpapers.size(); start += 4) {
        std::vector<AnyView> cards;
        for (std::size_t i = start; i < std::min(wallpapers.size(), start + 4); ++i)
            cards.push_back(
                AnyView(MarivoltSourceCardVisual(wallpapers[i].title, CardImage(wallpapers[i].thumbnail),
                                                 !wallpapers[i].thumbnail, SceneCapabilities{}))
                    .frame(200, 113));
        rows.push_back(
            AnyView(declarative::HStack(declarative::VerticalAlignment::top, 16, std::move(cards))));
    }
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 16, std::move(rows)))
        .padding(24)
        .frame(FlexibleFrame{.maxWidth = declarative::infinity, .alignment = Alignment::leading()})
        .padding(declarative::edgeBottom, 400);
}

} // namespace

AnyView HeroPage::body() const {
    auto source = model.object();
    const auto wallpapers = catalog->wallpapers();
    auto offset = heroOffset;
    AnyView page(AtmosphericHeroScrollView<HeroPageItem>(
        source->items(), std::nullopt, "Hero", heroPageConfiguration(), true,
        [](const HeroPageItem& item) { return item.still; },
        [](const std::vector<HeroPageItem>& visible) {
            std::string ids;
            for (const auto& item : visible)
                ids += (ids.empty() ? "" : ", ") + item.id;
            pelwarn::AppLogger::info("Hero page atmosphere shows " +
                                         (ids.empty() ? std::string("nothing") : ids),
                                     "HeroPage", "onVisibleAtmosphericItemsChange", __LINE__);
        },
        [offset](const Context& context) { return heroRow(context, offset); },
        [](const Context& context) { return heroMedia(context); },
        [wallpapers](const Context&) { return cardRows(wallpapers); }));
    const auto count = wallpapers.size();
    // The pane is part of the Components window, whose title stays: the navigation scroll view's
    // title (empty at the top, "Hero" past the hero) would rename the window.
    page = declarative::navigationTitle(std::move(page), "Components");
    return page.onAppear([source] { source->reload(); })
        .onChange<std::size_t>(count, [source](const std::size_t&, const std::size_t&) { source->reload(); });
}

} // namespace marivolt
