#pragma once

// The tag-blocking group of the Content tab: the switch for "enableTagBlocking" and, while it is
// on, the blocked tags as removable chips and a field that adds one. Its only state besides the
// two preferences (given as bindings) is the text being typed. Main thread only.

#include "Marivolt/Settings/BlockedTags.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <string>

namespace marivolt {

struct BlockedTagChip : platform::declarative::View<BlockedTagChip> {
    std::string tag;
    std::function<void()> onRemove;

    BlockedTagChip(std::string t, std::function<void()> remove)
        : tag(std::move(t)), onRemove(std::move(remove)) {}
    // "Remove tag <tag>", localized.
    std::string removeButtonLabel() const;
    platform::declarative::AnyView body() const;
    bool operator==(const BlockedTagChip& other) const { return tag == other.tag; }
};

struct BlockedTagsSettingsSection : platform::declarative::View<BlockedTagsSettingsSection> {
    static constexpr double rowSpacing = 8;
    static constexpr double chipSpacing = 6;

    platform::declarative::Binding<bool> enableTagBlocking;
    platform::declarative::Binding<blocked_tags::TagSet> blockedTags;
    platform::declarative::State<std::string> newTagInput{std::string(), "newTagInput"};
    platform::declarative::Environment<platform::declarative::ReduceMotionKey> reduceMotion;

    BlockedTagsSettingsSection(platform::declarative::Binding<bool> enabled,
                               platform::declarative::Binding<blocked_tags::TagSet> tags)
        : enableTagBlocking(std::move(enabled)), blockedTags(std::move(tags)) {}

    // Stores the typed text as a tag and empties the field; text that is no tag changes nothing.
    void addTag() const;
    // Removes the tag, animated unless Reduce Motion is on.
    void removeTag(const std::string& tag) const;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
