#pragma once

#include "Platform/media/SampleBuffer.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace marivolt {

// The compressed samples of an encode, in the order the session delivered them. The bytes of
// the first samples stay in memory up to a budget; past it they go to a private temporary file
// (made exclusively, mode 0600, unlinked at once so nothing is left behind on any way out) and
// are read back when the writer takes them. Appends and reads may come from any thread.
class EncodedFrameList {
public:
    explicit EncodedFrameList(std::size_t memoryBudgetBytes);
    ~EncodedFrameList();
    EncodedFrameList(const EncodedFrameList&) = delete;
    EncodedFrameList& operator=(const EncodedFrameList&) = delete;

    // Throws std::system_error when the spill file cannot be made or written.
    void append(const platform::media::SampleBuffer& sample);
    std::size_t count() const;
    std::size_t bytesInMemory() const;
    std::size_t bytesSpilled() const;
    // Empties the list (and drops the spill file).
    void clear();

    // The list as it is now: its entries in order, each read back with its bytes.
    class Snapshot {
    public:
        std::size_t size() const { return entries_.size(); }
        bool empty() const { return entries_.empty(); }
        platform::media::SampleBuffer at(std::size_t index) const;

    private:
        friend class EncodedFrameList;
        struct Entry {
            platform::media::SampleBuffer sample; // without bytes when spilled
            std::int64_t offset = -1;             // in the spill file; -1: in memory
            std::size_t length = 0;
        };
        std::vector<Entry> entries_;
        std::shared_ptr<int> spill_; // the spill file's descriptor, kept open while a snapshot lives
    };
    Snapshot snapshot() const;

private:
    void openSpillFile(); // with mutex_ held

    const std::size_t budget_;
    mutable std::mutex mutex_; // guards every field below
    std::vector<Snapshot::Entry> entries_;
    std::size_t inMemory_ = 0;
    std::size_t spilled_ = 0;
    std::shared_ptr<int> spill_;
};

} // namespace marivolt
