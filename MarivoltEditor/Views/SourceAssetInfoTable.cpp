/*
 * Lays out a two-column table that sets the source video's properties beside those planned for the
 * output. `rows` copies the current values out of the observed objects into plain structs and
 * passes them to `detailRows`, which supplies the icon and texts of each row. `body` calls `rows`
 * whenever it is evaluated and turns each result into a pair of `DetailItem` cells under the
 * matching headers.
 */
#include "MarivoltEditor/Views/SourceAssetInfoTable.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"
#include "Platform/declarative/Symbols.hpp"

#include <limits>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::Alignment;
using declarative::AnyView;
using declarative::Color;
using declarative::FlexibleFrame;
using declarative::Font;
using declarative::FontWeight;

namespace {

constexpr double unlimited = std::numeric_limits<double>::infinity();

// Unlimited width lets the two cells of a row share the space evenly, so headers and values line
// up without a fixed column width.
AnyView leadingColumn(AnyView view) {
    return view.frame(FlexibleFrame{.maxWidth = unlimited, .alignment = Alignment::leading()});
}

} // namespace

AnyView DetailItem::body() const {
    // The fixed width of 12 makes the texts start at the same x position in every row, however
    // wide the symbol is.
    AnyView symbol = AnyView(declarative::Image::systemName(icon))
                         .font(Font::system(11, FontWeight::medium))
                         .foregroundColor(Color::blue())
                         .frame(12, std::nullopt);
    AnyView text = AnyView(declarative::Text(value))
                       .font(Font::system(11, FontWeight::medium))
                       .foregroundColor(Color::primary())
                       .lineLimit(1);
    return leadingColumn(AnyView(declarative::HStack(declarative::VerticalAlignment::center, 6,
                                                     {std::move(symbol), std::move(text)})));
}

std::array<DetailRowTexts, 6> SourceAssetInfoTable::rows(const SourceAssetInfo& source, const VideoOutputInfo& output,
                                                         const MarivoltEditor& editor, bool includeAudio,
                                                         const std::string& localeIdentifier) {
    // Both structs are filled by position, so the order here must follow the order of their
    // fields.
    SourceDetailFacts facts{source.width.get(),    source.height.get(),   source.frameRate.get(),
                            source.bitrate.get(),  source.duration.get(), source.fileSize.get(),
                            source.codecType.get(), source.hasAudio.get()};
    OutputDetailFacts planned{output.width.get(), output.height.get(), output.frameRate.get(),
                              output.targetBitrate.get()};
    // Stays empty without a trimmed asset, which keeps "no trimmed duration" distinct from a
    // duration of zero. The trimmed flag is passed separately.
    std::optional<double> trimmed;
    if (const auto& asset = editor.currentTrimmedAsset())
        trimmed = asset->duration().seconds();
    return detailRows(facts, planned, editor.hasBeenTrimmed.get(), trimmed, includeAudio, localeIdentifier);
}

AnyView SourceAssetInfoTable::body() const {
    auto header = [](const char* key) {
        return leadingColumn(AnyView(declarative::Text(editorLocalizedString(key)))
                                 .font(Font::system(10, FontWeight::medium))
                                 .foregroundColor(Color::hierarchical(1)));
    };
    AnyView headerRow(declarative::HStack(declarative::VerticalAlignment::center, std::nullopt,
                                          {header("Source"), header("Target")}));
    std::vector<AnyView> rowViews;
    const auto texts = rows(*sourceAsset, *outputInfo, *marivoltEditor, includeAudio);
    // The index identifies the row: 4, the fifth of the six, is treated as audio below. Reordering
    // what `detailRows` returns means changing that number as well.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto& row = texts[i];
        AnyView view(declarative::HStack(declarative::VerticalAlignment::center, std::nullopt,
                                         {leadingColumn(AnyView(DetailItem(row.icon, row.source))),
                                          leadingColumn(AnyView(DetailItem(row.icon, row.target)))}));
        // Only the audio row animates, when the audio choice changes.
        if (i == 4)
            view = view.animation(pelwarn::quickEaseInOut(), includeAudio);
        rowViews.push_back(std::move(view));
    }
    return AnyView(declarative::VStack(
        declarative::HorizontalAlignment::leading, 8,
        {std::move(headerRow),
         AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 4, std::move(rowViews)))}));
}

} // namespace marivolt
