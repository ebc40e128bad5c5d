/*
 * Pins down how an image lays out, converts, crops, owns and shares its pixel bytes, and how
 * rectangles and affine transforms combine. The pixel tests write through setPixel and then look
 * at the raw bytes, in a row or in the backing storage, so a channel swap made alike in reading
 * and writing can't cancel itself out. Lossy premultiplied round trips are allowed one step of
 * error, while opaque ones must match exactly. The storage test follows one buffer through copies
 * and moves, so its steps depend on their order.
 */
#include "Platform/graphics/AffineTransform.hpp"
#include "Platform/graphics/GraphicsError.hpp"
#include "Platform/graphics/Image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <numbers>

using namespace platform::graphics;

TEST(ImageTests, PixelRoundTripsThroughEveryFormat) {
    struct Case {
        PixelFormat format;
        Rgba8 in;
        std::array<std::uint8_t, 4> stored;
    };
    // Premultiplied formats store colour times alpha over 255: 200 * 128 / 255 is 100.4, stored as
    // 100. The BGRA rows hold the same values with blue first.
    const Case cases[] = {
        {PixelFormat::RGBA8, {10, 20, 30, 128}, {10, 20, 30, 128}},
        {PixelFormat::BGRA8, {10, 20, 30, 128}, {30, 20, 10, 128}},
        {PixelFormat::RGBA8Premultiplied, {200, 100, 50, 128}, {100, 50, 25, 128}},
        {PixelFormat::BGRA8Premultiplied, {200, 100, 50, 128}, {25, 50, 100, 128}},
        {PixelFormat::BGRA8Premultiplied, {200, 100, 50, 0}, {0, 0, 0, 0}},
        {PixelFormat::BGRA8Premultiplied, {200, 100, 50, 255}, {50, 100, 200, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.format));
        Image image(3, 2, c.format);
        image.setPixel(2, 1, c.in);
        // Pixel 2 starts 2 * 4 = 8 bytes into its row.
        const std::uint8_t* p = image.row(1) + 8;
        EXPECT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}), c.stored);
        Rgba8 back = image.pixel(2, 1);
        // Zero alpha multiplies the colour away, so a premultiplied image can only give back
        // transparent black.
        if (c.in.a == 0) {
            EXPECT_EQ(back, (Rgba8{0, 0, 0, 0}));
        } else {
            // Undoing the multiplication can miss by one: 100 * 255 / 128 is 199.2, not 200. Alpha
            // is stored as it is and must match exactly.
            EXPECT_NEAR(back.r, c.in.r, 1);
            EXPECT_NEAR(back.g, c.in.g, 1);
            EXPECT_NEAR(back.b, c.in.b, 1);
            EXPECT_EQ(back.a, c.in.a);
        }
        // A new image starts out zeroed, and writing the last pixel must leave the first one
        // alone.
        EXPECT_EQ(image.pixel(0, 0), (Rgba8{0, 0, 0, 0}));
    }
}

TEST(ImageTests, PaddedRowsAndConversionKeepPixels) {
    // Five pixels take 20 bytes, so a 32-byte row ends in 12 bytes of padding.
    Image padded(5, 3, PixelFormat::BGRA8Premultiplied, 32);
    EXPECT_EQ(padded.bytesPerRow(), 32u);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            padded.setPixel(x, y, Rgba8{std::uint8_t(x * 50), std::uint8_t(y * 100), 7, 255});
        }
    }
    Image rgba = padded.converted(PixelFormat::RGBA8);
    EXPECT_EQ(rgba.bytesPerRow(), 20u);
    EXPECT_EQ(rgba.pixel(4, 2), (Rgba8{200, 200, 7, 255}));
    // With alpha 255 throughout, premultiplying changes no value, so the way back can be held to
    // exact equality.
    EXPECT_EQ(rgba.converted(PixelFormat::BGRA8Premultiplied), padded);

    // The crop is clipped to the 5 x 3 image: columns 3 to 4 and rows 1 to 2 remain.
    Image crop = rgba.cropped(Rect(3, 1, 10, 10));
    ASSERT_EQ(crop.width(), 2);
    ASSERT_EQ(crop.height(), 2);
    EXPECT_EQ(crop.pixel(0, 0), rgba.pixel(3, 1));
    EXPECT_TRUE(rgba.cropped(Rect(10, 10, 2, 2)).isEmpty());
}

TEST(ImageTests, RefusesBadLayouts) {
    EXPECT_THROW(Image(-1, 4, PixelFormat::RGBA8), GraphicsError);
    EXPECT_THROW(Image(4, 4, PixelFormat::RGBA8, 8), GraphicsError);
    // The side itself is over the limit here; the pixels would take only 400,000 bytes.
    EXPECT_THROW(Image(100000, 1, PixelFormat::RGBA8), GraphicsError);
    // Four rows of 16 bytes need 64, so this buffer is one byte short.
    EXPECT_THROW(Image(4, 4, PixelFormat::RGBA8, 16, std::vector<std::uint8_t>(63)), GraphicsError);
    // The last row needs no padding.
    EXPECT_NO_THROW(Image(4, 4, PixelFormat::RGBA8, 32, std::vector<std::uint8_t>(32 * 3 + 16)));
    // A zero side is accepted and gives an empty image, unlike a negative one.
    EXPECT_TRUE(Image(0, 4, PixelFormat::RGBA8).isEmpty());
    Image one(1, 1, PixelFormat::RGBA8);
    EXPECT_THROW(one.pixel(1, 0), GraphicsError);
    EXPECT_THROW(one.setPixel(0, -1, {}), GraphicsError);
}

TEST(GeometryTests, RectSetOperations) {
    Rect a(0, 0, 10, 10), b(5, 5, 10, 10);
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_EQ(a.unionWith(b), Rect(0, 0, 15, 15));
    EXPECT_TRUE(a.intersection(Rect(20, 20, 1, 1)).isNull());
    EXPECT_FALSE(a.intersects(Rect(10, 0, 5, 5))); // touching edges share no area
    // A negative size reaches back from the origin: 10 - 4 = 6 and 10 - 6 = 4 become the new
    // corner.
    EXPECT_EQ(Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6));
    EXPECT_TRUE(a.contains(Point{0, 0}));
    // The left and top edges belong to the rectangle, the right and bottom ones don't.
    EXPECT_FALSE(a.contains(Point{10, 5}));
    // Taking 6 off both sides of a width of 10 leaves -2, which collapses to the null rectangle.
    EXPECT_TRUE(a.insetBy(6, 1).isNull());
    // Null is the neutral start for a union; a zero rectangle at the origin would stretch the
    // result to (0, 0).
    EXPECT_EQ(Rect::null().unionWith(b), b);
}

TEST(GeometryTests, TransformsComposeAndInvert) {
    AffineTransform t = AffineTransform::translation(10, 0).scaledBy(2, 3); // scale, then translate
    EXPECT_EQ(t.apply(Point{1, 1}), (Point{12, 3}));
    AffineTransform r = AffineTransform::rotation(std::numbers::pi / 2);
    Point p = r.apply(Point{1, 0});
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);
    Point back = t.inverted().apply(t.apply(Point{3, -7}));
    EXPECT_NEAR(back.x, 3, 1e-12);
    EXPECT_NEAR(back.y, -7, 1e-12);
    // A transform that flattens an axis has no inverse and comes back unchanged, without an
    // exception.
    EXPECT_EQ(AffineTransform::scale(0, 1).inverted(), AffineTransform::scale(0, 1));
    // A transformed rectangle is the box around its turned corners, so 2 x 1 turned a quarter is 1
    // wide.
    EXPECT_NEAR(r.apply(Rect(0, 0, 2, 1)).width(), 1, 1e-12);
}

namespace {

// Memory the image does not own, prefilled so that a clear would show.
struct TestStorage final : ImageStorage {
    explicit TestStorage(std::size_t size) : memory(size, 0xAB) {}
    std::uint8_t* bytes() override { return memory.data(); }
    std::size_t size() const override { return memory.size(); }
    std::vector<std::uint8_t> memory;
};

} // namespace

TEST(ImageTests, LivesInStorageAndCopiesOwnTheirBytes) {
    // One full 20-byte row plus the 16 pixel bytes of the last row is the smallest storage that
    // fits.
    auto storage = std::make_shared<TestStorage>(20 + 16);
    Image image(4, 2, PixelFormat::BGRA8, 20, storage);
    EXPECT_EQ(image.storage(), storage);
    EXPECT_EQ(image.pixel(0, 0), (Rgba8{0xAB, 0xAB, 0xAB, 0xAB})); // what the storage held
    image.setPixel(1, 1, Rgba8{1, 2, 3, 255});
    EXPECT_EQ(storage->memory[20 + 4], 3); // blue first, in the storage's second row
    EXPECT_EQ(storage->memory[20 + 6], 1);

    // A copy is a value of its own; the storage keeps the original's pixels.
    Image copy = image;
    EXPECT_EQ(copy.storage(), nullptr);
    EXPECT_EQ(copy, image);
    copy.setPixel(1, 1, Rgba8{9, 9, 9, 255});
    EXPECT_EQ(image.pixel(1, 1), (Rgba8{1, 2, 3, 255}));
    Image assigned(1, 1, PixelFormat::RGBA8);
    assigned = image;
    EXPECT_EQ(assigned.storage(), nullptr);
    // The target was 1 x 1, so this pixel exists only if assignment took over the size as well.
    EXPECT_EQ(assigned.pixel(1, 1), (Rgba8{1, 2, 3, 255}));

    // A move hands the storage over and leaves an empty image.
    Image moved = std::move(image);
    EXPECT_EQ(moved.storage(), storage);
    // The same address shows that the move copied no pixels.
    EXPECT_EQ(moved.data(), storage->memory.data());
    EXPECT_TRUE(image.isEmpty()); // NOLINT(bugprone-use-after-move): what a move leaves is specified
    EXPECT_EQ(image.storage(), nullptr);
    Image target(2, 2, PixelFormat::RGBA8);
    target = std::move(moved);
    EXPECT_EQ(target.storage(), storage);
    EXPECT_EQ(target.pixel(1, 1), (Rgba8{1, 2, 3, 255}));

    // Storage too small for the layout, or none, is refused.
    EXPECT_THROW(Image(4, 2, PixelFormat::BGRA8, 20, std::make_shared<TestStorage>(20 + 15)), GraphicsError);
    // A 16-byte row is valid for four pixels, so only the missing storage can be the cause here.
    EXPECT_THROW(Image(4, 2, PixelFormat::BGRA8, 16, std::shared_ptr<ImageStorage>()), GraphicsError);
}
