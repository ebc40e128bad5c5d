/*
 * Stores compressed samples in arrival order, keeping their bytes in memory while the budget
 * allows and in a temporary file otherwise. append decides for each sample where its bytes go and
 * records that in an entry. snapshot copies the entries along with a share of the file descriptor,
 * and the snapshot's at rebuilds a whole sample from either place. One mutex covers the list's
 * state; a snapshot is read without it.
 */
#include "MarivoltEditor/VideoEncoder/EncodedFrameList.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace marivolt {

using platform::media::SampleBuffer;

namespace {

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

EncodedFrameList::EncodedFrameList(std::size_t memoryBudgetBytes) : budget_(memoryBudgetBytes) {}

EncodedFrameList::~EncodedFrameList() = default;

void EncodedFrameList::openSpillFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "marivolt-encoded-XXXXXX").string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // O_EXCL, mode 0600
    if (fd < 0) {
        throwErrno("Cannot make the encoder's spill file");
    }
    // Unlinked at once: the bytes live as long as the descriptor, and no way out leaves a file.
    ::unlink(pattern.c_str());
    // The deleter closes the descriptor when its last owner goes, be that the list or a snapshot,
    // so clear can drop the list's share without cutting off a snapshot.
    spill_ = std::shared_ptr<int>(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
}

void EncodedFrameList::append(const SampleBuffer& sample) {
    std::lock_guard lock(mutex_);
    Snapshot::Entry entry;
    std::size_t length = sample.dataLength();
    // Every sample is tested on its own: with a budget of 100 and 80 in memory, 30 bytes spill,
    // yet 15 after them still fit. A sample without a data buffer has nothing to write and stays
    // here too.
    if (inMemory_ + length <= budget_ || !sample.dataBuffer()) {
        entry.sample = sample;
        inMemory_ += length;
    } else {
        if (!spill_) {
            openSpillFile();
        }
        const auto& bytes = *sample.dataBuffer();
        std::size_t written = 0;
        // pwrite may take fewer bytes than asked: if 6 of 10 go out, the next round writes 4 at
        // spilled_ + 6.
        while (written < length) {
            ssize_t n =
                ::pwrite(*spill_, bytes.data() + written, length - written, off_t(spilled_ + written));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throwErrno("Cannot write the encoder's spill file");
            }
            written += std::size_t(n);
        }
        entry.sample = SampleBuffer(nullptr, sample.presentationTimeStamp(), sample.decodeTimeStamp(),
                                    sample.duration(), sample.isSync(), sample.sampleCount());
        entry.sample.setFormat(sample.format());
        entry.sample.setDependedOnByOthers(sample.isDependedOnByOthers());
        // Copied one key at a time, because each attachment carries its own mode.
        for (const auto& [key, value] : sample.attachments()) {
            entry.sample.setAttachments(
                {{key, value}},
                sample.attachmentMode(key).value_or(platform::media::AttachmentMode::shouldPropagate));
        }
        entry.offset = std::int64_t(spilled_);
        entry.length = length;
        // Moves on only after the whole sample is written. If a write throws, no entry is added
        // and the next spill reuses this offset.
        spilled_ += length;
    }
    entries_.push_back(std::move(entry));
}

std::size_t EncodedFrameList::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t EncodedFrameList::bytesInMemory() const {
    std::lock_guard lock(mutex_);
    return inMemory_;
}

std::size_t EncodedFrameList::bytesSpilled() const {
    std::lock_guard lock(mutex_);
    return spilled_;
}

void EncodedFrameList::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    inMemory_ = 0;
    spilled_ = 0;
    // A later spill opens a new file, so restarting at offset 0 cannot overwrite bytes a snapshot
    // still reads.
    spill_.reset();
}

EncodedFrameList::Snapshot EncodedFrameList::snapshot() const {
    std::lock_guard lock(mutex_);
    Snapshot snapshot;
    snapshot.entries_ = entries_;
    snapshot.spill_ = spill_;
    return snapshot;
}

SampleBuffer EncodedFrameList::Snapshot::at(std::size_t index) const {
    const Entry& entry = entries_.at(index);
    if (entry.offset < 0) {
        return entry.sample;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(entry.length);
    std::size_t read = 0;
    while (read < entry.length) {
        // pread takes an explicit offset and leaves the shared file position alone, so reads and
        // appends can use one descriptor together.
        ssize_t n = ::pread(*spill_, bytes->data() + read, entry.length - read,
                            off_t(std::size_t(entry.offset) + read));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throwErrno("Cannot read the encoder's spill file");
        }
        read += std::size_t(n);
    }
    SampleBuffer sample(std::move(bytes), entry.sample.presentationTimeStamp(),
                        entry.sample.decodeTimeStamp(), entry.sample.duration(), entry.sample.isSync(),
                        entry.sample.sampleCount());
    sample.setFormat(entry.sample.format());
    sample.setDependedOnByOthers(entry.sample.isDependedOnByOthers());
    for (const auto& [key, value] : entry.sample.attachments()) {
        sample.setAttachments({{key, value}}, entry.sample.attachmentMode(key).value_or(
                                                  platform::media::AttachmentMode::shouldPropagate));
    }
    return sample;
}

} // namespace marivolt
