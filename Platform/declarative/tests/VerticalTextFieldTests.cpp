// The text field on the vertical axis: one line when empty, growing a line at a time as typed text
// wraps or breaks, kept at its upper bound (and scrolling) past it, never below its lower bound.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/declarative/VerticalTextField.hpp"
#include "Platform/ui/TextFieldAppearance.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

namespace platform::declarative::test {
namespace {

// Hosts a vertical text field at a fixed width of 220, types into its Qt editor with synthetic key
// events and compares the field's height with the height the editor reports for a given number of
// lines. Each test calls show first, which fills the fixture's pointers, and then type, which
// sends the keys and updates the hosting view before anything is measured. Expected heights come
// from heightForLines, so no pixel size is written down and the tests hold for whatever font is in
// use.
struct CommentBox : View<CommentBox> {
    State<std::string> text{"", "text"};
    LineLimit limit{1, 6};
    AnyView body() const {
        return AnyView(VerticalTextField("Share your thoughts", text.binding(), limit)).frame(220, std::nullopt);
    }
};

// The two raw pointers are borrowed from the view tree that hosting keeps alive, so they are
// usable only after show and while that tree keeps its editor.
struct VerticalTextFieldTest : ::testing::Test {
    std::shared_ptr<HostingView> hosting;
    ui::TextEditor* editor = nullptr;
    QPlainTextEdit* edit = nullptr;

    void show(LineLimit limit = {1, 6}) {
        CommentBox box;
        box.limit = limit;
        // Fixing the vertical axis gives the field its own ideal height; otherwise the 400 points
        // offered here could decide it.
        hosting = host(AnyView(box).fixedSize(false, true), {220, 400});
        ASSERT_EQ(hosting->subviews().size(), 1u);
        editor = dynamic_cast<ui::TextEditor*>(hosting->subviews()[0].get());
        ASSERT_NE(editor, nullptr);
        edit = static_cast<QPlainTextEdit*>(editor->widget());
    }
    void type(const QString& text) {
        edit->moveCursor(QTextCursor::End);
        for (const auto ch : text) {
            // A line break goes out as Return with "\r" as its text, as a keyboard sends it. For
            // other characters the event's text is what gets inserted: 'a' gives key 97, which is
            // not Qt::Key_A (65).
            const int key = ch == QChar(10) ? int(Qt::Key_Return) : int(ch.unicode());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch == '\n' ? QString("\r") : QString(ch));
            QApplication::sendEvent(edit, &press);
        }
        hosting->updateNow();
    }
    double height() const { return editor->frame().height(); }
};

TEST_F(VerticalTextFieldTest, GrowsALineAtATimeUpToItsUpperBoundThenScrolls) {
    show();
    EXPECT_EQ(edit->placeholderText(), "Share your thoughts");
    const double one = editor->heightForLines(1);
    EXPECT_DOUBLE_EQ(height(), one) << "empty: one line";
    EXPECT_GT(editor->heightForLines(2), one);

    type("short");
    EXPECT_DOUBLE_EQ(height(), one);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Words enough to wrap: each new wrapped line makes the field one line taller.
    int lastLines = 1;
    bool grewByOne = false;
    // Stops once three lines are reached, or after 12 rounds so that text which never wraps fails
    // below instead of looping on.
    for (int i = 0; i < 12 && lastLines < 3; ++i) {
        type(" more words");
        const int lines = editor->wrappedLineCount(220);
        EXPECT_DOUBLE_EQ(height(), editor->heightForLines(std::min(lines, 6)));
        EXPECT_LE(lines - lastLines, 1);
        grewByOne = grewByOne || lines == lastLines + 1;
        lastLines = lines;
    }
    EXPECT_TRUE(grewByOne);
    EXPECT_GE(lastLines, 3);

    // Line breaks count as lines too; past six the field stays six lines tall and scrolls.
    type("\n2\n3\n4\n5\n6\n7\n8");
    // Seven breaks on top of at least three lines make ten or more, well past the limit of six.
    EXPECT_GT(editor->wrappedLineCount(220), 6);
    EXPECT_DOUBLE_EQ(height(), editor->heightForLines(6));
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // Emptied through its binding: back to one line.
    edit->selectAll();
    // With everything selected, one Backspace empties the whole text.
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(edit, &erase);
    hosting->updateNow();
    EXPECT_TRUE(edit->toPlainText().isEmpty());
    EXPECT_DOUBLE_EQ(height(), one);
}

TEST_F(VerticalTextFieldTest, KeepsAtLeastItsLowerBound) {
    show({3, 4});
    EXPECT_DOUBLE_EQ(height(), editor->heightForLines(3));
    type("a\nb\nc\nd\ne");
    // Five typed lines are held to the upper bound of four.
    EXPECT_DOUBLE_EQ(height(), editor->heightForLines(4));
}

TEST_F(VerticalTextFieldTest, TheLinesCountedMatchTheEditorsOwnLayout) {
    show();
    // In a window the editor's widget lies on the field's rectangle and lays its text out there.
    auto window = ui::Window::make(Rect(0, 0, 220, 400), ui::StyleMask::borderless);
    window->setContentView(hosting);
    hosting->setFrame(Rect(0, 0, 220, 400));
    window->orderFront();
    type("The quick brown fox jumps over the lazy dog and keeps running past the fence");
    // Lets pending window and layout events run before the editor's own line counts are read.
    QApplication::processEvents();
    int shown = 0;
    for (auto block = edit->document()->firstBlock(); block.isValid(); block = block.next())
        shown += block.layout()->lineCount();
    // Without a wrap, both counts could be one and the comparison below would prove little.
    EXPECT_GT(shown, 1);
    EXPECT_EQ(edit->width(), 220);
    EXPECT_EQ(editor->wrappedLineCount(editor->frame().width()), shown);
    window->close();
}

TEST_F(VerticalTextFieldTest, FollowsTheAppearanceOfItsSubtree) {
    show();
    EXPECT_FALSE(ui::textEditorShowsDarkAppearance(*editor));
    // Taken before the switch to dark, so the last check can show that the original colour
    // returns.
    const auto lightBase = edit->palette().color(QPalette::Base);
    EnvironmentValues dark;
    dark.set<ColorSchemeKey>(ColorScheme::dark);
    hosting->setEnvironment(dark);
    hosting->updateNow();
    EXPECT_TRUE(ui::textEditorShowsDarkAppearance(*editor));
    EXPECT_LT(edit->palette().color(QPalette::Base).lightness(), 80) << "a dark text background";
    EXPECT_GT(edit->palette().color(QPalette::Text).lightness(), 180) << "light text";
    EnvironmentValues light;
    light.set<ColorSchemeKey>(ColorScheme::light);
    hosting->setEnvironment(light);
    hosting->updateNow();
    EXPECT_FALSE(ui::textEditorShowsDarkAppearance(*editor));
    EXPECT_EQ(edit->palette().color(QPalette::Base), lightBase);
}

} // namespace
} // namespace platform::declarative::test
