#pragma once

// A memory cache of values by text key, bounded by a count and a total cost: putting a value in
// evicts the least recently used entries until both bounds hold again (a value costlier than the
// whole bound is not kept). Reading an entry makes it the most recently used. Thread-safe.

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace marivolt {

template <class Value> class ThumbnailMemoryCache {
public:
    ThumbnailMemoryCache(std::size_t countLimit, std::size_t totalCostLimit)
        : countLimit_(countLimit), totalCostLimit_(totalCostLimit) {}

    std::optional<Value> object(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end())
            return std::nullopt;
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->value;
    }

    void setObject(Value value, const std::string& key, std::size_t cost) {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(key); found != index_.end())
            erase(found->second);
        entries_.push_front(Entry{key, std::move(value), cost});
        index_.emplace(key, entries_.begin());
        totalCost_ += cost;
        while (!entries_.empty() && (entries_.size() > countLimit_ || totalCost_ > totalCostLimit_))
            erase(std::prev(entries_.end()));
    }

    void removeObject(const std::string& key) {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(key); found != index_.end())
            erase(found->second);
    }
    void removeAllObjects() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        index_.clear();
        totalCost_ = 0;
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    std::size_t totalCost() const {
        std::lock_guard lock(mutex_);
        return totalCost_;
    }
    std::size_t countLimit() const { return countLimit_; }
    std::size_t totalCostLimit() const { return totalCostLimit_; }

private:
    struct Entry {
        std::string key;
        Value value;
        std::size_t cost = 0;
    };
    using Position = typename std::list<Entry>::iterator;

    void erase(Position at) {
        totalCost_ -= at->cost;
        index_.erase(at->key);
        entries_.erase(at);
    }

    const std::size_t countLimit_;
    const std::size_t totalCostLimit_;
    mutable std::mutex mutex_; // guards the fields below
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<std::string, Position> index_;
    std::size_t totalCost_ = 0;
};

} // namespace marivolt
