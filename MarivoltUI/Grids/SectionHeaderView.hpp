#pragma once

// The header row of a section: the title in bold 17-point text at the leading edge and, when the
// section offers one, a plain button at the trailing edge made of a short text and an optional
// symbol 8 points after it, in the 14-point system font and the secondary colour. The row is 36
// points high with its content on the bottom edge; the whole rectangle of the button's label
// takes the pointer.
//
// Models compare and hash by what they show, an action by its `id` alone (its title, symbol and
// callback do not take part). The hash feeds its bytes to one hasher (`SectionHeaderHasher`):
// the title's bytes, then the byte 1 and the action's `id` bytes, or the byte 0 without one.

#include "Platform/declarative/Declarative.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

// 64-bit FNV-1a over the bytes fed to it, in order; a string is fed as its length (eight bytes,
// little-endian) and then its bytes, so "ab" + "c" and "a" + "bc" differ.
class SectionHeaderHasher {
public:
    void combine(std::uint8_t byte);
    void combine(std::string_view text);
    std::uint64_t finalize() const { return state_; }

private:
    std::uint64_t state_ = 14695981039346656037ull;
};

struct SectionHeaderView : platform::declarative::View<SectionHeaderView> {
    static constexpr double height = 36;

    struct Model {
        struct Action {
            std::string id;
            std::string title;
            std::optional<std::string> symbol;
            std::function<void()> onPress;

            Action(std::string id_, std::string title_, std::optional<std::string> symbol_,
                   std::function<void()> onPress_)
                : id(std::move(id_)), title(std::move(title_)), symbol(std::move(symbol_)),
                  onPress(std::move(onPress_)) {}
            bool operator==(const Action& other) const { return id == other.id; }
            void hash(SectionHeaderHasher& hasher) const { hasher.combine(id); }
        };

        std::string title;
        std::optional<Action> action;

        Model(std::string title_, std::optional<Action> action_)
            : title(std::move(title_)), action(std::move(action_)) {}
        bool operator==(const Model& other) const { return title == other.title && action == other.action; }
        void hash(SectionHeaderHasher& hasher) const;
        std::uint64_t hashValue() const;
    };

    std::optional<Model> data;

    SectionHeaderView() = default;
    explicit SectionHeaderView(std::optional<Model> model) : data(std::move(model)) {}

    // No equality of the view itself: models equal by their action's `id` may carry another
    // callback, and the body must be evaluated again to take it.
    platform::declarative::AnyView body() const;
};

} // namespace marivolt

template <> struct std::hash<marivolt::SectionHeaderView::Model> {
    std::size_t operator()(const marivolt::SectionHeaderView::Model& model) const {
        return static_cast<std::size_t>(model.hashValue());
    }
};
template <> struct std::hash<marivolt::SectionHeaderView::Model::Action> {
    std::size_t operator()(const marivolt::SectionHeaderView::Model::Action& action) const {
        marivolt::SectionHeaderHasher hasher;
        action.hash(hasher);
        return static_cast<std::size_t>(hasher.finalize());
    }
};
