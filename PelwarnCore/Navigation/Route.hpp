#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

namespace pelwarn {

// The demangled name of a type without any namespace qualification ("std::vector<int>" gives
// "vector<int>", "pelwarn::(anonymous namespace)::Page" gives "Page").
std::string unqualifiedTypeName(const std::type_info& type);

namespace detail {
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

template <class T> std::string describeRouteValue(const T& value) {
    if constexpr (requires {
                      { value.description() } -> std::convertible_to<std::string>;
                  }) {
        return value.description();
    } else if constexpr (std::is_convertible_v<const T&, std::string>) {
        return std::string(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (requires(std::ostream & out) { out << value; }) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else {
        return unqualifiedTypeName(typeid(T));
    }
}
} // namespace detail

// A type-erased hashable value naming a screen: the value's equality, hash and description
// (its `description()`, its text, or what `<<` writes; its type's name otherwise), and its
// dynamic type, which selects the factory in the router. Routes of different types are never
// equal.
class Route {
public:
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Route> && !detail::IsOptional<std::decay_t<T>>::value &&
             std::equality_comparable<std::decay_t<T>> &&
             requires(const std::decay_t<T>& v) { std::hash<std::decay_t<T>>{}(v); }) Route(T value)
        : box_(std::make_shared<Box<std::decay_t<T>>>(std::move(value))) {}

    std::type_index type() const { return box_->type(); }
    // The unqualified name of the value's type.
    std::string typeName() const { return unqualifiedTypeName(box_->typeInfo()); }
    std::string description() const { return box_->describe(); }
    std::size_t hash() const { return box_->hash(); }

    // The value when it is exactly of type T, else null.
    template <class T> const T* as() const {
        if (box_->type() != std::type_index(typeid(T))) {
            return nullptr;
        }
        return &static_cast<const Box<T>&>(*box_).value;
    }

    bool operator==(const Route& other) const {
        return box_ == other.box_ || (box_->type() == other.box_->type() && box_->equals(*other.box_));
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual std::type_index type() const = 0;
        virtual const std::type_info& typeInfo() const = 0;
        virtual bool equals(const Base& other) const = 0;
        virtual std::size_t hash() const = 0;
        virtual std::string describe() const = 0;
    };
    template <class V> struct Box final : Base {
        explicit Box(V v) : value(std::move(v)) {}
        V value;
        std::type_index type() const override { return typeid(V); }
        const std::type_info& typeInfo() const override { return typeid(V); }
        bool equals(const Base& other) const override {
            return value == static_cast<const Box&>(other).value;
        }
        std::size_t hash() const override { return std::hash<V>{}(value); }
        std::string describe() const override { return detail::describeRouteValue(value); }
    };
    std::shared_ptr<const Base> box_;
};

} // namespace pelwarn

template <> struct std::hash<pelwarn::Route> {
    std::size_t operator()(const pelwarn::Route& route) const {
        return route.hash() ^ route.type().hash_code();
    }
};
