/*
 * Wraps caller-supplied content with the loading, cancelling and error alert of a profile
 * navigation model. Each body pass hands the content the model's busy state and an action that
 * starts opening. A failed load makes the model present an error, which the alert binding reads;
 * the alert's buttons lead back to the model to retry or clear it.
 */
#include "Marivolt/Profile/ProfileNavigationView.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

namespace {
std::string localized(const char* key) {
    return pelwarn::Bundle::main().localizedString(key);
}
} // namespace

ProfileNavigationView::ProfileNavigationView(ProfileManager& profileManager, platform::foundation::UUID id,
                                             OnOpen onOpen, Content makeContent)
    : ProfileNavigationView(
          [&profileManager, onOpen = std::move(onOpen)] {
              // The callback is copied, not moved, so the factory can be called more than once;
              // the manager is held by reference and must outlive the models made here.
              return std::make_shared<ProfileNavigationModel>(profileManager, onOpen);
          },
          id, std::move(makeContent)) {}

ProfileNavigationView::ProfileNavigationView(
    std::function<std::shared_ptr<ProfileNavigationModel>()> makeModel, platform::foundation::UUID id,
    Content makeContent)
    : navigationID(id), content(std::move(makeContent)), model(std::move(makeModel)) {}

AnyView ProfileNavigationView::body() const {
    std::shared_ptr<ProfileNavigationModel> m = model.object();
    // The closures below hold the model weakly, so they do not keep it alive and do nothing once
    // it is gone.
    std::weak_ptr<ProfileNavigationModel> weak = m;
    AnyView view = content(m->isOpening(), [weak] {
        if (auto strong = weak.lock())
            strong->open();
    });
    // The load runs in the model, bound to its request identifier; a new navigation identifier
    // (not the first appearance) and disappearing both abandon it.
    auto reset = [weak] {
        if (auto strong = weak.lock())
            strong->reset();
    };
    view = view.onChange(
                   navigationID,
                   std::function<void(const platform::foundation::UUID&, const platform::foundation::UUID&)>(
                       [reset](const platform::foundation::UUID&, const platform::foundation::UUID&) {
                           // Both identifiers are ignored: any change abandons the load, whatever
                           // the values.
                           reset();
                       }))
               .onDisappear(reset);
    auto presented = declarative::Binding<bool>::make(
        [weak] {
            auto strong = weak.lock();
            return strong && strong->isAlertPresented();
        },
        [weak](const bool& shown) {
            auto strong = weak.lock();
            // Only dismissal is passed on. A write of true is dropped, because the alert is shown
            // solely by the model having an error.
            if (!shown && strong)
                strong->cancel();
        });
    return declarative::alert(
        std::move(view), localized(ProfileNavigationModel::kAlertTitle), presented,
        {{localized(ProfileNavigationModel::kTryAgain), declarative::AlertButton::Role::none,
          [weak] {
              // Retrying clears the error before loading. A dismissal arriving after that is
              // harmless, since cancel() clears only the message and does not stop the new load.
              if (auto strong = weak.lock())
                  strong->tryAgain();
          }},
         {localized(ProfileNavigationModel::kCancel), declarative::AlertButton::Role::cancel,
          [weak] {
              if (auto strong = weak.lock())
                  strong->cancel();
          }}},
        m->isAlertPresented() ? m->alertMessage() : std::string());
}

} // namespace marivolt
