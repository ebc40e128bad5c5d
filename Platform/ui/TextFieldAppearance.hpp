#pragma once

// A text field in the light or the dark appearance. Qt draws its fields from the application's
// palette, which stays light whatever the window shows; a field in a dark window takes the dark
// values of the system colours: the text background, the label colour for the text and the
// caret, the tertiary label for the placeholder, the accent for the selection. The light
// appearance gives the field the application's palette back.

namespace platform::ui {

class TextField;
class TextEditor;

/// Draws `field` for the dark appearance (true) or the light one; nothing happens when it
/// already shows that appearance.
void setTextFieldAppearance(TextField& field, bool dark);
/// Whether `field` draws for the dark appearance.
bool textFieldShowsDarkAppearance(const TextField& field);
/// The same for a multi-line editor.
void setTextEditorAppearance(TextEditor& editor, bool dark);
bool textEditorShowsDarkAppearance(const TextEditor& editor);

} // namespace platform::ui
