#include "Platform/graphics/SharedSurface.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>

using namespace platform::graphics;
namespace ss = platform::graphics::shared_surface;

namespace {

// Every 32-bit word of frame n holds n times a large odd constant, so a frame that mixes two
// frames' bytes, or a stale slot, shows up as a word that does not match its sequence.
std::uint32_t patternOf(std::uint64_t sequence) {
    return std::uint32_t(sequence * 2654435761u);
}

// The size of frame n: it grows now and then, so slots move while the reader copies.
std::pair<int, int> sizeOf(std::uint64_t sequence) {
    const int step = int(sequence / 40 % 4);
    return {64 + step * 48, 48 + step * 16};
}

void draw(SharedSurfaceWriter& writer, std::uint64_t sequence) {
    const auto [width, height] = sizeOf(sequence);
    auto* pixels = reinterpret_cast<std::uint32_t*>(writer.beginFrame(width, height));
    const std::uint32_t value = patternOf(sequence);
    for (int i = 0; i < width * height; ++i) {
        pixels[i] = value;
    }
    writer.publish();
}

TEST(SharedSurface, FramesCrossProcessesWholeUnderLoad) {
    SharedSurfaceWriter writer(64, 48);
    SharedSurfaceReader reader(writer.descriptor());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The producer: as fast as it can for a bounded time, and through every size at least
        // twice however busy the machine is.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        std::uint64_t n = 0;
        while (std::chrono::steady_clock::now() < until || n < 400) {
            draw(writer, ++n);
        }
        ::_exit(0);
    }
    std::uint64_t accepted = 0, torn = 0, last = 0, bad = 0;
    SharedSurfaceReader::Frame frame;
    for (;;) {
        int status = 0;
        const bool ended = ::waitpid(child, &status, WNOHANG) == child;
        const auto outcome = reader.read(frame, last);
        if (outcome == SharedSurfaceReader::Outcome::frame) {
            ++accepted;
            last = frame.sequence;
            const auto [width, height] = sizeOf(frame.sequence);
            const auto* words = reinterpret_cast<const std::uint32_t*>(frame.image.data());
            bool whole = frame.image.width() == width && frame.image.height() == height;
            for (int i = 0; whole && i < width * height; ++i) {
                whole = words[i] == patternOf(frame.sequence);
            }
            bad += whole ? 0 : 1;
        } else if (outcome == SharedSurfaceReader::Outcome::torn) {
            ++torn;
        } else {
            ASSERT_NE(outcome, SharedSurfaceReader::Outcome::corrupt);
        }
        if (ended) {
            ASSERT_TRUE(WIFEXITED(status));
            break;
        }
    }
    EXPECT_EQ(bad, 0u) << "accepted " << accepted << ", dropped as torn " << torn;
    // The reader's share of the processor decides how many frames it sees; on a loaded machine a
    // few dozen.
    EXPECT_GT(accepted, 20u);
    EXPECT_GT(last, 160u); // the producer went through every size
}

TEST(SharedSurface, GrowsAndReadersFollow) {
    SharedSurfaceWriter writer(4, 4);
    SharedSurfaceReader reader(writer.descriptor());
    SharedSurfaceReader::Frame frame;
    EXPECT_EQ(reader.read(frame), SharedSurfaceReader::Outcome::noFrame);
    std::memset(writer.beginFrame(4, 4), 0x11, 64);
    writer.publish();
    ASSERT_EQ(reader.read(frame), SharedSurfaceReader::Outcome::frame);
    EXPECT_EQ(frame.image.width(), 4);
    const std::size_t small = writer.fileSize();
    std::memset(writer.beginFrame(300, 200), 0x22, 300 * 200 * 4);
    EXPECT_EQ(writer.publish(), 2u);
    EXPECT_GT(writer.fileSize(), small);
    ASSERT_EQ(reader.read(frame, 1), SharedSurfaceReader::Outcome::frame);
    EXPECT_EQ(frame.sequence, 2u);
    EXPECT_EQ(frame.image.width(), 300);
    EXPECT_EQ(frame.image.row(199)[300 * 4 - 1], 0x22);
    EXPECT_EQ(reader.read(frame, 2), SharedSurfaceReader::Outcome::noFrame);
    // Back to a small frame: nothing shrinks, and the file refuses to.
    std::memset(writer.beginFrame(2, 2), 0x33, 16);
    writer.publish();
    EXPECT_GE(writer.fileSize(), small);
    EXPECT_NE(::ftruncate(writer.descriptor(), 64), 0);
    ASSERT_EQ(reader.read(frame, 2), SharedSurfaceReader::Outcome::frame);
    EXPECT_EQ(frame.image.width(), 2);
    EXPECT_EQ(frame.image.data()[0], 0x33);
}

TEST(SharedSurface, WriterRefusesBadSides) {
    EXPECT_THROW(SharedSurfaceWriter(0, 10), SharedSurfaceError);
    SharedSurfaceWriter writer(8, 8);
    EXPECT_THROW(writer.beginFrame(16385, 1), SharedSurfaceError);
    EXPECT_THROW(writer.publish(), SharedSurfaceError);
}

// A hand-made surface file: a valid header with its second frame published, then one change.
struct Forged {
    int fd = -1;
    ~Forged() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

void forge(Forged& forged, bool seal, std::size_t size, const std::function<void(std::uint8_t*)>& edit) {
    forged.fd = ::memfd_create("forged", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(forged.fd, 0);
    ASSERT_EQ(::ftruncate(forged.fd, off_t(size)), 0);
    auto* map =
        static_cast<std::uint8_t*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, forged.fd, 0));
    ASSERT_NE(map, MAP_FAILED);
    std::memcpy(map, ss::magic, 8);
    const std::uint32_t version = ss::version, header = ss::headerSize, four = 4, stride = 16;
    // The second frame published: a writer puts frame k in slot k % 2, so it lies in slot 0.
    const std::uint64_t two = 2, offset = 4096, capacity = 4096;
    std::memcpy(map + 8, &version, 4);
    std::memcpy(map + 12, &header, 4);
    std::memcpy(map + ss::sequenceOffset, &two, 8);
    for (int slot = 0; slot < 2; ++slot) {
        const std::uint64_t at = offset + std::uint64_t(slot) * capacity;
        std::memcpy(map + ss::slotOffset(slot), &at, 8);
        std::memcpy(map + ss::slotOffset(slot) + 8, &capacity, 8);
        std::memcpy(map + ss::slotOffset(slot) + 16, &four, 4);
        std::memcpy(map + ss::slotOffset(slot) + 20, &four, 4);
        std::memcpy(map + ss::slotOffset(slot) + 24, &stride, 4);
    }
    edit(map);
    ::munmap(map, size);
    if (seal) {
        ASSERT_EQ(::fcntl(forged.fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    }
}

template <class T> std::function<void(std::uint8_t*)> put(std::size_t offset, T value) {
    return [=](std::uint8_t* map) { std::memcpy(map + offset, &value, sizeof value); };
}

TEST(SharedSurface, ForgedHeadersAreRefused) {
    const std::size_t size = 4096 * 3;
    struct Case {
        const char* name;
        bool seal;
        std::size_t size;
        std::function<void(std::uint8_t*)> edit;
        bool opens; // refused at open when false, else read() must say corrupt
    };
    const Case cases[] = {
        {"not sealed", false, size, [](std::uint8_t*) {}, false},
        {"shorter than a header", true, 64, [](std::uint8_t*) {}, false},
        {"wrong magic", true, size, put<std::uint8_t>(0, 'X'), false},
        {"wrong version", true, size, put<std::uint32_t>(8, 2), false},
        {"front past the slots", true, size, put<std::uint32_t>(ss::frontOffset, 2), true},
        {"slot past the end of the file", true, size, put<std::uint64_t>(ss::slotOffset(0), 4096 * 8), true},
        {"slot offset wrapping around", true, size,
         put<std::uint64_t>(ss::slotOffset(0), ~std::uint64_t(0) - 8), true},
        {"capacity past the file", true, size, put<std::uint64_t>(ss::slotOffset(0) + 8, 1u << 20), true},
        {"pixels past the capacity", true, size, put<std::uint32_t>(ss::slotOffset(0) + 20, 4000), true},
        {"rows narrower than the width", true, size, put<std::uint32_t>(ss::slotOffset(0) + 24, 8), true},
        {"slot over the header", true, size, put<std::uint64_t>(ss::slotOffset(0), 0), true},
        {"zero width", true, size, put<std::uint32_t>(ss::slotOffset(0) + 16, 0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forged forged;
        forge(forged, c.seal, c.size, c.edit);
        if (!c.opens) {
            EXPECT_THROW(SharedSurfaceReader{forged.fd}, SharedSurfaceError);
            continue;
        }
        SharedSurfaceReader reader(forged.fd);
        SharedSurfaceReader::Frame frame;
        EXPECT_EQ(reader.read(frame), SharedSurfaceReader::Outcome::corrupt);
    }
    // The same forged file unchanged is a readable 4 x 4 frame, so the cases above fail for
    // their own change alone.
    Forged good;
    forge(good, true, size, [](std::uint8_t*) {});
    SharedSurfaceReader reader(good.fd);
    SharedSurfaceReader::Frame frame;
    ASSERT_EQ(reader.read(frame), SharedSurfaceReader::Outcome::frame);
    EXPECT_EQ(frame.image.width(), 4);
}

TEST(SharedSurface, NonSurfaceDescriptorsAreRefused) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    EXPECT_THROW(SharedSurfaceReader{ends[0]}, SharedSurfaceError);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_THROW(SharedSurfaceReader{-1}, SharedSurfaceError);
}

} // namespace

namespace platform::graphics {
namespace {

TEST(SharedSurfaceSignals, EventfdCountsPublicationsNotesTravelAndEndIsSeen) {
    SharedSurfaceWriter writer(4, 2);
    SharedSurfaceReader reader(writer.descriptor(), writer.eventDescriptor());
    EXPECT_EQ(reader.takeSignals(), 0u); // nothing published: nothing to wake for

    const std::uint8_t note[] = {1, 2, 3, 4, 5};
    for (int frame = 0; frame < 3; ++frame) {
        std::memset(writer.beginFrame(4, 2, sizeof note), frame, 4 * 2 * 4);
        std::memcpy(writer.note(), note, sizeof note);
        writer.publish();
    }
    EXPECT_EQ(reader.takeSignals(), 3u);
    EXPECT_EQ(reader.takeSignals(), 0u);
    SharedSurfaceReader::Frame frame;
    ASSERT_EQ(reader.read(frame), SharedSurfaceReader::Outcome::frame);
    EXPECT_EQ(frame.note, std::vector<std::uint8_t>(note, note + sizeof note));
    EXPECT_EQ(frame.image.data()[4 * 2 * 4 - 1], 2); // the last frame's bytes

    // A frame without a note carries none; a note over 64 KiB is refused.
    writer.beginFrame(4, 2);
    writer.publish();
    ASSERT_EQ(reader.read(frame), SharedSurfaceReader::Outcome::frame);
    EXPECT_TRUE(frame.note.empty());
    EXPECT_THROW(writer.beginFrame(4, 2, 64 * 1024 + 1), SharedSurfaceError);

    EXPECT_FALSE(reader.isEnded());
    reader.takeSignals();
    writer.end();
    EXPECT_TRUE(reader.isEnded());
    EXPECT_EQ(reader.takeSignals(), 1u);
}

TEST(SharedSurfaceSignals, ASnapshotSurfaceHoldsOneFrameOfTheImage) {
    Image image(3, 2, PixelFormat::RGBA8);
    image.fill({10, 20, 30, 255});
    image.setPixel(2, 1, {200, 100, 50, 128});
    auto surface = SharedSurfaceWriter::holding(image);
    SharedSurfaceReader reader(surface->descriptor());
    SharedSurfaceReader::Frame frame;
    ASSERT_EQ(reader.read(frame), SharedSurfaceReader::Outcome::frame);
    EXPECT_EQ(frame.sequence, 1u);
    EXPECT_EQ(frame.image.format(), PixelFormat::BGRA8Premultiplied);
    EXPECT_EQ(frame.image.pixel(0, 0), (Rgba8{10, 20, 30, 255}));
    const auto corner = frame.image.pixel(2, 1);
    EXPECT_NEAR(corner.r, 200, 2);
    EXPECT_NEAR(corner.b, 50, 2);
    EXPECT_EQ(corner.a, 128);
    EXPECT_THROW(SharedSurfaceWriter::holding(Image()), SharedSurfaceError);
}

TEST(SharedSurfaceSignals, OnlyAnEventfdIsTakenAsTheEventDescriptor) {
    SharedSurfaceWriter writer(2, 2);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    EXPECT_THROW(SharedSurfaceReader(writer.descriptor(), pipe[0]), SharedSurfaceError);
    EXPECT_THROW(SharedSurfaceReader(writer.descriptor(), -1), SharedSurfaceError);
    // A memfd in the surface's place is still refused with a good eventfd.
    EXPECT_THROW(SharedSurfaceReader(pipe[0], writer.eventDescriptor()), SharedSurfaceError);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

} // namespace
} // namespace platform::graphics
