/*
 * Answers what transform, opacity and instruction apply at a given time of a composition, and
 * builds compositions from an asset's video track. The setters put values and ramps into one list
 * per property, sorted by start time with no two entries at the same time; the queries search that
 * list by bisection and rely on this order. A held value and a ramp share one record and differ
 * only in whether its duration is numeric. Interpolation is a separate step on top of the ramp
 * that the search returns.
 */
#include "Platform/media/VideoComposition.hpp"

#include "Platform/media/Asset.hpp"
#include "Platform/media/MediaError.hpp"

#include <algorithm>
#include <cmath>

namespace platform::media {

// ---- Layer instructions ----

template <class Value>
std::optional<VideoCompositionLayerInstruction::Ramp<Value>>
VideoCompositionLayerInstruction::rampAt(const std::vector<Setting<Value>>& settings, const MediaTime& time) {
    // The first setting that starts after `time`; the one before it is in force. A setting
    // therefore applies from its exact start time on.
    auto after = std::upper_bound(settings.begin(), settings.end(), time,
                                  [](const MediaTime& t, const Setting<Value>& s) { return t < s.at; });
    if (after == settings.begin() || !time.isValid()) {
        return std::nullopt;
    }
    const Setting<Value>& s = *std::prev(after);
    MediaTime next = after == settings.end() ? MediaTime::positiveInfinity() : after->at;
    // The time from `from` to the next setting, or infinity when this is the last one.
    auto upTo = [&](const MediaTime& from) {
        return next.isNumeric() ? next - from : MediaTime::positiveInfinity();
    };
    if (!s.duration.isNumeric()) {
        return Ramp<Value>{s.start, s.end, {s.at, upTo(s.at)}};
    }
    MediaTime end = s.at + s.duration;
    // A ramp keeps its full range even if the next setting cuts it short, so its slope does not
    // change: a 4 s ramp from 0 to 1 with another setting 3 s after its start reaches 0.75 and is
    // then replaced.
    if (time < end || !(end < next)) {
        return Ramp<Value>{s.start, s.end, {s.at, s.duration}};
    }
    // Past the end of a ramp and before the next setting, its end value holds.
    return Ramp<Value>{s.end, s.end, {end, upTo(end)}};
}

// Keeps the list sorted and its start times unique, as rampAt needs. An entry at the same time is
// overwritten whatever its kind, so a ramp can replace a held value and the other way round.
template <class Value>
void VideoCompositionLayerInstruction::insert(std::vector<Setting<Value>>& settings, Setting<Value> setting) {
    auto at = std::lower_bound(settings.begin(), settings.end(), setting.at,
                               [](const Setting<Value>& s, const MediaTime& t) { return s.at < t; });
    if (at != settings.end() && at->at == setting.at) {
        *at = std::move(setting);
    } else {
        settings.insert(at, std::move(setting));
    }
}

namespace {

// How far into a ramp `time` lies, 0...1; 0 for a setting that holds.
double fractionOf(const MediaTimeRange& range, const MediaTime& time) {
    // An endless range has no fraction, and a zero duration would divide by zero; both count as
    // the start of the ramp.
    if (!range.duration.isNumeric() || range.duration <= MediaTime::zero()) {
        return 0;
    }
    double f = (time - range.start).seconds() / range.duration.seconds();
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}

} // namespace

std::optional<VideoCompositionLayerInstruction::Ramp<graphics::AffineTransform>>
VideoCompositionLayerInstruction::transformRamp(const MediaTime& time) const {
    return rampAt(transforms_, time);
}

std::optional<VideoCompositionLayerInstruction::Ramp<float>>
VideoCompositionLayerInstruction::opacityRamp(const MediaTime& time) const {
    return rampAt(opacities_, time);
}

graphics::AffineTransform VideoCompositionLayerInstruction::transform(const MediaTime& time) const {
    auto ramp = transformRamp(time);
    if (!ramp) {
        return graphics::AffineTransform::identity();
    }
    double f = fractionOf(ramp->timeRange, time);
    // The start value is returned untouched, which spares held settings the arithmetic.
    if (f == 0) {
        return ramp->start;
    }
    // The six components are mixed independently, not as angle and scale. Halfway from the
    // identity to a quarter turn, a is 0.5 and b has half its final value, so the picture shrinks
    // while it turns.
    auto mix = [f](double x, double y) { return x + (y - x) * f; };
    const auto &a = ramp->start, &b = ramp->end;
    return {mix(a.a, b.a), mix(a.b, b.b), mix(a.c, b.c), mix(a.d, b.d), mix(a.tx, b.tx), mix(a.ty, b.ty)};
}

// The value is not limited to 0...1 here; VideoCompositor::next clamps it before drawing.
float VideoCompositionLayerInstruction::opacity(const MediaTime& time) const {
    auto ramp = opacityRamp(time);
    if (!ramp) {
        return 1.0f;
    }
    double f = fractionOf(ramp->timeRange, time);
    return static_cast<float>(ramp->start + (ramp->end - ramp->start) * f);
}

std::shared_ptr<MutableVideoCompositionLayerInstruction>
MutableVideoCompositionLayerInstruction::make(int trackID) {
    auto layer = std::make_shared<MutableVideoCompositionLayerInstruction>();
    layer->trackID_ = trackID;
    return layer;
}

std::shared_ptr<MutableVideoCompositionLayerInstruction>
MutableVideoCompositionLayerInstruction::make(const AssetTrack& track) {
    return make(track.trackID());
}

void MutableVideoCompositionLayerInstruction::setTransform(const graphics::AffineTransform& transform,
                                                           const MediaTime& at) {
    // A time that is not numeric has no place in the sorted list, so the call is ignored without
    // an error. The invalid duration marks the value as held.
    if (at.isNumeric()) {
        insert(transforms_,
               Setting<graphics::AffineTransform>{transform, transform, at, MediaTime::invalid()});
    }
}

void MutableVideoCompositionLayerInstruction::setTransformRamp(const graphics::AffineTransform& from,
                                                               const graphics::AffineTransform& to,
                                                               const MediaTimeRange& range) {
    // A range with a start or duration that is not numeric, or with a negative duration, leaves
    // the list as it was. The opacity ramps follow the same rule.
    if (range.start.isNumeric() && range.duration.isNumeric() && range.duration >= MediaTime::zero()) {
        insert(transforms_, Setting<graphics::AffineTransform>{from, to, range.start, range.duration});
    }
}

void MutableVideoCompositionLayerInstruction::setOpacity(float opacity, const MediaTime& at) {
    if (at.isNumeric()) {
        insert(opacities_, Setting<float>{opacity, opacity, at, MediaTime::invalid()});
    }
}

void MutableVideoCompositionLayerInstruction::setOpacityRamp(float from, float to,
                                                             const MediaTimeRange& range) {
    if (range.start.isNumeric() && range.duration.isNumeric() && range.duration >= MediaTime::zero()) {
        insert(opacities_, Setting<float>{from, to, range.start, range.duration});
    }
}

// ---- Video compositions ----

std::shared_ptr<const VideoCompositionInstruction>
VideoComposition::instruction(const MediaTime& time) const {
    // Null entries are skipped, and where instructions overlap the first in the list wins.
    for (const auto& i : instructions_) {
        if (i && i->timeRange().containsTime(time)) {
            return i;
        }
    }
    return nullptr;
}

MediaTime VideoComposition::effectiveFrameInterval() const {
    // A source track outranks a valid frame duration. makeWithPropertiesOf sets both, so its
    // compositions give no interval here as long as the track's ID is not 0.
    if (sourceTrackIDForFrameTiming_ != 0 || !frameDuration_.isNumeric() ||
        frameDuration_ <= MediaTime::zero()) {
        return MediaTime::invalid();
    }
    return frameDuration_;
}

std::shared_ptr<MutableVideoComposition> VideoComposition::mutableCopy() const {
    auto copy = std::make_shared<MutableVideoComposition>();
    copy->setFrameDuration(frameDuration_);
    copy->setRenderSize(renderSize_);
    copy->setSourceTrackIDForFrameTiming(sourceTrackIDForFrameTiming_);
    // Only the list is copied; both compositions point to the same instruction objects.
    copy->setInstructions(instructions_);
    return copy;
}

core::Task<std::shared_ptr<MutableVideoComposition>>
MutableVideoComposition::makeWithPropertiesOf(std::shared_ptr<const Asset> asset) {
    if (!asset) {
        throw MediaError(MediaError::Code::invalidArgument, "No asset to take the video properties from");
    }
    AssetTrackList video = co_await asset->loadTracks(MediaType::video);
    if (video.empty()) {
        throw MediaError(MediaError::Code::noVideoTrack, "The asset has no video track to compose");
    }
    const TrackInfo& t = video.front()->info();
    auto composition = make();
    MediaTime frame = t.minFrameDuration;
    // Without a usable minimum duration the nominal rate is inverted: 25 pictures per second
    // become 24000/600000 s. With no usable rate either, 1/30 s is taken.
    if (!frame.isNumeric() || frame <= MediaTime::zero()) {
        frame = t.nominalFrameRate > 0 && std::isfinite(t.nominalFrameRate)
                    ? MediaTime::fromSeconds(1.0 / t.nominalFrameRate, 600000)
                    : MediaTime(1, 30);
    }
    composition->setFrameDuration(frame);
    // The render size is that of the transformed bounds, so a 1920x1080 track stored with a
    // quarter turn gives 1080x1920. The natural size stands in when the transformed rectangle is
    // null.
    graphics::Rect shown =
        t.preferredTransform.apply(graphics::Rect(0, 0, t.naturalSize.width, t.naturalSize.height));
    composition->setRenderSize(shown.isNull() ? t.naturalSize
                                              : graphics::Size{shown.width(), shown.height()});
    composition->setSourceTrackIDForFrameTiming(t.trackID);
    co_return composition;
}

} // namespace platform::media
