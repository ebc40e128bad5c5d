/*
 * Renders a video composition into a series of pictures, one per frame duration, as 10-bit values
 * in 4:2:0 planes. The constructor records which source spans each track plays; each call of
 * next() then advances one frame, fills a canvas with the background and lays the tracks' pictures
 * on it from the bottom layer up. pictureAt finds the span, decodes forward to the picture due and
 * converts it, after which blit copies it in place or resample draws it through a free transform.
 * Each track keeps its decoder and last converted picture between calls, which works because the
 * times only ever increase.
 */
#include "Platform/media/VideoCompositor.hpp"

#include "Platform/media/Composition.hpp"
#include "Platform/media/MediaError.hpp"

#include <algorithm>
#include <cmath>

namespace platform::media::detail {

namespace {

// Values this close to zero count as zero, which absorbs rounding such as the cosine of a quarter
// turn computed in floating point.
constexpr double kTiny = 1e-9;

// A picture filled with one colour, BT.709 full range.
PixelBuffer filled(int width, int height, const VideoCompositionInstruction::Color& color) {
    PixelBuffer canvas;
    canvas.width = width;
    canvas.height = height;
    auto unit = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
    double r = unit(color.red), g = unit(color.green), b = unit(color.blue);
    double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    // The divisors are twice one minus the weight of blue or red, so the differences span
    // -0.5...0.5 before the shift. Pure red gives the words 217, 394 and 1023.
    double cb = (b - y) / 1.8556 + 0.5;
    double cr = (r - y) / 1.5748 + 0.5;
    // Rounds to the nearest 10-bit value, so black becomes 0 for luma and 512 for both chroma
    // planes (0.5 * 1023 = 511.5, rounded up).
    auto word = [](double v) {
        return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 1023.0));
    };
    std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::size_t chroma =
        static_cast<std::size_t>(canvas.chromaWidth()) * static_cast<std::size_t>(canvas.chromaHeight());
    canvas.planes[0].assign(luma, word(y));
    canvas.planes[1].assign(chroma, word(cb));
    canvas.planes[2].assign(chroma, word(cr));
    return canvas;
}

int sign(double v) {
    return v > kTiny ? 1 : v < -kTiny ? -1 : 0;
}

// Whether the transform keeps a picture's edges on the axes (scales, translations, quarter turns
// and mirrorings), and the unit orientation it turns the picture by.
std::optional<FrameOrientation> rectilinear(const graphics::AffineTransform& t) {
    // Only the signs are kept, as the scale shows in the size of the transformed bounds: (0, 2,
    // -2, 0) becomes (0, 1, -1, 0).
    FrameOrientation o{sign(t.a), sign(t.b), sign(t.c), sign(t.d)};
    bool straight = o.b == 0 && o.c == 0 && o.a != 0 && o.d != 0;
    bool turned = o.a == 0 && o.d == 0 && o.b != 0 && o.c != 0;
    if (!straight && !turned) {
        return std::nullopt;
    }
    return o;
}

// Blends one word: 100 under 900 at opacity 0.25 gives 300. With an opacity in 0...1 the result
// lies between the two inputs and so fits the 16 bits.
std::uint16_t mixed(std::uint16_t under, double over, double opacity) {
    return static_cast<std::uint16_t>(std::lround(under + (over - under) * opacity));
}

// `picture` laid over `canvas` with its top-left corner at (x, y), both even.
void blit(PixelBuffer& canvas, const PixelBuffer& picture, int x, int y, float opacity) {
    for (int p = 0; p < 3; ++p) {
        int cw = p ? canvas.chromaWidth() : canvas.width, ch = p ? canvas.chromaHeight() : canvas.height;
        int pw = p ? picture.chromaWidth() : picture.width, ph = p ? picture.chromaHeight() : picture.height;
        // Chroma planes have half the resolution, so the corner is halved for them; an odd one
        // would shift colour against luma.
        int ox = p ? x / 2 : x, oy = p ? y / 2 : y;
        // The part of the picture that falls on the canvas, in picture columns. With the corner at
        // x = -6, luma starts at column 6 and chroma at column 3.
        int col0 = std::max(0, -ox), col1 = std::min(pw, cw - ox);
        int row0 = std::max(0, -oy), row1 = std::min(ph, ch - oy);
        if (col1 <= col0) {
            return;
        }
        for (int row = row0; row < row1; ++row) {
            const std::uint16_t* from = picture.planes[p].data() + static_cast<std::size_t>(row) * pw + col0;
            std::uint16_t* to =
                canvas.planes[p].data() + static_cast<std::size_t>(row + oy) * cw + (col0 + ox);
            // Opaque rows are copied whole, without reading what lies beneath.
            if (opacity >= 1.0f) {
                std::copy(from, from + (col1 - col0), to);
                continue;
            }
            for (int i = 0; i < col1 - col0; ++i) {
                to[i] = mixed(to[i], from[i], opacity);
            }
        }
    }
}

// Bilinear sample of a plane at (u, v) in pixel-centre coordinates.
double sample(const std::vector<std::uint16_t>& plane, int width, int height, double u, double v) {
    // Whole numbers are pixel centres here, and the fractions weigh the four neighbours.
    double fu = std::floor(u), fv = std::floor(v);
    double ax = u - fu, ay = v - fv;
    auto at = [&](double x, double y) {
        // Neighbours beyond the border repeat the edge pixel: at u = -0.5 both columns clamp to 0,
        // so the edge value comes out unchanged.
        int ix = std::clamp(static_cast<int>(x), 0, width - 1);
        int iy = std::clamp(static_cast<int>(y), 0, height - 1);
        return static_cast<double>(plane[static_cast<std::size_t>(iy) * width + ix]);
    };
    double top = at(fu, fv) * (1 - ax) + at(fu + 1, fv) * ax;
    double bottom = at(fu, fv + 1) * (1 - ax) + at(fu + 1, fv + 1) * ax;
    return top * (1 - ay) + bottom * ay;
}

// Any other transform: every covered canvas pixel looks its picture pixel up through the inverse.
void resample(PixelBuffer& canvas, const PixelBuffer& picture, const graphics::AffineTransform& t,
              float opacity) {
    double det = t.determinant();
    // A transform that flattens the picture to a line or a point has no usable inverse, so nothing
    // is drawn.
    if (!std::isfinite(det) || std::fabs(det) < kTiny) {
        return;
    }
    graphics::AffineTransform inverse = t.inverted();
    // Only the transformed bounds, cut to the canvas, are visited. Going from canvas to picture
    // leaves no holes when the picture is enlarged.
    graphics::Rect box = t.apply(graphics::Rect(0, 0, picture.width, picture.height));
    int x0 = std::max(0, static_cast<int>(std::floor(box.minX())));
    int x1 = std::min(canvas.width, static_cast<int>(std::ceil(box.maxX())));
    int y0 = std::max(0, static_cast<int>(std::floor(box.minY())));
    int y1 = std::min(canvas.height, static_cast<int>(std::ceil(box.maxY())));
    auto inside = [&](graphics::Point q) {
        return q.x >= 0 && q.y >= 0 && q.x < picture.width && q.y < picture.height;
    };
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // The centre of the canvas pixel is mapped back. The 0.5 taken off below turns the
            // position into sample's coordinates, so under the identity pixel 3 maps to 3.5 and
            // reads exactly pixel 3.
            graphics::Point q = inverse.apply(graphics::Point{x + 0.5, y + 0.5});
            if (!inside(q)) {
                continue;
            }
            auto& word = canvas.planes[0][static_cast<std::size_t>(y) * canvas.width + x];
            word = mixed(word, sample(picture.planes[0], picture.width, picture.height, q.x - 0.5, q.y - 0.5),
                         opacity);
        }
    }
    // The bounds are halved outwards, so that a block only partly inside still gets colour: luma
    // columns 3 up to 7 visit chroma columns 1 to 3.
    for (int y = y0 / 2; y < std::min(canvas.chromaHeight(), (y1 + 1) / 2); ++y) {
        for (int x = x0 / 2; x < std::min(canvas.chromaWidth(), (x1 + 1) / 2); ++x) {
            // A chroma pixel covers a 2x2 block of luma whose centre is at 2x + 1. Under the
            // identity, chroma column 3 maps to 7, and 7 / 2 - 0.5 reads column 3 again.
            graphics::Point q = inverse.apply(graphics::Point{2.0 * x + 1.0, 2.0 * y + 1.0});
            if (!inside(q)) {
                continue;
            }
            std::size_t at = static_cast<std::size_t>(y) * canvas.chromaWidth() + x;
            for (int p = 1; p < 3; ++p) {
                canvas.planes[p][at] = mixed(canvas.planes[p][at],
                                             sample(picture.planes[p], picture.chromaWidth(),
                                                    picture.chromaHeight(), q.x / 2 - 0.5, q.y / 2 - 0.5),
                                             opacity);
            }
        }
    }
}

// Where a picture placed through a rectilinear transform lands, on even pixels.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};

// Rounds the corner down to even numbers, negative ones too (-3 becomes -4), and the size up to
// even ones, so that luma and chroma stay aligned. Edges at 3 and 11 give x = 2 and a width of 10:
// the right edge is measured from the moved corner and stays covered.
Placement place(const graphics::Rect& r) {
    auto even = [](long v) { return v - (v & 1); };
    Placement p;
    p.x = static_cast<int>(even(std::lround(r.minX())));
    p.y = static_cast<int>(even(std::lround(r.minY())));
    p.width = static_cast<int>(std::lround(r.maxX()) - p.x);
    p.height = static_cast<int>(std::lround(r.maxY()) - p.y);
    p.width += p.width & 1;
    p.height += p.height & 1;
    return p;
}

} // namespace

// One track's pictures: the span being shown, its decoder, and the picture converted last.
struct VideoCompositor::Layer {
    const std::vector<PlaybackSegment>* segments = nullptr;
    // Index of the open span; SIZE_MAX matches none, so the first use opens a decoder.
    std::size_t segment = SIZE_MAX;
    std::unique_ptr<VideoDecoder> decoder;
    // The picture being shown. The one after it has to be decoded ahead, since only its start time
    // tells when this one is over.
    std::optional<DecodedFrame> current;
    std::optional<DecodedFrame> upcoming;
    // Whether the decoder has been asked for its first picture; an empty `upcoming` alone could
    // also mean that it has run out.
    bool primed = false;
    PixelBufferConverter converter;
    // The converted picture and what it was made from.
    PixelBuffer picture;
    // Together with the size and orientation below, the key that tells whether `picture` can be
    // used again.
    std::optional<MediaTime> pictureTime;
    int pictureWidth = 0, pictureHeight = 0;
    FrameOrientation pictureOrientation;
};

VideoCompositor::VideoCompositor(std::shared_ptr<const Asset> asset, const AssetTrackList& tracks,
                                 std::shared_ptr<const VideoComposition> composition,
                                 const MediaTimeRange& range)
    : composition_(std::move(composition)) {
    if (!composition_) {
        throw MediaError(MediaError::Code::invalidArgument,
                         "A video-composition output needs a video composition");
    }
    // Output times are built from the frame duration alone, so it has to be valid even if the
    // composition names a source track for its timing.
    frameDuration_ = composition_->frameDuration();
    width_ = static_cast<int>(composition_->renderSize().width);
    height_ = static_cast<int>(composition_->renderSize().height);
    if (!frameDuration_.isNumeric() || frameDuration_ <= MediaTime::zero() || width_ <= 0 || height_ <= 0 ||
        width_ > 16384 || height_ > 16384) {
        throw MediaError(MediaError::Code::invalidArgument,
                         "The video composition needs a positive frame duration and render size");
    }
    // A composition's tracks may play several spans with gaps between them. A track it does not
    // know gets an empty list and so never shows a picture.
    auto composed = std::dynamic_pointer_cast<const MutableComposition>(asset);
    for (const auto& track : tracks) {
        if (composed) {
            auto t = composed->track(track->trackID());
            segments_[track->trackID()] = t ? t->segments() : std::vector<PlaybackSegment>{};
        } else {
            // A plain asset's track is one span whose target start equals its source start, so
            // timeline and source times agree.
            const TrackInfo& info = track->info();
            segments_[track->trackID()] = {
                PlaybackSegment{track->file(), info.trackID, info.timeRange, info.timeRange.start}};
        }
    }
    MediaTime duration = asset->duration();
    // A default-constructed range stands for the whole asset.
    bool whole = range == MediaTimeRange{};
    end_ = whole ? duration : std::min(duration, range.end());
    if (!whole && range.start > MediaTime::zero()) {
        // The first frame time at or after the start of the span.
        index_ =
            static_cast<std::int64_t>(std::ceil(range.start.seconds() / frameDuration_.seconds() - 1e-9));
    }
}

VideoCompositor::~VideoCompositor() = default;

// State is created when a track is first drawn; null means that the track was not given to the
// constructor. Layer instructions naming the same track share one state.
VideoCompositor::Layer* VideoCompositor::layerFor(int trackID) {
    if (!segments_.count(trackID)) {
        return nullptr;
    }
    auto& layer = layers_[trackID];
    if (!layer) {
        layer = std::make_unique<Layer>();
        layer->segments = &segments_[trackID];
    }
    return layer.get();
}

std::optional<SampleBuffer> VideoCompositor::next() {
    if (finished_) {
        return std::nullopt;
    }
    // Multiplying the index, instead of adding durations up, keeps the time exact: with 1001/30000
    // s, frame 3 is at 3003/30000 s.
    MediaTime time(index_ * frameDuration_.value(), frameDuration_.timescale());
    // The end is exclusive. Reaching it drops the decoders at once, and later calls return
    // nothing.
    if (!(time < end_)) {
        finished_ = true;
        layers_.clear();
        return std::nullopt;
    }
    // Advanced before any drawing, so if the drawing throws, the next call goes on with the
    // following frame.
    ++index_;
    auto instruction = composition_->instruction(time);
    auto canvas = std::make_shared<PixelBuffer>(
        filled(width_, height_,
               instruction ? instruction->backgroundColor() : VideoCompositionInstruction::Color{}));
    if (instruction) {
        const auto& layers = instruction->layerInstructions();
        // The list runs from the top layer down, so it is drawn backwards.
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            if (!*it) {
                continue;
            }
            Layer* layer = layerFor((*it)->trackID());
            if (!layer) {
                continue;
            }
            float opacity = std::clamp((*it)->opacity(time), 0.0f, 1.0f);
            graphics::AffineTransform transform = (*it)->transform(time);
            graphics::Rect placed = graphics::Rect::null();
            // Asked for even when the layer is fully transparent, so that the decoder keeps up
            // with the timeline and has no backlog when the layer fades in. The pointer leads into
            // the layer's state and holds only until its next conversion.
            const PixelBuffer* picture = pictureAt(*layer, time, transform, &placed);
            if (!picture || opacity <= 0.0f) {
                continue;
            }
            // Each drawn picture overwrites these tags, so the topmost one decides them for the
            // whole canvas.
            canvas->colorPrimaries = picture->colorPrimaries;
            canvas->transferFunction = picture->transferFunction;
            canvas->colorMatrix = picture->colorMatrix;
            // A null rectangle is pictureAt's sign that the picture has its own size and still
            // needs the transform.
            if (placed.isNull()) {
                resample(*canvas, *picture, transform, opacity);
            } else {
                blit(*canvas, *picture, static_cast<int>(placed.minX()), static_cast<int>(placed.minY()),
                     opacity);
            }
        }
    }
    SampleBuffer buffer(nullptr, time, time, frameDuration_, true);
    buffer.setImageBuffer(std::move(canvas));
    return buffer;
}

// The track's picture at `time`, or null when there is nothing to draw. Decoding only goes forward
// within a span, so calls for one layer must come with times that do not decrease. `placed`
// receives the target rectangle if the transform is already worked into the picture, else the null
// rectangle.
const PixelBuffer* VideoCompositor::pictureAt(Layer& layer, const MediaTime& time,
                                              const graphics::AffineTransform& transform,
                                              graphics::Rect* placed) {
    const auto& segments = *layer.segments;
    std::size_t which = SIZE_MAX;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        // The end is exclusive, so where two spans meet, the later one has the shared time.
        if (time >= s.targetStart && time < s.targetStart + s.sourceRange.duration) {
            which = i;
            break;
        }
    }
    if (which == SIZE_MAX) {
        return nullptr; // a gap in this track: it shows nothing here
    }
    const PlaybackSegment& segment = segments[which];
    // Entering another span opens its file anew. The converted picture must be forgotten too,
    // because another source can have a picture with the same time and size.
    if (which != layer.segment) {
        VideoDecoder::Options options;
        options.trackID = segment.sourceTrackID;
        layer.decoder = std::make_unique<VideoDecoder>(segment.file, options);
        if (segment.sourceRange.start > MediaTime::zero()) {
            layer.decoder->seek(segment.sourceRange.start);
        }
        layer.segment = which;
        layer.current.reset();
        layer.upcoming.reset();
        layer.primed = false;
        layer.pictureTime.reset();
    }
    // The latest picture of the span that has begun by this time.
    double at = (segment.sourceRange.start + (time - segment.targetStart)).seconds() + 1e-6;
    if (!layer.primed) {
        layer.upcoming = layer.decoder->next();
        layer.primed = true;
    }
    // Passes over pictures whose successor has also begun. After the decoder's last picture,
    // `current` stays and is shown to the end of the span.
    while (layer.upcoming && layer.upcoming->presentationTime().seconds() <= at) {
        layer.current = std::move(layer.upcoming);
        layer.upcoming = layer.decoder->next();
    }
    // No picture has begun yet, so the first one is shown early instead of leaving the background
    // bare.
    if (!layer.current) {
        if (!layer.upcoming) {
            return nullptr;
        }
        layer.current = std::move(layer.upcoming);
        layer.upcoming = layer.decoder->next();
    }
    const DecodedFrame& frame = *layer.current;

    // A transform that keeps the edges on the axes is done by the converter (turned exactly,
    // scaled once) and laid down as it is; any other one resamples the picture at its own size.
    int width = frame.width(), height = frame.height();
    FrameOrientation orientation;
    *placed = graphics::Rect::null();
    auto straight = rectilinear(transform);
    graphics::Rect box = transform.apply(graphics::Rect(0, 0, width, height));
    if (straight) {
        Placement p = place(box);
        // Pictures under two pixels in size or wholly off the canvas are not drawn.
        if (p.width < 2 || p.height < 2 || p.x >= width_ || p.y >= height_ || p.x + p.width <= 0 ||
            p.y + p.height <= 0) {
            return nullptr;
        }
        // Limits the size of the converted picture: on a 1920x1080 canvas, up to 7744x4384. Beyond
        // that the picture keeps its own size and goes through resample, which visits only canvas
        // pixels.
        if (p.width <= 4 * width_ + 64 && p.height <= 4 * height_ + 64) {
            *placed = graphics::Rect(p.x, p.y, p.width, p.height);
            width = p.width;
            height = p.height;
            orientation = *straight;
        }
    }
    MediaTime pts = frame.presentationTime();
    // Converts only when something changed. A picture shown over several output frames is
    // converted once, while a scaling ramp converts it again whenever its rounded size changes.
    if (!layer.pictureTime || *layer.pictureTime != pts || layer.pictureWidth != width ||
        layer.pictureHeight != height || layer.pictureOrientation.a != orientation.a ||
        layer.pictureOrientation.b != orientation.b || layer.pictureOrientation.c != orientation.c ||
        layer.pictureOrientation.d != orientation.d) {
        layer.picture = layer.converter.convert(frame, width, height, orientation);
        layer.pictureTime = pts;
        layer.pictureWidth = width;
        layer.pictureHeight = height;
        layer.pictureOrientation = orientation;
    }
    return &layer.picture;
}

} // namespace platform::media::detail
