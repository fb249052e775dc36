// Editing of one line of typed text.
#include "dialog/edit_line.h"

#include "dialog/dialog_text.h"
#include "input/key_codes.h"

#include <algorithm>

namespace velmora {
namespace {

constexpr int kKeyEnd = 35;
constexpr int kKeyHome = 36;
constexpr int kKeyDelete = 46;
constexpr int kUtf8 = 2;

} // namespace

// Clears the line, then goes through insert, so the new text is cut and filtered as typed text is
// and the caret ends after it.
void CEditLine::setText(std::string_view utf8)
{
    text.clear();
    composition.clear();
    caret = 0;
    scroll = 0;
    insert(utf8);
}

int CEditLine::scrollToCaret(int caretX, int shownWidth, int viewWidth)
{
    // The caret's own column is the view's last one.
    int last = std::max(viewWidth - 1, 0);
    // Example with viewWidth 100 (last 99) and scroll 0: caretX 250 moves scroll to 151, putting
    // the caret at column 99; a later caretX 120 is left of the view, so scroll becomes 120 - 33 =
    // 87.
    if (caretX - scroll > last)
        scroll = caretX - last;
    else if (caretX < scroll)
        scroll = std::max(0, caretX - viewWidth / 3);
    scroll = std::clamp(scroll, 0, std::max(0, shownWidth - last));
    return scroll;
}

CEditLine::RESULT CEditLine::insert(std::string_view utf8)
{
    // Limit 0 keeps every whole character but stops at the first malformed one; bytes of multibyte
    // characters are 0x80 or more, so the filter below keeps them intact.
    std::string whole = cutCharacters(utf8, kUtf8, 0);
    std::string kept;
    // A line holds no line breaks or other control characters (pasted text brings them).
    for (char c : whole)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            kept.push_back(c);
    composition.clear();
    if (kept.empty())
        return IGNORED;
    text.insert(caret, kept);
    caret += kept.size();
    return EDITED;
}

CEditLine::RESULT CEditLine::key(int keyCode)
{
    switch (keyCode) {
    case KEY_BACKSPACE: {
        if (caret == 0)
            return IGNORED;
        // Erases back to the previous boundary so a whole multibyte character goes at once.
        size_t from = previousUtf8Boundary(text, caret);
        text.erase(from, caret - from);
        caret = from;
        return EDITED;
    }
    case kKeyDelete: {
        if (caret >= text.size())
            return IGNORED;
        text.erase(caret, nextUtf8Boundary(text, caret) - caret);
        return EDITED;
    }
    case KEY_LEFT:
        caret = previousUtf8Boundary(text, caret);
        return MOVED;
    case KEY_RIGHT:
        caret = nextUtf8Boundary(text, caret);
        return MOVED;
    case kKeyHome:
        caret = 0;
        return MOVED;
    case kKeyEnd:
        caret = text.size();
        return MOVED;
    default:
        return IGNORED;
    }
}

} // namespace velmora
