// CEditLine: the one-line edit of the input dialog and the text field (UTF-8 text, a caret,
// the input method's composition at the caret).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

class CEditLine {
public:
    // What a key did to the line.
    enum RESULT { IGNORED, EDITED, MOVED };

    void setText(std::string_view utf8);
    const std::string& getText() const { return text; }
    size_t getCaret() const { return caret; }
    const std::string& getComposition() const { return composition; }

    // Inserts committed text at the caret (control characters dropped); ends a composition.
    RESULT insert(std::string_view utf8);
    void setComposition(std::string_view utf8) { composition = std::string(utf8); }
    // Backspace, Delete, the arrows, Home and End; anything else is ignored.
    RESULT key(int keyCode);

    // The line's horizontal scroll in pixels for a view viewWidth pixels wide, given where
    // the caret is (caretX) in the shown text of shownWidth pixels. Kept as an edit control
    // keeps it: it moves only when the caret would leave the view (to the left it jumps a
    // third of the view back, so the text before the caret shows), and never leaves empty
    // room after the end of a text that is wider than the view.
    int scrollToCaret(int caretX, int shownWidth, int viewWidth);
    int getScroll() const { return scroll; }

private:
    std::string text;
    std::string composition;
    size_t caret = 0;
    int scroll = 0;
};

} // namespace velmora
