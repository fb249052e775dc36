// The text field's keys and picture.
#include "dialog/text_field.h"

#include "input/key_codes.h"

#include <algorithm>

namespace velmora {

// Only the first call sets created, the time the Enter guard measures from; width and height are
// kept at least 1.
void CTextField::place(int left, int top, int width, int height, uint32_t now)
{
    if (!placed) {
        placed = true;
        created = now;
    }
    box = { left, top, std::max(width, 1), std::max(height, 1) };
    // Every state change bumps generation, which getGeneration exposes to callers.
    ++generation;
}

void CTextField::close()
{
    closed = true;
    ++generation;
}

// Example: a field 24 pixels high gets size 20; one 10 pixels high still gets 8.
int CTextField::fontSize() const
{
    // The font fills the field's height, as the field's own font always has.
    return std::clamp(box.height - 4, 8, 255);
}

void CTextField::changed()
{
    ++generation;
    if (change)
        change(edit.getText());
}

void CTextField::pressKey(int key, uint32_t now)
{
    if (closed)
        return;
    if (key == KEY_ENTER) {
        // Swallowed either way; a late Enter answers and the field goes.
        if (now - created <= kEnterGuard)
            return;
        // The function and text are copied and the field closed before the call, so keys arriving
        // during the callback are ignored and a replaced function still runs to its end.
        Function done = enter;
        std::string text = edit.getText();
        close();
        if (done)
            done(text);
        return;
    }
    CEditLine::RESULT result = edit.key(key);
    // Edits tell the change function; a caret move only bumps generation.
    if (result == CEditLine::EDITED)
        changed();
    else if (result == CEditLine::MOVED)
        ++generation;
}

void CTextField::typeText(const std::string& utf8)
{
    if (!closed && edit.insert(utf8) == CEditLine::EDITED)
        changed();
}

void CTextField::compose(const std::string& utf8)
{
    if (closed)
        return;
    edit.setComposition(utf8);
    ++generation;
}

void CTextField::followCaret(CDialogPainter& painter)
{
    (void)caretBox(painter);
}

CBox CTextField::caretBox(CDialogPainter& painter)
{
    painter.setFontSize(fontSize());
    const std::string& text = edit.getText();
    std::string before = text.substr(0, edit.getCaret()) + edit.getComposition();
    int x = painter.textWidth(before);
    // Columns 2 to width - 3 show text, as paint draws it.
    int scroll
        = edit.scrollToCaret(x, painter.textWidth(before + text.substr(edit.getCaret())), box.width - 4);
    // Stage coordinates of a 1-pixel-wide caret: field left, 2 pixels of margin, then the caret's
    // offset minus the scroll.
    return { box.left + 2 + x - scroll, box.top, 1, box.height };
}

void CTextField::paint(ISurface& target, CDialogPainter& painter)
{
    painter.setFontSize(fontSize());
    CBox whole { 0, 0, box.width, box.height };
    CDialogPainter::fill(target, whole, CDialogPainter::kEdit);
    CDialogPainter::frame(target, whole, CDialogPainter::kBorder);
    const std::string& text = edit.getText();
    std::string before = text.substr(0, edit.getCaret());
    int beforeWidth = painter.textWidth(before);
    int caretX = painter.textWidth(before + edit.getComposition());
    std::string shown = before + edit.getComposition() + text.substr(edit.getCaret());
    // Columns 2 to width - 3 show text; a longer line scrolls so that the caret stays there.
    int x = 2 - edit.scrollToCaret(caretX, painter.textWidth(shown), box.width - 4);
    int y = (box.height - fontSize()) / 2;
    CBox clip { 1, 1, box.width - 2, box.height - 2 };
    painter.drawText(target, x, y, shown, CDialogPainter::kText, clip);
    if (!edit.getComposition().empty()) {
        // The underline spans the composition only, from the end of the text before it to the
        // caret, clipped to the inner area and kept above the bottom border.
        int from = std::max(x + beforeWidth, clip.left);
        int to = std::min(x + caretX, clip.left + clip.width);
        if (to > from)
            CDialogPainter::fill(target, { from, std::min(y + fontSize(), box.height - 2), to - from, 1 },
                CDialogPainter::kText);
    }
    // Example: a field 100 pixels wide shows text over a 96-pixel view, and the caret line runs
    // from row 2 to height - 3.
    CDialogPainter::fill(target, { x + caretX, 2, 1, box.height - 4 }, CDialogPainter::kText);
}

} // namespace velmora
