#pragma once

#include "Marivolt/Profile/Screen/EditProfileModel.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>

namespace marivolt {

// The edit profile sheet's content (400 × 550 points): the title, the avatar preview with its
// clear button and Change Avatar, the name and biography with their character counters, the
// website, the Public Profile switch, and Cancel and Save. `onSave` runs the save (the screen
// hands the profile manager and its reload to the model).
struct EditProfileSheet : platform::declarative::View<EditProfileSheet> {
    static constexpr double kWidth = 400;
    static constexpr double kHeight = 550;
    static constexpr double kPreviewSide = 140;

    platform::declarative::ObservedObject<EditProfileModel> model;
    std::function<void()> onSave;

    EditProfileSheet(std::shared_ptr<EditProfileModel> m, std::function<void()> save)
        : model(std::move(m)), onSave(std::move(save)) {}

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
