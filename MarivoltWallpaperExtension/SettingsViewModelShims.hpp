#pragma once

// Value types that mirror the wallpaper settings' view models of the system's private wallpaper
// extension framework key for key: what these write is what the system decodes, so every key,
// case name and shape here is a contract. Each type writes itself as a property-list tree
// (`propertyListValue`) and reads itself back (`fromPropertyList`, on no path of the extension).
//
// Forms: records are dictionaries with one entry per present field (an empty optional is left
// out); `ChoiceProviderID` is its bare text; `WallpaperOption` an empty dictionary; the plain
// enumerations {"<case>": {}}; `Thumbnail` {"image": {"url": URL}} or
// {"customButton": {"_0": CustomButton}}; a URL {"relative": "<absolute URL text>"}.

#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/URL.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace marivolt::extension {

using platform::foundation::PropertyList;

/// A tree that does not read as the type asked for: a missing key, a value of the wrong kind.
class ShimDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ChoiceProviderID {
    std::string rawValue;
    bool operator==(const ChoiceProviderID&) const = default;
    PropertyList propertyListValue() const;
    static ChoiceProviderID fromPropertyList(const PropertyList& value);
};

struct WallpaperOption {
    bool operator==(const WallpaperOption&) const = default;
    PropertyList propertyListValue() const;
    static WallpaperOption fromPropertyList(const PropertyList& value);
};

enum class CustomButton { addPhotoButton, addColorButton, shuffleColorsButton };
enum class ContentBadge { none, video, dynamic };
enum class Disposability { none, removable, purgeable };
enum class RefreshPolicy { default_ };

PropertyList propertyListValue(CustomButton value);
PropertyList propertyListValue(ContentBadge value);
PropertyList propertyListValue(Disposability value);
PropertyList propertyListValue(RefreshPolicy value);
CustomButton customButtonFromPropertyList(const PropertyList& value);
ContentBadge contentBadgeFromPropertyList(const PropertyList& value);
Disposability disposabilityFromPropertyList(const PropertyList& value);
RefreshPolicy refreshPolicyFromPropertyList(const PropertyList& value);

/// `image` carrying a URL, or `customButton` carrying a CustomButton.
struct Thumbnail {
    struct Image {
        platform::foundation::URL url;
        bool operator==(const Image&) const = default;
    };
    std::variant<Image, CustomButton> value{CustomButton::addPhotoButton};

    static Thumbnail image(platform::foundation::URL url) { return {Image{std::move(url)}}; }
    static Thumbnail customButton(CustomButton button) { return {button}; }
    bool operator==(const Thumbnail&) const = default;
    PropertyList propertyListValue() const;
    static Thumbnail fromPropertyList(const PropertyList& value);
};

struct ChoiceIDDescriptor {
    ChoiceProviderID provider;
    std::string identifier;
    std::vector<platform::foundation::URL> files;
    platform::foundation::Data configuration;
    bool operator==(const ChoiceIDDescriptor&) const = default;
    PropertyList propertyListValue() const;
    static ChoiceIDDescriptor fromPropertyList(const PropertyList& value);
};

struct ChoiceID {
    std::string id;
    ChoiceIDDescriptor descriptor;
    bool operator==(const ChoiceID&) const = default;
    PropertyList propertyListValue() const;
    static ChoiceID fromPropertyList(const PropertyList& value);
};

struct ChoiceDescriptor {
    ChoiceID id;
    ChoiceProviderID provider;
    std::string identifier;
    std::optional<std::string> name;
    std::string localizedDescription;
    Thumbnail thumbnail;
    bool isDownloaded = false;
    std::vector<WallpaperOption> options;
    bool operator==(const ChoiceDescriptor&) const = default;
    PropertyList propertyListValue() const;
    static ChoiceDescriptor fromPropertyList(const PropertyList& value);
};

struct SettingsItem {
    ChoiceID id;
    std::string localizedName;
    Thumbnail thumbnail;
    ChoiceDescriptor choice;
    ContentBadge contentBadge = ContentBadge::none;
    bool showInTopLevel = false;
    std::int64_t sortOrder = 0;
    Disposability disposability = Disposability::none;
    bool operator==(const SettingsItem&) const = default;
    PropertyList propertyListValue() const;
    static SettingsItem fromPropertyList(const PropertyList& value);
};

struct GroupID {
    std::string id;
    bool operator==(const GroupID&) const = default;
    PropertyList propertyListValue() const;
    static GroupID fromPropertyList(const PropertyList& value);
};

struct GroupSortID {
    std::string id;
    bool operator==(const GroupSortID&) const = default;
    PropertyList propertyListValue() const;
    static GroupSortID fromPropertyList(const PropertyList& value);
};

struct ContextMenuItem {
    std::string identifier;
    std::string name;
    bool operator==(const ContextMenuItem&) const = default;
    PropertyList propertyListValue() const;
    static ContextMenuItem fromPropertyList(const PropertyList& value);
};

struct ContextMenu {
    std::vector<ContextMenuItem> items;
    bool operator==(const ContextMenu&) const = default;
    PropertyList propertyListValue() const;
    static ContextMenu fromPropertyList(const PropertyList& value);
};

struct SettingsGroup {
    GroupID id;
    std::vector<SettingsItem> items;
    std::string localizedName;
    Disposability disposability = Disposability::none;
    std::int64_t sortOrder = 0;
    GroupSortID sortID;
    std::optional<ChoiceID> allChoiceID;
    bool shouldHideItemLabels = false;
    std::optional<ContextMenu> contextMenu;
    std::optional<platform::foundation::Data> thumbnail;
    bool operator==(const SettingsGroup&) const = default;
    PropertyList propertyListValue() const;
    static SettingsGroup fromPropertyList(const PropertyList& value);
};

struct SettingsViewModel {
    std::vector<SettingsGroup> groups;
    RefreshPolicy refreshPolicy = RefreshPolicy::default_;
    bool isModificationDisabled = false;
    bool operator==(const SettingsViewModel&) const = default;
    PropertyList propertyListValue() const;
    static SettingsViewModel fromPropertyList(const PropertyList& value);
};

struct SettingsViewModels {
    std::optional<SettingsViewModel> desktop;
    std::optional<SettingsViewModel> screenSaver;
    bool operator==(const SettingsViewModels&) const = default;
    PropertyList propertyListValue() const;
    static SettingsViewModels fromPropertyList(const PropertyList& value);
};

/// A URL in the view models' form, {"relative": "<absolute URL text>"}, and back.
PropertyList urlPropertyList(const platform::foundation::URL& url);
platform::foundation::URL urlFromPropertyList(const PropertyList& value);

} // namespace marivolt::extension
