/*
 * Passes frames between processes through one memfd that the writer maps read-write and readers
 * map read-only. The writer fills the back slot between beginFrame and publish, then flips the
 * front slot and raises the sequence; a reader copies the front slot and then checks whether the
 * writer came back to it meanwhile. The two sides share no lock, only atomic header fields whose
 * store and load order carries the whole protocol. The reader checks slot values against the
 * file's real size before following an offset. An eventfd wakes consumers after publications.
 */
#include "Platform/graphics/SharedSurface.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform::graphics {

using namespace shared_surface;

namespace {

constexpr std::size_t page = 4096;

// Rounds up to whole pages: 20000 bytes (a 100 x 50 frame) become 20480, and an exact multiple
// stays as it is.
std::size_t roundUp(std::size_t value) {
    return (value + page - 1) / page * page;
}

// Reads errno, so it must run before any other call, such as close, can overwrite it.
std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

template <class T> T loadPlain(const std::uint8_t* base, std::size_t offset) {
    // Header fields other than sequence, writing and front are only written while their slot
    // is the back buffer; relaxed atomic loads keep each read whole.
    return std::atomic_ref<T>(*const_cast<T*>(reinterpret_cast<const T*>(base + offset)))
        .load(std::memory_order_relaxed);
}

template <class T> void storePlain(std::uint8_t* base, std::size_t offset, T value) {
    std::atomic_ref<T>(*reinterpret_cast<T*>(base + offset)).store(value, std::memory_order_relaxed);
}

// Local copy of one slot description. The offset counts from the start of the file, and the
// capacity covers the pixels and the note together.
struct Slot {
    std::uint64_t offset = 0;
    std::uint64_t capacity = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint32_t note = 0; // bytes of note after the pixels
};

// Each field is read whole, but the six together may mix two descriptions if the writer is
// changing them; read() validates the values and its final check on the writing field drops such a
// mix.
Slot loadSlot(const std::uint8_t* base, int slot) {
    const std::size_t at = slotOffset(slot);
    return {loadPlain<std::uint64_t>(base, at),      loadPlain<std::uint64_t>(base, at + 8),
            loadPlain<std::uint32_t>(base, at + 16), loadPlain<std::uint32_t>(base, at + 20),
            loadPlain<std::uint32_t>(base, at + 24), loadPlain<std::uint32_t>(base, at + 28)};
}

void storeSlot(std::uint8_t* base, int slot, const Slot& value) {
    const std::size_t at = slotOffset(slot);
    storePlain<std::uint64_t>(base, at, value.offset);
    storePlain<std::uint64_t>(base, at + 8, value.capacity);
    storePlain<std::uint32_t>(base, at + 16, value.width);
    storePlain<std::uint32_t>(base, at + 20, value.height);
    storePlain<std::uint32_t>(base, at + 24, value.stride);
    storePlain<std::uint32_t>(base, at + 28, value.note);
}

// The tests for values below 1 come first, so a negative side never reaches the unsigned casts.
// The upper limit keeps a frame's pixels within 16384 * 16384 * 4 bytes, which is 1 GiB.
void checkSide(int width, int height) {
    if (width < 1 || height < 1 || std::uint32_t(width) > maxSide || std::uint32_t(height) > maxSide) {
        throw SharedSurfaceError("a shared surface is 1 to 16384 pixels a side, not " +
                                 std::to_string(width) + " x " + std::to_string(height));
    }
}

} // namespace

// MARK: Writer

SharedSurfaceWriter::SharedSurfaceWriter(int width, int height) {
    checkSide(width, height);
    fd_ = ::memfd_create("marivolt-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd_ < 0) {
        throw SharedSurfaceError(systemError("memfd_create"));
    }
    // Non-blocking, so signalling can never stall the drawing thread.
    eventFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventFd_ < 0) {
        // The message is built before close, which may change errno. A constructor that throws
        // runs no destructor, so each failure path here closes the descriptors itself.
        const auto text = systemError("eventfd");
        ::close(fd_);
        throw SharedSurfaceError(text);
    }
    // For 100 x 50 each slot gets 20480 bytes, the first starts at 4096 because the header takes a
    // whole page, and the file is 4096 + 2 * 20480 = 45056 bytes long.
    const std::size_t capacity = roundUp(std::size_t(width) * std::size_t(height) * 4);
    const std::size_t first = roundUp(headerSize);
    fileSize_ = first + 2 * capacity;
    // The shrink seal is what readers insist on. Growth stays unsealed because beginFrame extends
    // the file, and F_SEAL_SEAL stops anyone holding the descriptor from adding a seal that would
    // forbid it.
    if (::ftruncate(fd_, off_t(fileSize_)) != 0 ||
        ::fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        const auto text = systemError("shared surface");
        ::close(fd_);
        ::close(eventFd_);
        throw SharedSurfaceError(text);
    }
    try {
        mapWhole();
    } catch (...) {
        ::close(fd_);
        ::close(eventFd_);
        throw;
    }
    // ftruncate filled the new file with zeros, so sequence, writing, front and ended already hold
    // their starting values and need no store.
    std::memcpy(map_, magic, sizeof magic);
    storePlain<std::uint32_t>(map_, 8, version);
    storePlain<std::uint32_t>(map_, 12, headerSize);
    for (int slot = 0; slot < 2; ++slot) {
        storeSlot(map_, slot,
                  {first + slot * capacity, capacity, std::uint32_t(width), std::uint32_t(height),
                   std::uint32_t(width) * 4});
    }
}

SharedSurfaceWriter::~SharedSurfaceWriter() {
    if (map_) {
        // Must come before munmap, since it writes the ended flag into the mapping. After an
        // explicit end() it does nothing, so consumers are not signalled twice.
        end();
        ::munmap(map_, mapped_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (eventFd_ >= 0) {
        ::close(eventFd_);
    }
}

std::unique_ptr<SharedSurfaceWriter> SharedSurfaceWriter::holding(const Image& image) {
    // Rejects an empty or oversized image before the conversion spends any work on it.
    checkSide(image.width(), image.height());
    const Image bgra = image.format() == PixelFormat::BGRA8Premultiplied
                           ? image
                           : image.converted(PixelFormat::BGRA8Premultiplied);
    auto surface = std::make_unique<SharedSurfaceWriter>(bgra.width(), bgra.height());
    std::uint8_t* pixels = surface->beginFrame(bgra.width(), bgra.height());
    const std::size_t row = std::size_t(bgra.width()) * 4;
    // Goes row by row because the surface's rows are packed, while the image's own row spacing
    // need not be width * 4.
    for (int y = 0; y < bgra.height(); ++y) {
        std::memcpy(pixels + std::size_t(y) * row, bgra.row(y), row);
    }
    surface->publish();
    return surface;
}

void SharedSurfaceWriter::signal() {
    // A full counter (2^64 - 2 unread signals) cannot happen in practice; a failed write only
    // means the consumer is already due to wake.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(eventFd_, &one, sizeof one);
}

void SharedSurfaceWriter::end() {
    auto ended = std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(map_ + endedOffset));
    if (ended.load(std::memory_order_relaxed) != 0) {
        return;
    }
    // The flag is stored before the signal, so a consumer woken by it finds the surface ended. The
    // release order pairs with the acquire load in isEnded().
    ended.store(1, std::memory_order_release);
    signal();
}

// Maps the file anew at its current size and drops the old mapping only once the new one exists,
// so a failed mmap leaves the writer's old mapping usable. Success invalidates every pointer
// handed out earlier.
void SharedSurfaceWriter::mapWhole() {
    void* map = ::mmap(nullptr, fileSize_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        throw SharedSurfaceError(systemError("mmap"));
    }
    if (map_) {
        ::munmap(map_, mapped_);
    }
    map_ = static_cast<std::uint8_t*>(map);
    mapped_ = fileSize_;
}

std::uint8_t* SharedSurfaceWriter::beginFrame(int width, int height, std::size_t noteSize) {
    checkSide(width, height);
    if (noteSize > maxNote) {
        throw SharedSurfaceError("a frame's note is at most 64 KiB, not " + std::to_string(noteSize));
    }
    const int back = 1 - front_;
    // Readers of the frame before last may still copy this slot: tell them it is being redrawn
    // before any byte of it (or its description) changes.
    std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(map_ + writingOffset))
        .store(sequence_ + 1, std::memory_order_relaxed);
    // Keeps the store of the writing field ahead of all later changes to the slot. Without it a
    // reader could copy new bytes and still see the old value, taking a mixed picture for a whole
    // one.
    std::atomic_thread_fence(std::memory_order_release);

    Slot slot = loadSlot(map_, back);
    const std::size_t pixelBytes = std::size_t(width) * std::size_t(height) * 4;
    const std::size_t needed = pixelBytes + noteSize;
    // A slot moves only when it is too small and keeps its capacity when frames shrink. With 20480
    // bytes, a 100 x 50 frame and a 480-byte note just fit; one more note byte moves the slot to a
    // fresh 24576. The space it leaves is not used again.
    if (needed > slot.capacity) {
        // Fresh room at the end: the other slot (the frame readers may be copying) stays put.
        const std::size_t capacity = roundUp(needed);
        const std::size_t offset = fileSize_;
        if (::ftruncate(fd_, off_t(offset + capacity)) != 0) {
            throw SharedSurfaceError(systemError("growing a shared surface"));
        }
        fileSize_ = offset + capacity;
        mapWhole();
        slot.offset = offset;
        slot.capacity = capacity;
    }
    slot.width = std::uint32_t(width);
    slot.height = std::uint32_t(height);
    slot.stride = std::uint32_t(width) * 4;
    slot.note = std::uint32_t(noteSize);
    storeSlot(map_, back, slot);
    noteAt_ = std::size_t(slot.offset) + pixelBytes;
    noteSize_ = noteSize;
    // The slot may hold bytes of an older frame, so the note is cleared. The pixels are not: the
    // caller must draw all of them or an earlier picture can show through.
    std::memset(map_ + noteAt_, 0, noteSize);
    drawing_ = true;
    return map_ + slot.offset;
}

std::uint8_t* SharedSurfaceWriter::note() {
    if (!drawing_) {
        throw SharedSurfaceError("a note without a frame begun");
    }
    return map_ + noteAt_;
}

// Makes the drawn slot the front one. The first frame goes into slot 1 as sequence 1, the second
// into slot 0 as sequence 2, and read() relies on this parity. A second call without a new
// beginFrame throws.
std::uint64_t SharedSurfaceWriter::publish() {
    if (!drawing_) {
        throw SharedSurfaceError("publish without a frame begun");
    }
    drawing_ = false;
    front_ = 1 - front_;
    ++sequence_;
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(map_ + frontOffset))
        .store(std::uint32_t(front_), std::memory_order_relaxed);
    // The release store comes last: a reader that loads this sequence with acquire also sees the
    // front index, the slot description, the pixels and the note written before it.
    std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(map_ + sequenceOffset))
        .store(sequence_, std::memory_order_release);
    signal();
    return sequence_;
}

// MARK: Reader

SharedSurfaceReader::SharedSurfaceReader(int fd) {
    open(fd);
}

SharedSurfaceReader::SharedSurfaceReader(int fd, int eventFd) {
    // Only an eventfd is read as one: a pipe or socket in its place could block or be drained.
    char link[64] = {};
    const std::string path = "/proc/self/fd/" + std::to_string(eventFd);
    // readlink adds no terminator, so the returned length delimits the text. A negative descriptor
    // skips the call and fails the same test.
    const auto length = eventFd < 0 ? -1 : ::readlink(path.c_str(), link, sizeof link - 1);
    if (length < 0 || std::string(link, std::size_t(length)) != "anon_inode:[eventfd]") {
        throw SharedSurfaceError("the surface's event descriptor is no eventfd");
    }
    eventFd_ = ::fcntl(eventFd, F_DUPFD_CLOEXEC, 0);
    if (eventFd_ < 0) {
        throw SharedSurfaceError(systemError("shared surface event descriptor"));
    }
    // The consumer reads it without blocking, whatever the producer set on its own end.
    ::fcntl(eventFd_, F_SETFL, ::fcntl(eventFd_, F_GETFL) | O_NONBLOCK);
    try {
        open(fd);
    } catch (...) {
        ::close(eventFd_);
        throw;
    }
}

// Checks the seal before mapping anything, then maps the header and verifies it. On failure it
// undoes its own work, because the destructor does not run for a constructor that throws.
void SharedSurfaceReader::open(int fd) {
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
        throw SharedSurfaceError(systemError("shared surface descriptor"));
    }
    try {
        const int seals = ::fcntl(fd_, F_GET_SEALS);
        if (seals < 0) {
            throw SharedSurfaceError("the surface is no sealable memory file");
        }
        // Without this seal the producer could truncate the file under the mapping, and touching
        // the lost pages would kill the reader with SIGBUS.
        if (!(seals & F_SEAL_SHRINK)) {
            throw SharedSurfaceError("the surface is not sealed against shrinking");
        }
        if (!ensureMapped(headerSize)) {
            throw SharedSurfaceError("the surface is too small for its header");
        }
        if (std::memcmp(map_, magic, sizeof magic) != 0 || loadPlain<std::uint32_t>(map_, 8) != version ||
            loadPlain<std::uint32_t>(map_, 12) != headerSize) {
            throw SharedSurfaceError("the surface header is not a version 1 shared surface");
        }
    } catch (...) {
        // Still null when the failure came before the first mapping.
        if (map_) {
            ::munmap(const_cast<std::uint8_t*>(map_), mapped_);
        }
        ::close(fd_);
        throw;
    }
}

SharedSurfaceReader::~SharedSurfaceReader() {
    if (map_) {
        ::munmap(const_cast<std::uint8_t*>(map_), mapped_);
    }
    ::close(fd_);
    if (eventFd_ >= 0) {
        ::close(eventFd_);
    }
}

bool SharedSurfaceReader::isEnded() const {
    return std::atomic_ref<std::uint32_t>(
               *const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(map_ + endedOffset)))
               .load(std::memory_order_acquire) != 0;
}

// Three publications since the last call give 3, and the next call gives 0. The count belongs to
// the eventfd and not to one descriptor, so consumers sharing it take signals from each other.
std::uint64_t SharedSurfaceReader::takeSignals() {
    if (eventFd_ < 0) {
        return 0;
    }
    std::uint64_t count = 0;
    if (::read(eventFd_, &count, sizeof count) != ssize_t(sizeof count)) {
        return 0;
    }
    return count;
}

// Makes the bytes below end readable, remapping the whole file when the writer has grown it. A
// remap moves map_, so pointers taken from it before the call must not be used afterwards.
bool SharedSurfaceReader::ensureMapped(std::size_t end) {
    if (end <= mapped_) {
        return true;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_size < 0 || std::size_t(info.st_size) < end) {
        return false;
    }
    // The file never shrinks (its seal says so), so the whole of it stays readable.
    void* map = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        return false;
    }
    if (map_) {
        ::munmap(const_cast<std::uint8_t*>(map_), mapped_);
    }
    map_ = static_cast<const std::uint8_t*>(map);
    mapped_ = std::size_t(info.st_size);
    return true;
}

std::uint64_t SharedSurfaceReader::sequence() const {
    return std::atomic_ref<std::uint64_t>(
               *const_cast<std::uint64_t*>(reinterpret_cast<const std::uint64_t*>(map_ + sequenceOffset)))
        .load(std::memory_order_acquire);
}

SharedSurfaceReader::Outcome SharedSurfaceReader::read(Frame& out, std::uint64_t after, bool withPixels,
                                                       const Allocator& allocate) {
    // The acquire load comes first, so everything stored before this frame's publication is
    // visible to the reads below.
    const std::uint64_t published = sequence();
    if (published == 0 || published <= after) {
        return Outcome::noFrame;
    }
    const std::uint32_t front = loadPlain<std::uint32_t>(map_, frontOffset);
    if (front > 1) {
        return Outcome::corrupt;
    }
    // The writer flips the front slot with every publication, so frame k lies in slot k % 2. It
    // stores the front before the sequence, so a front read after the sequence may already be the
    // next frame's: copying that slot would hand out the next frame under this frame's number.
    if (front != std::uint32_t(published & 1)) {
        return Outcome::torn;
    }
    // Every value is read once into a local and checked against the mapping before use, so a
    // producer changing the header meanwhile can make the copy torn, never out of bounds.
    const Slot slot = loadSlot(map_, int(front));
    if (slot.width == 0 || slot.height == 0 || slot.width > maxSide || slot.height > maxSide ||
        std::uint64_t(slot.stride) < std::uint64_t(slot.width) * 4) {
        return Outcome::corrupt;
    }
    // The last row needs only its pixels and no padding: width 100, height 50 and stride 448 need
    // 448 * 49 + 400 = 22352 bytes.
    const std::uint64_t bytes =
        std::uint64_t(slot.stride) * (slot.height - 1) + std::uint64_t(slot.width) * 4;
    const std::uint64_t noteAt = std::uint64_t(slot.width) * 4 * slot.height;
    // The note's place is computed from packed rows, so a slot with padded rows may not carry one.
    if (slot.note > maxNote || (slot.note > 0 && slot.stride != std::uint64_t(slot.width) * 4) ||
        noteAt + slot.note > slot.capacity) {
        return Outcome::corrupt;
    }
    // Capping offset and capacity at 2^40 each keeps their sum from overflowing before it is
    // compared with the file size. A failed remap also counts as corrupt.
    if (slot.offset < headerSize || bytes > slot.capacity || slot.capacity > (std::uint64_t(1) << 40) ||
        slot.offset > (std::uint64_t(1) << 40) || !ensureMapped(std::size_t(slot.offset + slot.capacity))) {
        return Outcome::corrupt;
    }
    const std::uint8_t* source = map_ + slot.offset;
    if (withPixels) {
        // The caller's image is reused when it has the frame's size, so steady playback allocates
        // (and faults in) no new pixels; on anything but `frame` its contents are unspecified.
        Image& image = out.image;
        auto fits = [&](const Image& candidate) {
            return candidate.width() == int(slot.width) && candidate.height() == int(slot.height) &&
                   candidate.format() == PixelFormat::BGRA8Premultiplied &&
                   candidate.bytesPerRow() == std::size_t(slot.width) * 4;
        };
        // Tries the caller's image, then the allocator's, then a plain one; an allocator result
        // with the wrong size, format or row spacing is replaced.
        if (!fits(image)) {
            image = allocate ? allocate(int(slot.width), int(slot.height)) : Image();
            if (!fits(image)) {
                image = Image(int(slot.width), int(slot.height), PixelFormat::BGRA8Premultiplied);
            }
        }
        const std::size_t row = std::size_t(slot.width) * 4;
        if (slot.stride == row) {
            std::memcpy(image.mutableData(), source, row * slot.height);
        } else {
            for (std::uint32_t y = 0; y < slot.height; ++y) {
                std::memcpy(image.mutableRow(int(y)), source + std::size_t(y) * slot.stride, row);
            }
        }
    }
    // The note is replaced before the torn check, so after torn it is as unusable as the image;
    // out.sequence changes only on success.
    out.note.assign(source + noteAt, source + noteAt + slot.note);
    // Keeps the copy's loads ahead of the load of the writing field; it is the counterpart of the
    // release fence in beginFrame.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t writing =
        std::atomic_ref<std::uint64_t>(
            *const_cast<std::uint64_t*>(reinterpret_cast<const std::uint64_t*>(map_ + writingOffset)))
            .load(std::memory_order_relaxed);
    // For frame 5 in slot 1, writing 6 means the writer is busy in slot 0 and the copy stands; 7
    // means slot 1 is being redrawn.
    if (writing >= published + 2) {
        return Outcome::torn;
    }
    out.sequence = published;
    return Outcome::frame;
}

} // namespace platform::graphics
