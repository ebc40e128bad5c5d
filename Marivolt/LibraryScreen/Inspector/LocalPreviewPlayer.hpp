#pragma once

#include "Marivolt/LibraryScreen/Inspector/LocalPreviewPlayerView.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// The local preview player in declarative content: made with its URL, updated with the current
// one (an equal URL keeps the running player), torn down when dismantled.
struct LocalPreviewPlayer : platform::declarative::ViewRepresentable<LocalPreviewPlayer> {
    platform::foundation::URL url;

    explicit LocalPreviewPlayer(platform::foundation::URL u) : url(std::move(u)) {}

    std::shared_ptr<LocalPreviewPlayerView> makeView(auto&) const {
        auto view = LocalPreviewPlayerView::make();
        view->load(url);
        return view;
    }
    void updateView(LocalPreviewPlayerView& view, auto&) const { view.update(url); }
    static void dismantleView(LocalPreviewPlayerView& view, std::monostate&) { view.tearDown(); }
};

} // namespace marivolt
