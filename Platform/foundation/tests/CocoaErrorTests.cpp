// The Cocoa file errors made from errno: the code each failure maps to and the texts shown.
#include "Platform/foundation/CocoaError.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace platform::foundation {
namespace {

// The same errno can give different codes, so each row names the operation too: a missing file has
// its own code when reading, while writing and general file operations share another.
TEST(CocoaError, ErrnoMapsToTheReadOrWriteCode) {
    using Op = CocoaError::Operation;
    struct Case {
        int error;
        Op operation;
        CocoaError::Code expected;
    };
    // EIO has no closer match and falls to the unknown code of its direction, reading or writing.
    const Case cases[] = {
        {ENOENT, Op::fileOperation, CocoaError::fileNoSuchFile},
        {ENOENT, Op::writing, CocoaError::fileNoSuchFile},
        {ENOENT, Op::reading, CocoaError::fileReadNoSuchFile},
        {EEXIST, Op::fileOperation, CocoaError::fileWriteFileExists},
        {EACCES, Op::reading, CocoaError::fileReadNoPermission},
        {EPERM, Op::writing, CocoaError::fileWriteNoPermission},
        {ENOSPC, Op::writing, CocoaError::fileWriteOutOfSpace},
        {EROFS, Op::fileOperation, CocoaError::fileWriteVolumeReadOnly},
        {EIO, Op::reading, CocoaError::fileReadUnknown},
        {EIO, Op::writing, CocoaError::fileWriteUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const auto error = CocoaError::fromErrno(c.error, c.operation, "/tmp/a.mov");
        EXPECT_EQ(error.code(), c.expected);
        // The original errno stays available even where the code is a general one.
        EXPECT_EQ(error.underlyingErrno(), c.error);
    }
    // These numbers and the domain are the ones Apple's Foundation uses, so renumbering the enum
    // would break the match.
    EXPECT_EQ(CocoaError::fileWriteFileExists, 516);
    EXPECT_EQ(CocoaError::fileNoSuchFile, 4);
    EXPECT_EQ(CocoaError::fileReadCorruptFile, 259);
    EXPECT_EQ(CocoaError::domain, "NSCocoaErrorDomain");
}

TEST(CocoaError, DescriptionsNameTheFile) {
    // Only the last path component is shown, between curly quotes.
    EXPECT_STREQ(CocoaError(CocoaError::fileNoSuchFile, std::filesystem::path("/x/Assets/a.mov")).what(),
                 "The file \u201ca.mov\u201d doesn\u2019t exist.");
    // The trailing slash matters: std::filesystem's filename() is empty for such a path, yet the
    // text must still name ".cache".
    EXPECT_EQ(CocoaError(CocoaError::fileWriteFileExists, std::filesystem::path("/x/.cache/"))
                  .localizedDescription(),
              "The file \u201c.cache\u201d couldn\u2019t be saved because a file with the same name already "
              "exists.");
    // Without a path the sentence speaks of "The file" and quotes no name.
    EXPECT_STREQ(CocoaError(CocoaError::fileReadCorruptFile).what(),
                 "The file couldn\u2019t be opened because it isn\u2019t in the correct format.");
}

TEST(CocoaError, FromAFailedFileSystemCall) {
    std::error_code error;
    // The overload taking an error_code reports failure there instead of throwing, which gives the
    // test a real system error to convert. The source does not exist, so the target is never
    // created.
    std::filesystem::copy_file("/nonexistent/source.mov", "/tmp/never.mov", error);
    ASSERT_TRUE(error);
    const auto cocoa =
        CocoaError::fromErrorCode(error, CocoaError::Operation::fileOperation, "/nonexistent/source.mov");
    EXPECT_TRUE(cocoa.isFileNotFound());
    // The same result as the ENOENT row for fileOperation in the table above, reached through a
    // std::error_code.
    EXPECT_EQ(cocoa.code(), CocoaError::fileNoSuchFile);
}

} // namespace
} // namespace platform::foundation
