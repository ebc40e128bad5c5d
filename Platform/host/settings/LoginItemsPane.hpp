#pragma once

// The settings application's Login Items pane: the job registry's login items ("Open at Login")
// and its background items, the launch agents and daemons ("Allow in the Background"), each
// with a switch that gives or takes back the user's approval (JobRegistry::setApproved). The
// registry publishes approved login items to the desktop's autostart itself; the pane touches
// nothing else. Main thread only.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <memory>
#include <string>
#include <vector>

namespace platform::host {

class LoginItemsModel : public reactive::ObservableObject {
public:
    struct Item {
        std::string label;
        std::string name; // the registering bundle's name, without ".app"
        services::ServiceKind kind = services::ServiceKind::launchAgent;
        bool approved = false;
        bool operator==(const Item&) const = default;
    };

    explicit LoginItemsModel(std::shared_ptr<services::JobRegistry> registry);

    // The registry's jobs as the pane lists them: login items first, then background items,
    // each group by name and label.
    reactive::Published<std::vector<Item>> items{*this, {}};

    // Reads the registry again (other processes add and remove jobs).
    void reload();
    // The user's switch: approves or withdraws the approval, then reads the registry again.
    void setApproved(const std::string& label, bool approved);

private:
    std::shared_ptr<services::JobRegistry> registry_;
};

// The pane's view: a title, then the two groups with a row per item.
struct LoginItemsPane : declarative::View<LoginItemsPane> {
    static constexpr double width = 480;
    std::shared_ptr<LoginItemsModel> modelObject;
    declarative::ObservedObject<LoginItemsModel> model;

    explicit LoginItemsPane(std::shared_ptr<LoginItemsModel> m) : modelObject(m), model(std::move(m)) {}
    declarative::AnyView body() const;
};

} // namespace platform::host
