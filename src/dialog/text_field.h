// CTextField: the edit field of `ime` with `type` "field", drawn over a rectangle of the
// stage; every change and the Enter key go to the functions the tag gives it.
#pragma once

#include "dialog/dialog_painter.h"
#include "dialog/edit_line.h"

#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

class CTextField {
public:
    using Function = std::function<void(const std::string& utf8Text)>;

    // Enter this soon after the field appeared is the key that asked for it.
    static constexpr uint32_t kEnterGuard = 1000;

    // The rectangle in stage pixels; the first place records the creation time.
    void place(int left, int top, int width, int height, uint32_t now);
    int getLeft() const { return box.left; }
    int getTop() const { return box.top; }
    int getWidth() const { return box.width; }
    int getHeight() const { return box.height; }
    const std::string& getText() const { return edit.getText(); }
    void setChangeFunction(Function function) { change = std::move(function); }
    void setEnterFunction(Function function) { enter = std::move(function); }
    bool isClosed() const { return closed; }
    void close();

    void pressKey(int key, uint32_t now);
    void typeText(const std::string& utf8);
    void compose(const std::string& utf8);

    // Scrolls a line wider than the field so that the caret is in view; called after every
    // key, text and composition, as an edit control scrolls on each of them.
    void followCaret(CDialogPainter& painter);
    // The caret's box on the stage (where the input method's window belongs).
    CBox caretBox(CDialogPainter& painter);
    uint64_t getGeneration() const { return generation; }
    void paint(ISurface& target, CDialogPainter& painter);

private:
    int fontSize() const;
    void changed();

    CBox box;
    bool placed = false;
    uint32_t created = 0;
    CEditLine edit;
    Function change;
    Function enter;
    bool closed = false;
    uint64_t generation = 0;
};

} // namespace velmora
