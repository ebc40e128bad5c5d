#include "Marivolt/WallpaperDetail/PreviewPlayer.hpp"

namespace marivolt {

void PreviewPlayer::apply(PreviewPlayerView& view) const {
    view.setAutoPlay(autoPlay);
    view.onPlayerReady = onPlayerReady;
    // Equal ids change nothing: the setter compares.
    view.setRecordID(recordID);
}

} // namespace marivolt
