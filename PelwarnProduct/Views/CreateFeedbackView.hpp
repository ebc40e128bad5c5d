#pragma once

// The form in which a user writes a feature request or a bug report, shown by the board's
// screens in a sheet: header with its close button, the inputs (type, title, description,
// e-mail, and for a bug report its files with the automatic diagnostics row), the error line and
// the footer with Cancel (Escape), the busy display and Submit (Return). Its state is a
// CreateFeedbackForm that lives as long as the form is shown.

#include "PelwarnProduct/Views/CreateFeedbackForm.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>

namespace pelwarn {

struct CreateFeedbackView : platform::declarative::View<CreateFeedbackView> {
    static constexpr double kMaxWidth = 480;
    static constexpr double kMaxHeight = 620;

    platform::declarative::StateObject<CreateFeedbackForm> form;
    /// The form takes the keyboard focus when it is shown, so Escape and Return reach it.
    platform::declarative::State<bool> isFormFocused{false, "isFormFocused"};

    /// The form of the shared feedback manager.
    CreateFeedbackView(std::function<void()> onDismiss, std::function<void()> onCreated);
    /// The form `makeForm` gives, made once when the view is placed (tests, previews).
    explicit CreateFeedbackView(std::function<std::shared_ptr<CreateFeedbackForm>()> makeForm);

    platform::declarative::AnyView body() const;

private:
    platform::declarative::AnyView header() const;
    platform::declarative::AnyView inputs() const;
    platform::declarative::AnyView attachmentSection() const;
    platform::declarative::AnyView fileRow(const SelectedFeedbackAttachment& attachment) const;
    platform::declarative::AnyView footer() const;
};

} // namespace pelwarn
