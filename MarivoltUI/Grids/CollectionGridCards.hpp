#pragma once

// The cards a collection grid shows, with the item type erased: each card's identity and a builder
// of the card at a position. The grids are generic over their item type only at their surface;
// everything below works on this.

#include "Platform/declarative/Declarative.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

namespace marivolt {

struct CollectionGridCards {
    std::size_t count = 0;
    // The identity of the card at a position, made when asked (only the built chunks ask), so a
    // grid of many items costs nothing per item it does not show.
    std::function<platform::declarative::IdentityValue(std::size_t)> id;
    std::function<platform::declarative::AnyView(std::size_t)> card;
    // What the card builder depends on besides the item, as its owner names it; none when the
    // owner does not say (then cards built once are built again whenever the grid is handed new
    // cards). Two cards objects with the same key build the same card from the same item.
    platform::declarative::IdentityValue builderKey;
    // Told the position of each built card at least half inside the visible part of the scroll
    // view around the grid, each time the card's chunk is placed (so at every frame the grid
    // moves); none when nobody asked. One geometry reader per chunk reads this for all its cards,
    // where a reader of each card's own would place every card again as the content moves. The
    // builder key covers it: two cards objects with the same key report to the same place.
    std::function<void(std::size_t)> shown;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }

    // True when this and `other` build the same cards at [first, end): both name the same
    // builder key and hold the same items there. A page appended after a built chunk leaves it
    // the same, so the chunk and its cards are kept as they are.
    bool sameCards(const CollectionGridCards& other, std::size_t first, std::size_t end) const {
        if (this == &other)
            return true;
        if (builderKey == platform::declarative::IdentityValue() || !(builderKey == other.builderKey))
            return false;
        if (end > count || end > other.count || !sameItems_ || itemType_ != other.itemType_)
            return false;
        return sameItems_(other, first, end);
    }

    // Whether two items are the same for their card: equal by value, or for a record wrapper
    // without equality the same record object.
    template <class Item> static bool sameItem(const Item& a, const Item& b) {
        if constexpr (requires { a == b; })
            return a == b;
        else if constexpr (requires { a.record().get(); })
            return a.record().get() == b.record().get();
        else
            return false;
    }

    // The identity of an item: its `id`, a cloud record's record name, or for an item type with
    // neither what `collectionGridID(item)` (found by argument-dependent lookup) gives.
    template <class Item> static platform::declarative::IdentityValue identityOf(const Item& item) {
        if constexpr (requires { item.id; })
            return platform::declarative::IdentityValue(item.id);
        else if constexpr (requires { item.recordID().recordName; })
            return platform::declarative::IdentityValue(item.recordID().recordName);
        else
            return platform::declarative::IdentityValue(collectionGridID(item));
    }

    // The cards of items shared with their owner (a data source's current items): neither the
    // items nor their identities are copied, so handing a grid a longer list costs the same
    // whatever its length.
    template <class Item, class ItemView>
    static std::shared_ptr<const CollectionGridCards> of(std::shared_ptr<const std::vector<Item>> items,
                                                         ItemView itemView,
                                                         platform::declarative::IdentityValue builderKey = {},
                                                         std::function<void(const Item&)> shownItem = {}) {
        if (!items)
            items = std::make_shared<const std::vector<Item>>();
        auto cards = std::make_shared<CollectionGridCards>();
        cards->count = items->size();
        cards->builderKey = std::move(builderKey);
        if (shownItem)
            cards->shown = [items, shownItem = std::move(shownItem)](std::size_t index) {
                if (index < items->size())
                    shownItem((*items)[index]);
            };
        cards->itemType_ = typeid(Item);
        cards->items_ = items;
        cards->sameItems_ = [items](const CollectionGridCards& other, std::size_t first, std::size_t end) {
            const auto& theirs = *static_cast<const std::vector<Item>*>(other.items_.get());
            for (std::size_t i = first; i < end; ++i)
                if (!sameItem((*items)[i], theirs[i]))
                    return false;
            return true;
        };
        cards->id = [items](std::size_t index) { return identityOf((*items)[index]); };
        cards->card = [items, itemView = std::move(itemView)](std::size_t index) {
            return platform::declarative::AnyView(itemView((*items)[index]));
        };
        return cards;
    }
    template <class Item, class ItemView>
    static std::shared_ptr<const CollectionGridCards> of(const std::vector<Item>& items, ItemView itemView) {
        return of(std::make_shared<const std::vector<Item>>(items), std::move(itemView));
    }

private:
    std::type_index itemType_ = typeid(void);
    std::shared_ptr<const void> items_;
    std::function<bool(const CollectionGridCards&, std::size_t, std::size_t)> sameItems_;
};

// A part of the cards: [first, end).
struct CollectionGridSlice {
    std::shared_ptr<const CollectionGridCards> cards;
    std::size_t first = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - first; }
};

} // namespace marivolt
