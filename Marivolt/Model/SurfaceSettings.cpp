/*
 * Decodes, encodes and upgrades the settings of all surfaces. Reading keeps what it can: a bad
 * entry is dropped or takes its default, and the version decides whether the old single Lock
 * Screen record is read too. That record only waits in the legacy fields until migrated() spreads
 * it over the current ones, using the player configuration. Both encoders leave the legacy fields
 * out, so version-1 settings must go through migrated() before they are written, or those values
 * are lost.
 */
#include "Marivolt/Model/SurfaceSettings.hpp"

#include "Marivolt/Model/Lossy.hpp"
#include "Marivolt/Model/PlayerConfiguration.hpp"

namespace marivolt {

using namespace coding;

// An absent key leaves its field empty, which migrated() takes as nothing to carry over. One bad
// key fails the whole record; SurfaceSettings::fromJSON() catches that and drops it, so a valid
// queue is not kept beside a malformed flag.
SurfaceSettings::LegacyLockScreen SurfaceSettings::LegacyLockScreen::fromJSON(Value json) {
    requireObject(json, "the legacy Lock Screen");
    LegacyLockScreen legacy;
    if (const Value queue = find(json, "queue"))
        legacy.queue = PlayerQueue::fromJSON(queue);
    if (const Value animated = find(json, "isAnimated"))
        legacy.isAnimated = decodeBool(animated, "isAnimated");
    return legacy;
}

Json SurfaceSettings::LegacyLockScreen::toJSON() const {
    Json json = Json::object();
    if (queue)
        json["queue"] = queue->toJSON();
    if (isAnimated)
        json["isAnimated"] = *isAnimated;
    return json;
}

// The fields without a parameter keep their in-class defaults, so the result has the current
// version, no links, no seen displays and no legacy data.
SurfaceSettings::SurfaceSettings(std::optional<PlayerQueue> mirroredLockScreens,
                                 std::map<UUID, PlayerQueue> lockScreens,
                                 std::map<SlotKey, SlotSettings> slots, std::set<UUID> excludedDisplays,
                                 bool desktopAnimatedByDefault, bool lockScreenAnimatedByDefault)
    : mirroredLockScreens(std::move(mirroredLockScreens)), lockScreens(std::move(lockScreens)),
      slots(std::move(slots)), excludedDisplays(std::move(excludedDisplays)),
      desktopAnimatedByDefault(desktopAnimatedByDefault),
      lockScreenAnimatedByDefault(lockScreenAnimatedByDefault) {}

SurfaceSettings SurfaceSettings::fromJSON(Value json) {
    requireObject(json, "SurfaceSettings");
    SurfaceSettings settings;
    // Without a version the record counts as 1, not as the in-class default of 2; otherwise the
    // legacy block below would be skipped for old data.
    settings.version = integerValue(find(json, "version")).value_or(1);
    if (const Value queue = json.member("mirroredLockScreens"))
        settings.mirroredLockScreens = Lossy<PlayerQueue>::fromJSON(queue).value;

    // An entry needs both a readable UUID key and a readable queue. Keys that differ only in
    // letter case name the same display, and emplace() then keeps the one met first.
    find(json, "lockScreens").forEachMember([&](const std::string& key, Value value) {
        auto display = UUID::fromString(key);
        auto queue = Lossy<PlayerQueue>::fromJSON(value).value;
        if (display && queue)
            settings.lockScreens.emplace(*display, std::move(*queue));
    });

    // Slots follow the same rule: a bad key or value loses that slot alone, and the others are
    // still read.
    find(json, "slots").forEachMember([&](const std::string& key, Value value) {
        auto slot = Lossy<SlotSettings>::fromJSON(value).value;
        auto slotKey = SlotKey::fromStringValue(key);
        if (slot && slotKey)
            settings.slots.emplace(*slotKey, std::move(*slot));
    });

    settings.excludedDisplays = decodeUUIDSet(find(json, "excludedDisplays"));
    settings.desktopSameAs = decodeUUIDMap(find(json, "desktopSameAs"));
    settings.lockSameAs = decodeUUIDMap(find(json, "lockSameAs"));
    settings.seenDisplays = decodeUUIDSet(find(json, "seenDisplays"));
    settings.adoptsNewDisplays = boolValue(find(json, "adoptsNewDisplays")).value_or(false);
    settings.desktopAnimatedByDefault = boolValue(find(json, "desktopAnimatedByDefault")).value_or(true);
    settings.lockScreenAnimatedByDefault =
        boolValue(find(json, "lockScreenAnimatedByDefault")).value_or(true);

    // From version 2 on these keys are ignored even if present, so old values cannot override
    // newer ones.
    if (settings.version <= 1) {
        if (const Value legacy = find(json, "lockScreen")) {
            try {
                settings.legacyLockScreen = LegacyLockScreen::fromJSON(legacy);
            } catch (const DecodingError&) {
                // A malformed legacy record counts as absent and does not fail the rest of the
                // settings.
                settings.legacyLockScreen.reset();
            }
        }
        settings.legacyDesktopAnimated = boolValue(find(json, "desktopAnimated"));
    }
    return settings;
}

Json SurfaceSettings::toJSON() const {
    Json json = Json::object();
    json["version"] = version;
    if (mirroredLockScreens)
        json["mirroredLockScreens"] = mirroredLockScreens->toJSON();
    // Display maps become objects keyed by UUID string, the form fromJSON() parses back. They are
    // written even when empty, unlike the mirrored queue above, whose key is left out.
    Json lockScreensJSON = Json::object();
    for (const auto& [display, queue] : lockScreens)
        lockScreensJSON[display.uuidString()] = queue.toJSON();
    json["lockScreens"] = std::move(lockScreensJSON);
    Json slotsJSON = Json::object();
    for (const auto& [key, slot] : slots)
        slotsJSON[key.stringValue()] = slot.toJSON();
    json["slots"] = std::move(slotsJSON);
    json["excludedDisplays"] = encodeUUIDSet(excludedDisplays);
    json["desktopSameAs"] = encodeUUIDMap(desktopSameAs);
    json["lockSameAs"] = encodeUUIDMap(lockSameAs);
    json["seenDisplays"] = encodeUUIDSet(seenDisplays);
    json["adoptsNewDisplays"] = adoptsNewDisplays;
    json["desktopAnimatedByDefault"] = desktopAnimatedByDefault;
    json["lockScreenAnimatedByDefault"] = lockScreenAnimatedByDefault;
    return json;
}

// Builds the same keys as toJSON() by hand, so a field added to one must be added to the other and
// to fromJSON().
platform::foundation::PropertyList SurfaceSettings::toPropertyList() const {
    using platform::foundation::PropertyList;
    PropertyList::Dictionary d;
    d.emplace("version", version);
    if (mirroredLockScreens)
        d.emplace("mirroredLockScreens", mirroredLockScreens->toPropertyList());
    PropertyList::Dictionary lockScreensList;
    for (const auto& [display, queue] : lockScreens)
        lockScreensList.emplace(display.uuidString(), queue.toPropertyList());
    d.emplace("lockScreens", std::move(lockScreensList));
    PropertyList::Dictionary slotsList;
    for (const auto& [key, slot] : slots)
        slotsList.insert_or_assign(key.stringValue(), slot.toPropertyList());
    d.emplace("slots", std::move(slotsList));
    d.emplace("excludedDisplays", uuidSetPropertyList(excludedDisplays));
    d.emplace("desktopSameAs", uuidMapPropertyList(desktopSameAs));
    d.emplace("lockSameAs", uuidMapPropertyList(lockSameAs));
    d.emplace("seenDisplays", uuidSetPropertyList(seenDisplays));
    d.emplace("adoptsNewDisplays", adoptsNewDisplays);
    d.emplace("desktopAnimatedByDefault", desktopAnimatedByDefault);
    d.emplace("lockScreenAnimatedByDefault", lockScreenAnimatedByDefault);
    return d;
}

// Works on a copy and leaves this object as it was. For example, take a legacy queue and an
// individual configuration with displays A and B, where B is disabled: the mirrored queue, A and B
// all get the legacy queue, and B alone joins the excluded displays.
SurfaceSettings SurfaceSettings::migrated(const PlayerConfiguration& configuration) const& {
    // A version above 2 also comes back as it is, keeping its number.
    if (version >= 2)
        return *this;
    SurfaceSettings upgraded = *this;
    upgraded.version = currentVersion;
    if (legacyLockScreen && legacyLockScreen->queue) {
        upgraded.mirroredLockScreens = legacyLockScreen->queue;
        // The old queue served every Lock Screen, so each individually configured display gets its
        // own copy, replacing a queue already stored for it. This happens in any display mode.
        for (const auto& [display, queue] : configuration.individual)
            upgraded.lockScreens[display] = *legacyLockScreen->queue;
    }
    // The flags are optional so that "not stored" differs from false; without a stored flag the
    // default already read stays.
    if (legacyLockScreen && legacyLockScreen->isAnimated)
        upgraded.lockScreenAnimatedByDefault = *legacyLockScreen->isAnimated;
    if (legacyDesktopAnimated)
        upgraded.desktopAnimatedByDefault = *legacyDesktopAnimated;
    // A disabled queue excludes its display only while the individual mode is in use; in other
    // modes the individual queues add no exclusions.
    if (configuration.mode == DisplayMode::individual)
        for (const auto& [display, queue] : configuration.individual)
            if (queue.isDisabled)
                upgraded.excludedDisplays.insert(display);
    // Clearing these makes the result compare equal to the same settings read back from version 2.
    upgraded.legacyLockScreen.reset();
    upgraded.legacyDesktopAnimated.reset();
    return upgraded;
}

SurfaceSettings SurfaceSettings::migrated(const PlayerConfiguration& configuration) && {
    if (version >= 2)
        return std::move(*this);
    // The upgrade goes to the copying overload, so these settings are moved from only when they
    // are already current.
    return static_cast<const SurfaceSettings&>(*this).migrated(configuration);
}

} // namespace marivolt
