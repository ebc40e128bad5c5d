#include "Marivolt/DiscoverHero/DiscoverHeroContentView.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorPlayControl.hpp"
#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Marivolt/WallpaperDetail/Screen/MarivoltDetailView.hpp"

namespace marivolt {

namespace dv = platform::declarative;

void installWallpaperDetailScreens() {
    auto& table = AppNavigationSlots::shared();
    // One screen per route value: the destination gives each its own identity, so a new record
    // list (or another selection) starts with fresh state.
    auto screen = [](const BrowserDestinationContent& content) {
        return dv::AnyView(MarivoltDetailView(content.detailRecords, content.detailFirstRecordName));
    };
    for (const auto& route : {BrowserRoute::marivoltDetail(MarivoltRecord(platform::cloud::Record::make(
                                  MarivoltRecord::recordType, platform::cloud::RecordID("route")))),
                              BrowserRoute::marivoltDetailSequence(MarivoltDetailSequence({}, ""))}) {
        auto& entry = table.destinations[route.ordinal()];
        if (!entry)
            entry = screen;
    }
    // The Discover hero's button, in the detail look on the hero's prominent glass.
    DiscoverHeroContentView::setDownloadButtonBuilder([](const MarivoltCatalogItem& item) {
        return dv::buttonStyle(dv::AnyView(DownloadMarivoltButton(item.marivoltId, item.version,
                                                                  DownloadButtonStyle::detail)),
                               DetailGlassButtonStyle{true});
    });
    LibraryInspectorPlayControl::setDownloadButtonBuilder([](const std::string& recordName, std::int64_t version) {
        return dv::AnyView(DownloadMarivoltButton(recordName, version, DownloadButtonStyle::inspector));
    });
}

} // namespace marivolt
