// The library screen's search (the locale's collation, case and accents ignored) and its five
// sort options.

#include "Marivolt/LibraryScreen/State/LibraryViewModel.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/foundation/LocalizedText.hpp"
#include "Platform/store/ManagedObject.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

namespace marivolt {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// For two blanks, "sea" and one blank, begin stops at 2 and end at 5, leaving "sea". A text of
// blanks alone drives begin up to end, so the second loop does not run and the result is empty.
std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string localized(std::string_view english) {
    return pelwarn::Bundle::main().localizedString(english);
}

// MARIVOLT_NO_SEARCH_TEXT_CACHE=1: every search reads and folds each item's texts again.
bool searchTextsDisabled() {
    // Read once per process, so changing the variable later has no effect until a relaunch.
    static const bool disabled = platform::foundation::environmentSwitch("MARIVOLT_NO_SEARCH_TEXT_CACHE");
    return disabled;
}

double insertedSeconds(const LibraryItem& item) {
    auto date = item.insertedAt();
    // A local item without a date therefore comes last under Newest and first under Oldest.
    return date ? date->timeIntervalSinceReferenceDate() : -1e300; // the distant past
}

// The positions of `numbers` in their stable order: those with a number ascending, one without
// equal to every other (the comparators' rule).
std::vector<std::size_t> orderOfNumbers(std::vector<std::pair<std::optional<double>, std::size_t>> numbers) {
    std::stable_sort(numbers.begin(), numbers.end(),
                     [](const auto& a, const auto& b) { return a.first && b.first && *a.first < *b.first; });
    std::vector<std::size_t> order;
    order.reserve(numbers.size());
    for (const auto& entry : numbers)
        order.push_back(entry.second);
    return order;
}

} // namespace

// Returns the slots kept per item position, or a fresh empty set when the item list, its size or
// the store's values have changed. The store's generation is not recorded here: a caller that
// fills a slot must record it after its last read, or the next call may throw the slots away.
// References to kept texts last only until such a rebuild.
LibraryViewModel::SearchTexts& LibraryViewModel::keptValues(const std::vector<LibraryItem>& all) const {
    // The kept values are what the store gave while its number stood still: one taken after the
    // last read of them (a fault fired by a read moves it on) and unchanged since.
    auto& kept = searchTexts_;
    if (!kept || kept->contentGeneration != contentGeneration_ ||
        kept->valueGeneration != platform::store::valueGeneration() || kept->titles.size() != all.size()) {
        kept.emplace();
        kept->contentGeneration = contentGeneration_;
        kept->titles.resize(all.size());
        kept->details.resize(all.size());
        kept->ids.resize(all.size());
    }
    return *kept;
}

std::vector<LibraryItem> LibraryViewModel::items(const std::string& matching) const {
    const auto all = items_.shared();
    const auto positions = matchingPositions(matching);
    std::vector<LibraryItem> found;
    found.reserve(positions.size());
    for (const auto position : positions)
        found.push_back((*all)[position]);
    return found;
}

// The positions come out ascending and without duplicates, which sortedOrderAt() needs in order to
// use the shared whole order. A blank query matches everything without reading any text: three
// items give 0, 1, 2.
std::vector<std::size_t> LibraryViewModel::matchingPositions(const std::string& matching) const {
    const auto shared = items_.shared();
    const auto& all = *shared;
    const std::string query = trimmed(matching);
    std::vector<std::size_t> found;
    if (query.empty()) {
        found.resize(all.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            found[i] = i;
        return found;
    }
    platform::foundation::LocalizedContainment contains(query);
    if (searchTextsDisabled()) {
        for (std::size_t i = 0; i < all.size(); ++i)
            if (contains(all[i].title()) || contains(all[i].details()))
                found.push_back(i);
        return found;
    }
    auto& kept = keptValues(all);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Slots are filled on first need. The details are read only when the title does not match,
        // so their slot can stay empty after a search.
        auto& title = kept.titles[i];
        if (!title)
            title.emplace(all[i].title());
        if (contains(*title)) {
            found.push_back(i);
            continue;
        }
        auto& details = kept.details[i];
        if (!details)
            details.emplace(all[i].details());
        if (contains(*details))
            found.push_back(i);
    }
    // Recorded after the loop, since the loop's own reads can move the generation on; an earlier
    // value would make the next search read the texts again.
    kept.valueGeneration = platform::store::valueGeneration();
    return found;
}

// The switch governs the order numbers as well as the ids: when it is set, idAt() and
// orderNumberAt() read the item on each call and the shared whole order is not used.
bool LibraryViewModel::keepsIds() {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_NO_KEPT_IDS");
    return !off;
}

// The position must be below the item count, as it is not checked. The returned reference points
// into the kept slots, so copy the text before anything can rebuild them.
const std::string& LibraryViewModel::idAt(std::size_t position) const {
    const auto shared = items_.shared();
    auto& kept = keptValues(*shared);
    auto& id = kept.ids[position];
    if (!id || !keepsIds()) {
        id = (*shared)[position].id();
        kept.valueGeneration = platform::store::valueGeneration();
    }
    return *id;
}

// The option must have an orderNumber, since calling an empty std::function throws. A slot is an
// optional within an optional: the outer one empty means not read yet, the inner one empty means
// the item has no number. A remote item under Newest is thus remembered as having none and not
// asked again.
std::optional<double> LibraryViewModel::orderNumberAt(std::size_t position, const LibrarySortOption& option) const {
    const auto shared = items_.shared();
    auto& kept = keptValues(*shared);
    // Numbers are kept for one option at a time, recognised by its title, so two options with
    // numbers must not share a title. Going from Newest to Oldest empties the slots and the whole
    // order; a rebuild by keptValues() is noticed here by the size.
    if (kept.orderTitle != option.title || kept.numbers.size() != shared->size()) {
        kept.orderTitle = option.title;
        kept.numbers.assign(shared->size(), std::nullopt);
        kept.wholeOrderMade = false;
        kept.wholeOrder.clear();
    }
    auto& number = kept.numbers[position];
    if (!number || !keepsIds()) {
        number = option.orderNumber((*shared)[position]);
        kept.valueGeneration = platform::store::valueGeneration();
    }
    return *number;
}

bool LibraryViewModel::derivesAsBefore() {
    static const bool before = platform::foundation::environmentSwitch("MARIVOLT_LIBRARY_DERIVATION_AS_BEFORE");
    return before;
}

// Checks the kept values once for the whole list, where idAt() does so for each position. The ids
// come back in the order of the positions given.
std::vector<std::string> LibraryViewModel::idsAt(const std::vector<std::size_t>& positions) const {
    std::vector<std::string> ids;
    ids.reserve(positions.size());
    if (derivesAsBefore() || !keepsIds()) {
        for (const auto position : positions)
            ids.push_back(idAt(position));
        return ids;
    }
    const auto shared = items_.shared();
    auto& kept = keptValues(*shared);
    bool read = false;
    for (const auto position : positions) {
        auto& id = kept.ids[position];
        if (!id) {
            id = (*shared)[position].id();
            read = true;
        }
        ids.push_back(*id);
    }
    // When each id was already kept nothing has been read, so the recorded generation still holds.
    if (read)
        kept.valueGeneration = platform::store::valueGeneration();
    return ids;
}

// Gives the order of all items under the option, or null when there is none to share and the
// caller must sort its own matches. The pointer leads into the kept values and lasts only until
// they are rebuilt or another sort is asked for.
const std::vector<std::size_t>* LibraryViewModel::wholeOrder(const LibrarySortOption& option) const {
    const auto shared = items_.shared();
    const std::size_t count = shared->size();
    if (const auto& current = keptValues(*shared);
        current.orderTitle == option.title && current.numbers.size() == count && current.wholeOrderMade)
        return current.wholeOrder.empty() ? nullptr : &current.wholeOrder;
    // Reading the numbers fills them (and empties the order when the sort is another).
    for (std::size_t position = 0; position < count; ++position)
        orderNumberAt(position, option);
    // Fetched again because the reads above may have caused a rebuild, which leaves the numbers
    // empty or partly filled.
    auto& kept = keptValues(*shared);
    if (count == 0 || kept.orderTitle != option.title || kept.numbers.size() != count)
        return nullptr;
    // The order is made of the numbers kept beside it: a change while they were read (which
    // empties them) leaves it unmade, and the caller sorts the matches alone.
    std::vector<std::pair<double, std::size_t>> numbers;
    numbers.reserve(count);
    bool strict = true;
    for (std::size_t position = 0; position < count; ++position) {
        const auto& number = kept.numbers[position];
        if (!number)
            return nullptr;
        // One item without a usable number rules out sharing: it has no fixed place among the
        // others, so picking matches out of the whole order could differ from sorting those
        // matches alone.
        if (!*number || std::isnan(**number))
            strict = false;
        else
            numbers.emplace_back(**number, position);
    }
    // Marked before the test below, so that a refusal is remembered too: made but empty tells
    // later calls to return null without going through the numbers again.
    kept.wholeOrderMade = true;
    kept.wholeOrder.clear();
    if (!strict)
        return nullptr;
    // Every item has a number: ascending numbers, equal ones in their places (the stable sort's).
    std::stable_sort(numbers.begin(), numbers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Numbers 5, 2, 5 at positions 0, 1, 2 give the order 1, 0, 2.
    kept.wholeOrder.reserve(count);
    for (const auto& entry : numbers)
        kept.wholeOrder.push_back(entry.second);
    return &kept.wholeOrder;
}

// Returns indexes into `positions`, not item positions. With positions 1, 3, 4 and a whole order
// of 4, 0, 3, 1, 2, the result is 2, 1, 0.
std::vector<std::size_t> LibraryViewModel::sortedOrderAt(const std::vector<std::size_t>& positions,
                                                         const LibrarySortOption& option) const {
    if (option.orderNumber && !derivesAsBefore() && keepsIds()) {
        const std::size_t count = items_.shared()->size();
        // The whole order breaks ties by item position, a direct sort by place in `positions`; the
        // two agree only when the positions ascend. For positions 2, 1 with equal numbers a direct
        // sort keeps 2 first, the whole order would put 1 first. The strict test also keeps out
        // duplicates, which would overwrite each other in indexOf, and the bound keeps the writes
        // to it in range.
        bool ascending = true;
        for (std::size_t i = 0; i < positions.size() && ascending; ++i)
            ascending = positions[i] < count && (i == 0 || positions[i - 1] < positions[i]);
        if (ascending) {
            if (const auto* whole = wholeOrder(option)) {
                // Each position's index among `positions`, then the whole order walked once.
                constexpr std::size_t absent = static_cast<std::size_t>(-1);
                std::vector<std::size_t> indexOf(count, absent);
                for (std::size_t i = 0; i < positions.size(); ++i)
                    indexOf[positions[i]] = i;
                std::vector<std::size_t> order;
                order.reserve(positions.size());
                for (const auto position : *whole)
                    if (indexOf[position] != absent)
                        order.push_back(indexOf[position]);
                return order;
            }
        }
    }
    // Options without numbers need the items themselves, so the matches are copied out in the
    // given order and the indexes returned still refer to `positions`.
    if (!option.orderNumber) {
        const auto shared = items_.shared();
        std::vector<LibraryItem> items;
        items.reserve(positions.size());
        for (const auto position : positions)
            items.push_back((*shared)[position]);
        return sortedOrder(items, option);
    }
    // sortedOrder()'s stable sort over the same numbers.
    std::vector<std::pair<std::optional<double>, std::size_t>> numbers;
    numbers.reserve(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        numbers.emplace_back(orderNumberAt(positions[i], option), i);
    return orderOfNumbers(std::move(numbers));
}

// Each option gives a title, a comparator, a sort key and an order number, in that order, with
// trailing ones left out. Newest and Oldest carry numbers, Title a sort key, Type and Size the
// comparator alone. The number or key must order items as the comparator does, because
// sortedOrder() prefers it.
std::vector<LibrarySortOption> LibraryViewModel::librarySortOptions() {
    // Captured by value in both Title functions, so the options stay usable after this function
    // returns.
    const platform::foundation::LocalizedTitleOrder titles;
    return {
        {localized("Newest"),
         [](const LibraryItem& a, const LibraryItem& b) {
             return a.isLocal() && b.isLocal() && insertedSeconds(a) > insertedSeconds(b);
         },
         {},
         // Negated, the later date the smaller number (exact: negation loses nothing).
         [](const LibraryItem& item) {
             // Dates of 1000 and 2000 seconds become -1000 and -2000, so the later one sorts
             // first; a local item without a date becomes 1e300 and goes last.
             return item.isLocal() ? std::optional<double>(-insertedSeconds(item)) : std::nullopt;
         }},
        {localized("Oldest"),
         [](const LibraryItem& a, const LibraryItem& b) {
             return a.isLocal() && b.isLocal() && insertedSeconds(a) < insertedSeconds(b);
         },
         {},
         [](const LibraryItem& item) {
             return item.isLocal() ? std::optional<double>(insertedSeconds(item)) : std::nullopt;
         }},
        {localized("Title"),
         [titles](const LibraryItem& a, const LibraryItem& b) { return titles.less(a.title(), b.title()); },
         [titles](const LibraryItem& item) { return titles.sortKey(item.title()); }},
        {localized("Type"),
         [](const LibraryItem& a, const LibraryItem& b) {
             auto ta = a.type(), tb = b.type();
             // Plain byte comparison of the type texts, without the collation that titles get.
             return ta != tb && ta < tb;
         }},
        {localized("Size"),
         [](const LibraryItem& a, const LibraryItem& b) {
             // The exact product: no pair of sizes wraps into the wrong order.
             __int128 pa = static_cast<__int128>(a.width()) * a.height();
             // Larger areas come first: 1920x1080 is 2073600 and precedes 1280x720 with 921600.
             __int128 pb = static_cast<__int128>(b.width()) * b.height();
             return pb < pa;
         }},
    };
}

// Prepares the query anew on each call and does not trim it, unlike matchingPositions(), which
// trims and prepares it once for all items.
bool LibraryViewModel::textContains(const std::string& text, const std::string& query, bool allowFolding) {
    platform::foundation::LocalizedContainment contains(query, allowFolding);
    return contains(text);
}

// Entry k of the result is the index in `items` of the item that belongs in place k. An order
// number is used first, then a sort key, then the comparator; an option with none of them keeps
// the given order.
std::vector<std::size_t> LibraryViewModel::sortedOrder(const std::vector<LibraryItem>& items,
                                                       const LibrarySortOption& option) {
    std::vector<std::size_t> order;
    order.reserve(items.size());
    if (option.orderNumber) {
        // The same stable sort over the same comparisons as the comparator's, each item's number
        // read once.
        std::vector<std::pair<std::optional<double>, std::size_t>> numbers;
        numbers.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            numbers.emplace_back(option.orderNumber(items[i]), i);
        return orderOfNumbers(std::move(numbers));
    }
    if (!option.sortKey) {
        for (std::size_t i = 0; i < items.size(); ++i)
            order.push_back(i);
        if (option.comparator)
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return option.comparator(items[a], items[b]);
            });
        return order;
    }
    // Each key is made once per item here, where the comparator would work on both titles again at
    // each comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keys.emplace_back(option.sortKey(items[i]), i);
    // Byte order of collation keys is the collator's order; equal keys keep their places.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : keys)
        order.push_back(entry.second);
    return order;
}

std::vector<LibraryItem> LibraryViewModel::sorted(std::vector<LibraryItem> items,
                                                  const LibrarySortOption& option) {
    // The order is complete before any item is moved, as sorting reads the items. It names each
    // index once, so no item is moved twice: the order 2, 0, 1 turns a, b, c into c, a, b.
    const auto order = sortedOrder(items, option);
    std::vector<LibraryItem> out;
    out.reserve(items.size());
    for (const auto index : order)
        out.push_back(std::move(items[index]));
    return out;
}

} // namespace marivolt
