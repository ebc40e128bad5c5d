// The editor's error texts, as the user reads them (from the editor's strings table).

#include "MarivoltEditor/Editor/CreateAndPublishError.hpp"

#include "PelwarnFoundation/Shared/SimpleError.hpp"

#include <gtest/gtest.h>

namespace marivolt {
namespace {

TEST(CreateAndPublishErrorTest, EveryCaseHasItsText) {
    // One exception object is shared by the first two cases, because the last check compares
    // exception_ptr values: they are equal only for the same object, not for equal texts.
    auto cause = std::make_exception_ptr(pelwarn::SimpleError("disk full"));
    const std::vector<std::pair<CreateAndPublishError, std::string>> cases{
        {CreateAndPublishError::exportFailed(cause), "Export failed: disk full"},
        {CreateAndPublishError::publishFailed(cause), "Publishing failed: disk full"},
        {CreateAndPublishError::missingTitle(), "Please enter a title for your marivolt"},
        {CreateAndPublishError::missingCategory(), "Please select a category"},
        {CreateAndPublishError::invalidTags(),
         "Enter 2\u20135 distinct tags, each containing 2\u201320 letters (100 characters maximum)."},
        {CreateAndPublishError::noVideoLoaded(), "No video loaded"},
        {CreateAndPublishError::editingInProgress(), "Please wait for video trimming to finish"},
        {CreateAndPublishError::missingThumbnail(), "Please set a thumbnail"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.localizedDescription(), text);
    }
    EXPECT_EQ(cases[0].first.errorCase(), CreateAndPublishError::Case::exportFailed);
    EXPECT_EQ(cases[0].first.underlying(), cause);
}

} // namespace
} // namespace marivolt
