#pragma once

// Frames handed from one process to another through shared memory: one memfd per surface, sealed
// against shrinking, holding a header and two BGRA premultiplied pixel buffers. The producer
// draws into the back buffer and publishes it; any number of readers in other processes map the
// memfd read-only and copy the front buffer out.
//
// The header (little-endian, 128 bytes, at offset 0):
//
//     0   magic "MVSURFC1"            8 bytes
//     8   version (1)                 uint32
//     12  header size (128)           uint32
//     16  sequence                    uint64  the last published frame, 0 before the first
//     24  writing                     uint64  the frame being drawn (sequence + 1 while drawing)
//     32  front                       uint32  the slot of the last published frame (0 or 1)
//     36  ended                       uint32  1 once the producer closed the surface for good
//     40  slot 0: offset uint64, capacity uint64, width uint32, height uint32, stride uint32,
//         note size uint32                                                          (32 bytes)
//     72  slot 1: the same                                                          (32 bytes)
//     104 reserved up to 128
//
// A slot is written only while it is the back buffer, and its description changes only then, so
// a reader that copies slot `front` of frame n is safe until the producer starts frame n + 2 (the
// next frame goes into the other slot). The producer stores "writing" before it touches a slot
// and publishes with a release store of "sequence" after it; a reader loads "sequence" (acquire),
// copies, and then loads "writing": when that has moved on by two the copy may be torn and is
// dropped. The file only ever grows (F_SEAL_SHRINK), so a mapping can never run past its end;
// a slot that needs more room moves to fresh space at the end of the file.
//
// A frame may carry a note: up to 64 KiB of the producer's own bytes, stored in its slot right
// after the pixels (the slot's note size says how many), so it is published, and dropped when
// torn, together with the frame it describes. Readers that want no note ignore it.
//
// Each surface also has an eventfd that the producer signals (adds 1) after every publication
// and when it ends the surface, so a consumer can sleep on it instead of polling; readers that
// poll may ignore it. It travels beside the memfd.
#include "Platform/graphics/Image.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::graphics {

/// Thrown for a surface that cannot be created, or a descriptor that is no usable surface.
class SharedSurfaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace shared_surface {
constexpr char magic[8] = {'M', 'V', 'S', 'U', 'R', 'F', 'C', '1'};
constexpr std::uint32_t version = 1;
constexpr std::uint32_t headerSize = 128;
constexpr std::uint32_t maxSide = 16384;
// Byte offsets of the header fields.
constexpr std::size_t sequenceOffset = 16;
constexpr std::size_t writingOffset = 24;
constexpr std::size_t frontOffset = 32;
constexpr std::size_t endedOffset = 36;
constexpr std::size_t maxNote = 64 * 1024;
constexpr std::size_t slotOffset(int slot) {
    return 40 + std::size_t(slot) * 32;
}
} // namespace shared_surface

/// The producing side, owned by the process that draws. Not thread-safe: one drawing thread.
class SharedSurfaceWriter {
public:
    /// A surface whose first frame will be `width` x `height` (each 1 ... 16384).
    SharedSurfaceWriter(int width, int height);
    ~SharedSurfaceWriter();
    /// A snapshot surface: one frame holding `image` (converted to premultiplied BGRA), already
    /// published. Throws SharedSurfaceError for an empty or oversized image.
    static std::unique_ptr<SharedSurfaceWriter> holding(const Image& image);
    SharedSurfaceWriter(const SharedSurfaceWriter&) = delete;
    SharedSurfaceWriter& operator=(const SharedSurfaceWriter&) = delete;

    /// The memfd (owned by the writer; pass a duplicate to others).
    int descriptor() const { return fd_; }
    /// The eventfd signalled after each publication (owned by the writer; pass a duplicate).
    int eventDescriptor() const { return eventFd_; }

    /// Starts the next frame at `width` x `height` and returns its pixels (rows of width * 4
    /// bytes, top row first), valid until publish(). The file grows when the back slot is too
    /// small. Throws SharedSurfaceError for a bad size or when the file cannot grow.
    /// `noteSize` bytes (at most 64 KiB) are kept for the frame's note, written through note().
    std::uint8_t* beginFrame(int width, int height, std::size_t noteSize = 0);
    /// The note of the frame begun last (noteSize bytes, zeroed), valid until publish().
    std::uint8_t* note();
    /// Publishes the frame begun last and signals the eventfd; returns its sequence (1, 2, ...).
    std::uint64_t publish();
    /// Marks the surface ended (readers show nothing from now on) and signals the eventfd. The
    /// destructor does the same.
    void end();

    std::uint64_t sequence() const { return sequence_; }
    std::size_t fileSize() const { return fileSize_; }

private:
    void mapWhole();

    void signal();

    int fd_ = -1;
    int eventFd_ = -1;
    std::uint8_t* map_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t fileSize_ = 0;
    std::size_t noteAt_ = 0; // offset of the note of the frame being drawn
    std::size_t noteSize_ = 0;
    std::uint64_t sequence_ = 0;
    int front_ = 0;
    bool drawing_ = false;
};

/// The reading side: maps a surface read-only and copies out whole frames only. Main thread (or
/// one thread) only.
class SharedSurfaceReader {
public:
    /// Takes a duplicate of `fd`. Throws SharedSurfaceError when it is no memfd sealed against
    /// shrinking, or too small for a header, or the header is not one of ours.
    explicit SharedSurfaceReader(int fd);
    /// The same, with the surface's eventfd (duplicated too). Throws SharedSurfaceError when
    /// `eventFd` is no eventfd.
    SharedSurfaceReader(int fd, int eventFd);
    ~SharedSurfaceReader();
    SharedSurfaceReader(const SharedSurfaceReader&) = delete;
    SharedSurfaceReader& operator=(const SharedSurfaceReader&) = delete;

    struct Frame {
        std::uint64_t sequence = 0;
        Image image;                    // BGRA8Premultiplied, packed rows
        std::vector<std::uint8_t> note; // the frame's note, empty when it has none
    };
    enum class Outcome { frame, noFrame, torn, corrupt };

    /// Makes the image a frame of (width, height) is copied into when out.image does not fit:
    /// premultiplied BGRA with packed rows, else it is not used. Lets frames land in memory that
    /// another party (a display server) reads.
    using Allocator = std::function<Image(int width, int height)>;

    /// Copies the front buffer into `out` (reusing its image when the size matches, else making
    /// one with `allocate` when given). `frame` when a whole frame newer than `after` was copied;
    /// `noFrame` when nothing newer was published; `torn` when the producer overwrote it while it
    /// was read (try again); `corrupt` when the header describes memory outside the file. After
    /// `torn` or `corrupt` out.image holds no usable picture. Without `withPixels` only the
    /// sequence and the note are read (the image is left as it was).
    Outcome read(Frame& out, std::uint64_t after = 0, bool withPixels = true, const Allocator& allocate = {});
    /// The last published sequence (0 before the first frame).
    std::uint64_t sequence() const;
    /// True once the producer ended the surface.
    bool isEnded() const;

    /// The memfd and the eventfd (-1 when none was given); owned by the reader.
    int descriptor() const { return fd_; }
    int eventDescriptor() const { return eventFd_; }
    /// Reads (and so resets) the eventfd's count without blocking: the number of signals since
    /// the last call, 0 when there were none or there is no eventfd.
    std::uint64_t takeSignals();

private:
    bool ensureMapped(std::size_t end);
    void open(int fd);

    int fd_ = -1;
    int eventFd_ = -1;
    const std::uint8_t* map_ = nullptr;
    std::size_t mapped_ = 0;
};

} // namespace platform::graphics
