/*
 * Returns the source facts to their unanalyzed state field by field, with isAnalyzed and
 * analysisError cleared after the facts they describe.
 */
#include "MarivoltEditor/VideoEncoder/SourceAssetInfo.hpp"

namespace marivolt {

void SourceAssetInfo::reset() {
    url = std::nullopt;
    fileName = std::string();
    fileSize = 0;
    duration = 0.0;
    width = 0;
    height = 0;
    frameRate = 0.0;
    codecType = std::string();
    hasAudio = false;
    bitrate = 0.0;
    isAnalyzed = false;
    analysisError = nullptr;
}

} // namespace marivolt
