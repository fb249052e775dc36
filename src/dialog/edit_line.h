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

private:
    std::string text;
    std::string composition;
    size_t caret = 0;
};

} // namespace velmora
