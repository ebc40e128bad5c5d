/*
 * Throws a SimpleError, catches it through its LocalizedError base and checks that the message
 * comes back unchanged from both accessors while the optional details stay empty.
 */
#include "PelwarnFoundation/Shared/SimpleError.hpp"

#include <gtest/gtest.h>

namespace pelwarn {

TEST(SimpleError, DescriptionIsExactlyTheMessage) {
    try {
        throw SimpleError::error("The file could not be read.");
    } catch (const LocalizedError& error) {
        EXPECT_EQ(error.localizedDescription(), "The file could not be read.");
        EXPECT_STREQ(error.what(), "The file could not be read.");
        EXPECT_FALSE(error.failureReason().has_value());
        EXPECT_FALSE(error.recoverySuggestion().has_value());
        EXPECT_FALSE(error.helpAnchor().has_value());
    }
}

} // namespace pelwarn
