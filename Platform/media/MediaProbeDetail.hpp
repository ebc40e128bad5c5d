/*
 * Describes an already opened FFmpeg context, one stream or the whole file.
 */
#pragma once

#include "Platform/media/MediaProbe.hpp"

struct AVFormatContext;

namespace platform::media::detail {

TrackInfo describeStream(AVFormatContext* ctx, int index);
MediaFileInfo describeFile(AVFormatContext* ctx);

} // namespace platform::media::detail
