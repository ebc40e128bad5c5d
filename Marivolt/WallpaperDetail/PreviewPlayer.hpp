#pragma once

#include "Marivolt/WallpaperDetail/PreviewPlayerView.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>

namespace marivolt {

// The preview player in declarative content: hosts one PreviewPlayerView. Made with a zero frame
// and then auto-play, the callback and the record (which starts the load); each update sets
// auto-play and the callback and, only when it differs, the record; dismantling tears it down.
struct PreviewPlayer : platform::declarative::ViewRepresentable<PreviewPlayer> {
    platform::cloud::RecordID recordID;
    bool autoPlay = true;
    std::function<void(std::shared_ptr<platform::media::Player>)> onPlayerReady;
    // Where the view's players come from; empty: the preview manager.
    PreviewPlayerView::PreviewLoader previewLoader;

    std::shared_ptr<PreviewPlayerView> makeView(auto&) const {
        auto view = PreviewPlayerView::make();
        if (previewLoader) {
            view->previewLoader = previewLoader;
        }
        apply(*view);
        return view;
    }
    void updateView(PreviewPlayerView& view, auto&) const { apply(view); }
    static void dismantleView(PreviewPlayerView& view, std::monostate&) { view.tearDown(); }

    void apply(PreviewPlayerView& view) const;
};

} // namespace marivolt
