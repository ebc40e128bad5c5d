// The acknowledgements window's view: the document read with its limits, the Markdown drawn at
// the panel's width (headings and a table), and an unreadable document giving an empty panel.
#include "OnboardingSupport.hpp"

#include "PelwarnProduct/About/AcknowledgementsView.hpp"
#include "Platform/declarative/MarkdownText.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <fstream>

namespace pelwarn {
namespace {

using namespace platform::declarative;
using test::findViewOfType;
using test::MountedOnboarding;

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// caller reads the path. Binary mode keeps them exactly as given, which the byte-for-byte
// comparison and the size limit rely on.
void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The table has a header and three libraries, the four rows that the height check counts on.
const char* kDocument = "# Acknowledgements\n\nMarivolt is built on these libraries.\n\n"
                        "## Libraries\n\n| Library | Licence |\n|---|---|\n| Qt | LGPL-3.0 |\n"
                        "| SQLite | Public domain |\n| zlib | Zlib |\n\n*Thank you.*\n";

TEST(AcknowledgementsView, TheDocumentIsReadWithinItsLimits) {
    platform::foundation::TemporaryDirectory folder{"acknowledgements"};
    write(folder.path() / "good.md", kDocument);
    // In UTF-8 the byte E9 opens a three-byte sequence, and here the text ends right after it, so
    // the file is not valid UTF-8.
    write(folder.path() / "latin1.md", "Caf\xe9");
    // One byte past the limit and plain ASCII, so the size is the only reason to refuse it.
    write(folder.path() / "big.md", std::string(AcknowledgementsView::kMaximumBytes + 1, 'a'));
    EXPECT_EQ(AcknowledgementsView::read(folder.path() / "good.md"), std::string(kDocument));
    EXPECT_EQ(AcknowledgementsView::read(folder.path() / "missing.md"), std::nullopt);
    EXPECT_EQ(AcknowledgementsView::read(folder.path()), std::nullopt) << "a folder";
    EXPECT_EQ(AcknowledgementsView::read(folder.path() / "latin1.md"), std::nullopt);
    EXPECT_EQ(AcknowledgementsView::read(folder.path() / "big.md"), std::nullopt);
}

TEST(AcknowledgementsView, TheDocumentIsDrawnOnThePanelAndAnUnreadableOneLeavesItEmpty) {
    platform::foundation::TemporaryDirectory folder{"acknowledgements"};
    write(folder.path() / "Acknowledgements.md", kDocument);
    {
        // The inner scope takes this mount down before the empty one is made.
        MountedOnboarding m(AnyView(AcknowledgementsView(folder.path() / "Acknowledgements.md")), {540, 600});
        m.hosting->updateNow();
        auto* text = findViewOfType<MarkdownTextView>(*m.hosting);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->markdown(), kDocument);
        // The text is laid out at the panel's own width, with half a point allowed for rounding.
        EXPECT_NEAR(text->bounds().size.width, AcknowledgementsView::kWidth, 0.5);
        EXPECT_GT(text->bounds().size.height, 100) << "headings, a paragraph and a four-row table";
        // At 1 pixel per point, the panel down to below the table.
        test::expectMatchesGolden(platform::ui::Renderer::renderToImage(*m.hosting, 1).cropped({0, 0, 380, 230}),
                                  "acknowledgements-table");
    }
    // A document that can't be read puts no Markdown view in the tree at all, rather than one with
    // empty text.
    MountedOnboarding empty(AnyView(AcknowledgementsView(folder.path() / "missing.md")), {540, 600});
    empty.hosting->updateNow();
    EXPECT_EQ(findViewOfType<MarkdownTextView>(*empty.hosting), nullptr);
}

} // namespace
} // namespace pelwarn
