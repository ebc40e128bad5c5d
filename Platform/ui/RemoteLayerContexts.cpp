/*
 * Keeps this process's table from context id to shared surface and moves groups of contexts
 * between processes as messages. Entries arrive through add(), importContexts() or a
 * RemoteLayerContext, and all pass through insert(), which can also watch the surface's eventfd. A
 * signal on that descriptor leads to signalled(), which either notifies the hosts or removes a
 * surface that has ended. Export follows the notes of published frames to find nested contexts,
 * and import opens everything before it changes the table.
 */
#include "Platform/ui/RemoteLayerContexts.hpp"

#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/RemoteLayerContext.hpp"

#include <set>
#include <vector>

namespace platform::ui {

using foundation::PropertyList;

RemoteLayerContexts& RemoteLayerContexts::shared() {
    static RemoteLayerContexts contexts;
    return contexts;
}

bool RemoteLayerContexts::insert(std::uint32_t context,
                                 std::shared_ptr<graphics::SharedSurfaceReader> surface, bool watched) {
    if (context == 0 || entries_.count(context)) {
        return false;
    }
    Entry entry;
    entry.surface = std::move(surface);
    // The watch lives in the entry, so erasing the entry also releases the table's hold on it. The
    // callback captures the id and looks the entry up again, rather than keeping a reference into
    // the map.
    if (watched && entry.surface->eventDescriptor() >= 0) {
        entry.watch = std::make_shared<core::RunLoop::Watch>(
            core::RunLoop::main().watch(entry.surface->eventDescriptor(), core::FdEvents::readable,
                                        [this, context](core::FdEvents) { signalled(context); }));
    }
    entries_[context] = std::move(entry);
    return true;
}

bool RemoteLayerContexts::add(std::uint32_t context, int surfaceFd) {
    // Tested before the descriptor is opened, so a refused id costs no reader; insert() repeats
    // the test for its other callers.
    if (context == 0 || entries_.count(context)) {
        return false;
    }
    try {
        return insert(context, std::make_shared<graphics::SharedSurfaceReader>(surfaceFd), false);
    } catch (const graphics::SharedSurfaceError&) {
        return false;
    }
}

bool RemoteLayerContexts::add(std::uint32_t context, int surfaceFd, int eventFd) {
    if (context == 0 || entries_.count(context)) {
        return false;
    }
    try {
        return insert(context, std::make_shared<graphics::SharedSurfaceReader>(surfaceFd, eventFd), true);
    } catch (const graphics::SharedSurfaceError&) {
        return false;
    }
}

void RemoteLayerContexts::remove(std::uint32_t context) {
    // Hosts are told after the erase, so a lookup they make in response finds no surface. An
    // unknown id notifies nobody.
    if (entries_.erase(context)) {
        LayerHost::contextDidChange(context);
    }
}

std::shared_ptr<graphics::SharedSurfaceReader> RemoteLayerContexts::surface(std::uint32_t context) const {
    auto found = entries_.find(context);
    return found == entries_.end() ? nullptr : found->second.surface;
}

void RemoteLayerContexts::signalled(std::uint32_t context) {
    auto found = entries_.find(context);
    if (found == entries_.end()) {
        return;
    }
    ++wakeups_;
    // A copy of the pointer keeps the reader alive even when remove() erases the entry below.
    auto surface = found->second.surface;
    // Signals are taken before the state is examined, so one that arrives afterwards causes
    // another wake-up instead of being swallowed.
    surface->takeSignals();
    if (surface->isEnded()) {
        remove(context); // also tells the hosts
        return;
    }
    LayerHost::contextDidChange(context);
}

std::optional<PublishedFrameNote> RemoteLayerContexts::note(std::uint32_t context) const {
    auto surface = this->surface(context);
    if (!surface) {
        return std::nullopt;
    }
    graphics::SharedSurfaceReader::Frame frame;
    // A torn read means that the producer was writing meanwhile, so it is tried up to three times.
    // Any other outcome without a frame ends the search at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto outcome = surface->read(frame, 0, false);
        if (outcome == graphics::SharedSurfaceReader::Outcome::frame) {
            return PublishedFrameNote::decode(frame.note);
        }
        if (outcome != graphics::SharedSurfaceReader::Outcome::torn) {
            break;
        }
    }
    return std::nullopt;
}

std::optional<ipc::Message> RemoteLayerContexts::exportContext(std::uint32_t context) const {
    if (!contains(context)) {
        return std::nullopt;
    }
    // Depth first through the notes; a context hosted twice (or a cycle) travels once.
    std::vector<std::uint32_t> order;
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> pending{context};
    while (!pending.empty()) {
        const auto next = pending.back();
        pending.pop_back();
        // Ids listed in a note but not live here are left out. The seen set also ends cycles: if 5
        // hosts 7 and 7 hosts 5, the second 5 is dropped.
        if (!contains(next) || !seen.insert(next).second) {
            continue;
        }
        order.push_back(next);
        if (auto found = note(next)) {
            // Pushed in reverse because the stack hands back the last one first. If 5 hosts 7 and
            // 9, then 9 and 7 are pushed, and the order becomes 5, 7, whatever 7 hosts, then 9.
            for (auto it = found->hosted.rbegin(); it != found->hosted.rend(); ++it) {
                pending.push_back(it->context);
            }
        }
    }
    ipc::Message message;
    PropertyList::Array contexts;
    for (const auto id : order) {
        const auto& surface = *entries_.at(id).surface;
        PropertyList::Dictionary entry;
        entry["id"] = std::int64_t(id);
        // The index is the list's length just before the descriptor is appended. Two contexts with
        // eventfds get surface 0 and event 1, then surface 2 and event 3. The two statements must
        // stay in this order.
        entry["surface"] = std::int64_t(message.descriptors.size());
        message.descriptors.push_back(ipc::FileDescriptor::duplicate(surface.descriptor()));
        if (surface.eventDescriptor() >= 0) {
            entry["event"] = std::int64_t(message.descriptors.size());
            message.descriptors.push_back(ipc::FileDescriptor::duplicate(surface.eventDescriptor()));
        }
        contexts.emplace_back(std::move(entry));
    }
    message.body["root"] = std::int64_t(context);
    message.body["contexts"] = std::move(contexts);
    return message;
}

std::optional<std::uint32_t> RemoteLayerContexts::importContexts(const ipc::Message& message) {
    const auto* root = message.find("root");
    const auto* contexts = message.find("contexts");
    if (!root || !root->integer() || !contexts || !contexts->array()) {
        return std::nullopt;
    }
    auto asId = [](const PropertyList* value) -> std::optional<std::uint32_t> {
        // The upper bound matters because the conversion below would wrap: 4294967297 would turn
        // into id 1.
        if (!value || !value->integer() || *value->integer() <= 0 || *value->integer() > 0xFFFFFFFFll) {
            return std::nullopt;
        }
        return std::uint32_t(*value->integer());
    };
    // Returns a descriptor that the message still owns, or -1 when the key is missing, is no
    // integer or points outside the list.
    auto descriptor = [&](const PropertyList::Dictionary& entry, const char* key) -> int {
        auto found = entry.find(key);
        if (found == entry.end() || !found->second.integer() || *found->second.integer() < 0 ||
            std::size_t(*found->second.integer()) >= message.descriptors.size()) {
            return -1;
        }
        return message.descriptors[std::size_t(*found->second.integer())].get();
    };
    const auto rootId = asId(root);
    if (!rootId) {
        return std::nullopt;
    }
    // Every surface is opened and checked before any is added: all or nothing.
    std::vector<std::pair<std::uint32_t, std::shared_ptr<graphics::SharedSurfaceReader>>> opened;
    bool rootListed = false;
    for (const auto& value : *contexts->array()) {
        const auto* entry = value.dictionary();
        if (!entry) {
            return std::nullopt;
        }
        auto idValue = entry->find("id");
        const auto id = asId(idValue == entry->end() ? nullptr : &idValue->second);
        const int surfaceFd = descriptor(*entry, "surface");
        const int eventFd = descriptor(*entry, "event");
        // An eventfd is required here, although the table can hold surfaces without one, because
        // imported surfaces are watched.
        if (!id || surfaceFd < 0 || eventFd < 0) {
            return std::nullopt;
        }
        // Noted before the skip below, so a root that is already live still counts as listed.
        rootListed = rootListed || *id == *rootId;
        if (contains(*id)) {
            continue;
        }
        try {
            opened.emplace_back(*id, std::make_shared<graphics::SharedSurfaceReader>(surfaceFd, eventFd));
        } catch (const graphics::SharedSurfaceError&) {
            return std::nullopt;
        }
    }
    if (!rootListed) {
        return std::nullopt;
    }
    for (auto& [id, surface] : opened) {
        // If the message lists a new id twice, the first surface is kept and insert() refuses the
        // second. Since insert() notifies nobody, hosts that already name the id are told here.
        insert(id, std::move(surface), true);
        LayerHost::contextDidChange(id);
    }
    return rootId;
}

} // namespace platform::ui
