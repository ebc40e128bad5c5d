#pragma once

#include <algorithm>
#include <concepts>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace platform::declarative {

/// An environment key type has a `Value` and a `static Value defaultValue()`.
template <class K>
concept EnvironmentKey = requires {
    typename K::Value;
    { K::defaultValue() } -> std::convertible_to<typename K::Value>;
};

namespace detail {
template <class T>
concept EqualityComparable = requires(const T& a, const T& b) {
    { a == b } -> std::convertible_to<bool>;
};

/// The keys some node's own work has read of an environment (any environment read while an
/// `EnvironmentReadScope` for it stands), kept for the node's life: a change of its environment
/// touching none of them leaves what that work made as it was.
class EnvironmentReads {
public:
    void note(std::type_index key) {
        if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) {
            keys_.push_back(key);
        }
    }
    const std::vector<std::type_index>& keys() const { return keys_; }

private:
    std::vector<std::type_index> keys_;
};

/// Where the reads of the work under way are noted (none: not noted).
inline EnvironmentReads*& currentEnvironmentReads() {
    thread_local EnvironmentReads* current = nullptr;
    return current;
}

/// Notes the environment reads made while it stands in `reads` (the work of one node; a node's
/// work within it opens its own).
class EnvironmentReadScope {
public:
    explicit EnvironmentReadScope(EnvironmentReads* reads) : previous_(currentEnvironmentReads()) {
        currentEnvironmentReads() = reads;
    }
    ~EnvironmentReadScope() { currentEnvironmentReads() = previous_; }
    EnvironmentReadScope(const EnvironmentReadScope&) = delete;
    EnvironmentReadScope& operator=(const EnvironmentReadScope&) = delete;

private:
    EnvironmentReads* previous_;
};
} // namespace detail

/// The values handed down a view tree, keyed by key types. Copies share their storage; a set
/// makes a new storage (a subtree's environment is its parent's with some keys replaced).
class EnvironmentValues {
public:
    struct Entry {
        std::shared_ptr<const void> value;
        bool (*equal)(const void*, const void*) = nullptr; // null: values never compare equal
    };
    using Storage = std::map<std::type_index, Entry>;

    /// An empty environment. Every empty one shares one storage (storages never change once
    /// made), so the environment a node holds before its first update costs no allocation.
    EnvironmentValues() : storage_(emptyStorage()) {}

    template <EnvironmentKey K> typename K::Value get() const {
        if (auto* reads = detail::currentEnvironmentReads()) {
            reads->note(typeid(K));
        }
        auto it = storage_->find(typeid(K));
        if (it == storage_->end()) {
            return K::defaultValue();
        }
        return *static_cast<const typename K::Value*>(it->second.value.get());
    }

    template <EnvironmentKey K> void set(typename K::Value value) {
        using V = typename K::Value;
        auto next = std::make_shared<Storage>(*storage_);
        Entry entry;
        entry.value = std::make_shared<const V>(std::move(value));
        if constexpr (detail::EqualityComparable<V>) {
            entry.equal = [](const void* a, const void* b) {
                return *static_cast<const V*>(a) == *static_cast<const V*>(b);
            };
        }
        (*next)[typeid(K)] = std::move(entry);
        storage_ = std::move(next);
    }

    /// True when both share one storage (so nothing can differ).
    bool sameStorage(const EnvironmentValues& other) const { return storage_ == other.storage_; }
    /// True when the value under `key` may differ between the two.
    bool differs(std::type_index key, const EnvironmentValues& other) const {
        if (sameStorage(other)) {
            return false;
        }
        auto a = storage_->find(key), b = other.storage_->find(key);
        bool hasA = a != storage_->end(), hasB = b != other.storage_->end();
        if (!hasA && !hasB) {
            return false;
        }
        if (hasA != hasB) {
            return true; // a value set against the default: compare by the key's default is not possible here
        }
        if (a->second.value == b->second.value) {
            return false;
        }
        return !(a->second.equal && a->second.equal(a->second.value.get(), b->second.value.get()));
    }
    /// True when a value under one of `reads`' keys may differ between the two.
    bool differsIn(const detail::EnvironmentReads& reads, const EnvironmentValues& other) const {
        if (sameStorage(other)) {
            return false;
        }
        return std::any_of(reads.keys().begin(), reads.keys().end(),
                           [&](std::type_index key) { return differs(key, other); });
    }

private:
    static const std::shared_ptr<const Storage>& emptyStorage() {
        static const std::shared_ptr<const Storage> empty = std::make_shared<const Storage>();
        return empty;
    }
    std::shared_ptr<const Storage> storage_;
};

/// Light or dark appearance.
enum class ColorScheme { light, dark };

struct ColorSchemeKey {
    using Value = ColorScheme;
    static ColorScheme defaultValue() { return ColorScheme::light; }
};

/// Standard or increased contrast (the user's accessibility setting).
enum class ColorSchemeContrast { standard, increased };

struct ColorSchemeContrastKey {
    using Value = ColorSchemeContrast;
    static ColorSchemeContrast defaultValue() { return ColorSchemeContrast::standard; }
};

/// The accessibility reduce-motion setting, as the environment carries it.
struct ReduceMotionKey {
    using Value = bool;
    static bool defaultValue() { return false; }
};

/// The accessibility reduce-transparency setting (materials draw opaque under it).
struct ReduceTransparencyKey {
    using Value = bool;
    static bool defaultValue() { return false; }
};

/// Whether the controls of the window a view sits in are active: `key` while the window is the
/// key window, `inactive` while it is not. A hosting view in a window sets it from the window's
/// key state and follows every change; content outside a window sees `key`.
enum class ControlActiveState { key, active, inactive };

struct ControlActiveStateKey {
    using Value = ControlActiveState;
    static ControlActiveState defaultValue() { return ControlActiveState::key; }
};

inline ColorScheme colorScheme(const EnvironmentValues& e) {
    return e.get<ColorSchemeKey>();
}
inline ColorSchemeContrast colorSchemeContrast(const EnvironmentValues& e) {
    return e.get<ColorSchemeContrastKey>();
}
inline bool accessibilityReduceMotion(const EnvironmentValues& e) {
    return e.get<ReduceMotionKey>();
}
inline bool accessibilityReduceTransparency(const EnvironmentValues& e) {
    return e.get<ReduceTransparencyKey>();
}

} // namespace platform::declarative
