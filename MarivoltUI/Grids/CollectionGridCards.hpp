#pragma once

// The cards a collection grid shows, with the item type erased: each card's identity and a builder
// of the card at a position. The grids are generic over their item type only at their surface;
// everything below works on this.

#include "Platform/declarative/Declarative.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace marivolt {

struct CollectionGridCards {
    std::size_t count = 0;
    // The identity of the card at a position, made when asked (only the built chunks ask), so a
    // grid of many items costs nothing per item it does not show.
    std::function<platform::declarative::IdentityValue(std::size_t)> id;
    std::function<platform::declarative::AnyView(std::size_t)> card;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }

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
                                                         ItemView itemView) {
        if (!items)
            items = std::make_shared<const std::vector<Item>>();
        auto cards = std::make_shared<CollectionGridCards>();
        cards->count = items->size();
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
};

// A part of the cards: [first, end).
struct CollectionGridSlice {
    std::shared_ptr<const CollectionGridCards> cards;
    std::size_t first = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - first; }
};

} // namespace marivolt
