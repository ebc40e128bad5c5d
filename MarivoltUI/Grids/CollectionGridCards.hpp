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
    std::vector<platform::declarative::IdentityValue> ids;
    std::function<platform::declarative::AnyView(std::size_t)> card;

    std::size_t size() const { return ids.size(); }
    bool empty() const { return ids.empty(); }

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

    template <class Item, class ItemView>
    static std::shared_ptr<const CollectionGridCards> of(const std::vector<Item>& items, ItemView itemView) {
        auto cards = std::make_shared<CollectionGridCards>();
        cards->ids.reserve(items.size());
        for (const auto& item : items)
            cards->ids.push_back(identityOf(item));
        auto kept = std::make_shared<const std::vector<Item>>(items);
        cards->card = [kept, itemView = std::move(itemView)](std::size_t index) {
            return platform::declarative::AnyView(itemView((*kept)[index]));
        };
        return cards;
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
