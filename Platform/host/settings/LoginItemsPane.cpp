/*
 * Shows the job registry's jobs as two groups of switches and carries each switch's change back to
 * the registry. The model's reload turns the jobs into a sorted list and publishes it when it
 * differs from the last one. The view's body splits that list into the two groups and builds one
 * row per item. A switch changes nothing in the list itself: its change goes through the model to
 * the registry, and the reload that follows publishes the new state.
 */
#include "Platform/host/settings/LoginItemsPane.hpp"

#include "Platform/declarative/Accessibility.hpp"

#include <algorithm>

namespace platform::host {

using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::LocalizedStringKey;

// The registry must not be null, since reload uses it at once; the list is thus filled before a
// view first asks for it.
LoginItemsModel::LoginItemsModel(std::shared_ptr<services::JobRegistry> registry) : registry_(std::move(registry)) {
    reload();
}

void LoginItemsModel::reload() {
    std::vector<Item> out;
    for (const auto& job : registry_->jobs()) {
        Item item;
        item.label = job.label;
        item.kind = job.kind;
        // The stem drops the folder and the last extension: "/Applications/Foo.app" gives "Foo". A
        // job without a bundle path gives an empty stem, and its label stands in so that the row
        // still has a name.
        item.name = job.bundle.stem().string();
        if (item.name.empty())
            item.name = job.label;
        item.approved = registry_->isApproved(job.label);
        out.push_back(std::move(item));
    }
    // Login items come before the others, then names are compared byte by byte, so "Zeta" sorts
    // before "alpha". Equal names fall back to the label, which keeps the order the same from one
    // reload to the next.
    std::stable_sort(out.begin(), out.end(), [](const Item& a, const Item& b) {
        const bool aLogin = a.kind == services::ServiceKind::loginItem;
        const bool bLogin = b.kind == services::ServiceKind::loginItem;
        if (aLogin != bLogin)
            return aLogin;
        return a.name != b.name ? a.name < b.name : a.label < b.label;
    });
    // An unchanged reading is not published, so observers are not told of it. The comparison
    // covers all fields of an item, so a changed approval alone is enough to publish.
    if (out != items.get())
        items.set(std::move(out));
}

// The list is read back instead of being patched, so it shows what the registry holds after the
// call.
void LoginItemsModel::setApproved(const std::string& label, bool approved) {
    registry_->setApproved(label, approved);
    reload();
}

namespace {

AnyView row(const LoginItemsModel::Item& item, std::weak_ptr<LoginItemsModel> model) {
    // The label is copied because the switch's closure outlives this call, and `item` refers into
    // the published list, which a reload replaces.
    const std::string label = item.label;
    // The getter returns the approval as it was when the row was built; a new value shows once a
    // row is built from the reloaded list.
    auto binding = declarative::Binding<bool>::make([approved = item.approved] { return approved; },
                                                    [model, label](const bool& on) {
                                                        // If the model is gone by the time the switch is
                                                        // used, the change is dropped.
                                                        if (auto m = model.lock())
                                                            m->setApproved(label, on);
                                                    });
    AnyView toggle = declarative::toggleStyle(AnyView(declarative::Toggle(AnyView(declarative::EmptyView()), binding)),
                                              declarative::ToggleStyle::switchStyle);
    // The switch has an empty label of its own, so the name is given to it for accessibility. The
    // identifier uses the job's label, which tells apart two jobs of the same name.
    toggle = declarative::accessibilityIdentifier(
        declarative::accessibilityLabel(std::move(toggle), LocalizedStringKey::verbatim(item.name)), "login-item-" + label);
    const char* detail = item.kind == services::ServiceKind::loginItem    ? "Login item"
                         : item.kind == services::ServiceKind::launchDaemon ? "1 item: 1 item affects all users"
                                                                            : "1 item";
    return AnyView(declarative::HStack(
                       declarative::VerticalAlignment::center, 10,
                       {AnyView(declarative::VStack(
                            declarative::HorizontalAlignment::leading, 2,
                            {AnyView(declarative::Text(LocalizedStringKey::verbatim(item.name)))
                                 .font(Font::system(13, declarative::FontWeight::semibold)),
                             AnyView(declarative::Text(LocalizedStringKey(detail)))
                                 .font(Font::system(11))
                                 .foregroundColor(Color::secondaryLabel())})),
                        AnyView(declarative::Spacer()), std::move(toggle)}))
        .padding(declarative::EdgeInsets{6, 10, 6, 10});
}

AnyView group(const char* title, const char* empty, const std::vector<AnyView>& rows) {
    std::vector<AnyView> children{AnyView(declarative::Text(LocalizedStringKey(title))).font(Font::headline())};
    // The placeholder stands under the title when there are no rows, so an empty group keeps its
    // heading.
    if (rows.empty()) {
        children.push_back(AnyView(declarative::Text(LocalizedStringKey(empty)))
                               .font(Font::system(12))
                               .foregroundColor(Color::secondaryLabel()));
    }
    for (const auto& r : rows)
        children.push_back(r.background(AnyView(declarative::RoundedRectangle(8).fill(Color::hierarchical(4)))));
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 8, std::move(children)));
}

} // namespace

AnyView LoginItemsPane::body() const {
    std::vector<AnyView> login, background;
    // The closures in the rows get a weak reference, so they do not keep the model alive.
    std::weak_ptr<LoginItemsModel> weak = modelObject;
    // Agents and daemons both go to the background group; each group keeps the model's order.
    for (const auto& item : model->items.get())
        (item.kind == services::ServiceKind::loginItem ? login : background).push_back(row(item, weak));
    return AnyView(declarative::VStack(
                       declarative::HorizontalAlignment::leading, 18,
                       {AnyView(declarative::Text(LocalizedStringKey("Login Items")))
                            .font(Font::title2().bold()),
                        group("Open at Login", "No items", login),
                        group("Allow in the Background", "No items", background), AnyView(declarative::Spacer())}))
        .padding(20)
        .frame(declarative::FlexibleFrame{.minWidth = width, .maxWidth = declarative::infinity,
                                          .maxHeight = declarative::infinity,
                                          .alignment = declarative::Alignment::topLeading()});
}

} // namespace platform::host
