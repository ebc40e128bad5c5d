/*
 * Sorts tracks into four kinds and gives each a fixed lowercase name; a value outside the enum
 * reads as "other".
 */
#pragma once

#include <string>

namespace platform::media {

enum class MediaType { video, audio, subtitle, other };

inline const char* toString(MediaType t) {
    switch (t) {
    case MediaType::video:
        return "video";
    case MediaType::audio:
        return "audio";
    case MediaType::subtitle:
        return "subtitle";
    case MediaType::other:
        return "other";
    }
    return "other";
}

} // namespace platform::media
