#pragma once

#include "Platform/graphics/AffineTransform.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <cstdint>
#include <functional>
#include <vector>

struct SwsContext;

namespace platform::media {

// How a picture is laid into a target rectangle.
enum class VideoGravity {
    resizeAspect,     // fit inside, keeping the aspect ratio (bars where it does not fill)
    resizeAspectFill, // cover the whole target, keeping the aspect ratio (the overflow is cut)
    resize,           // stretch to the target
};

// A track transform reduced to what a picture can be turned by without resampling: quarter turns
// and mirrorings. Other transforms (shears, odd angles) count as the identity.
struct FrameOrientation {
    int a = 1, b = 0, c = 0, d = 1; // each -1, 0 or 1

    static FrameOrientation from(const graphics::AffineTransform& t);
    bool swapsAxes() const { return a == 0; }
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    // The displayed size of a picture of `size`.
    graphics::Size apply(graphics::Size size) const {
        return swapsAxes() ? graphics::Size{size.height, size.width} : size;
    }
};

// Where a picture of displayed size `picture` goes for a target of `target`: the size of the
// converted image, the part of the picture it shows (in picture pixels, centred) and the
// rectangle inside the target it covers.
struct FrameLayout {
    int width = 0, height = 0;
    graphics::Rect visible;     // in displayed picture coordinates
    graphics::Rect destination; // in target coordinates

    static FrameLayout compute(graphics::Size picture, graphics::Size target, VideoGravity gravity);
};

// Converts decoded frames to BGRA images with libswscale. Keeps its conversion context and a
// scratch image between calls, so converting a run of same-sized frames allocates nothing.
// One scaler serves one thread.
class FrameScaler {
public:
    // How pixels are resampled. Automatic: bicubic, except for a picture shrunk to two thirds or
    // less in both directions (a 4K video on a smaller display): 8-bit 4:2:0 pictures at least
    // twice the target are first halved with a 2 x 2 box average of their planes, and what is left
    // to shrink uses a bilinear area filter. Both cost a fraction of bicubic and look the same at
    // the display's size.
    enum class Filter { automatic, bicubic, bilinear };

    explicit FrameScaler(Filter filter = Filter::automatic);
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // Turns `frame` by `orientation` and lays it into `target` by `gravity`; an empty target means
    // the picture's own displayed size. The pixels go into `into` (reused when it already has the
    // size and format, replaced otherwise). Returns the rectangle of the target the image covers.
    // Throws MediaError (invalidArgument) for an empty frame, (decoderFailure) when libswscale
    // cannot convert its format.
    graphics::Rect convert(const DecodedFrame& frame, graphics::Size target, VideoGravity gravity,
                           FrameOrientation orientation, graphics::Image& into);

    // Makes the BGRA images `into` is replaced with (width, height), packed rows followed by at
    // least kOutputSlack bytes the converter may write into; anything else (or an empty image, or
    // no allocator) means an image of its own bytes. Lets pictures be made straight in memory a
    // window shows.
    using Allocator = std::function<graphics::Image(int width, int height)>;
    static constexpr std::size_t kOutputSlack = 64;
    void setAllocator(Allocator allocator) { allocator_ = std::move(allocator); }

private:
    graphics::Image makeImage(int width, int height) const;
    static graphics::Image ownedImage(int width, int height);

    Filter filter_;
    Allocator allocator_;
    SwsContext* context_ = nullptr;
    int colorKey_ = -1;                  // colour matrix and range the context was set up for
    SwsContext* colorContext_ = nullptr; // the context that setting belongs to
    graphics::Image scratch_;
    std::vector<std::uint8_t> halved_[2][3]; // the planes of a picture halved before scaling
};

} // namespace platform::media
