// CDialog: the modal box of the `dialog` tag: a message with OK (and Cancel), or a one-line
// input box, drawn by the engine over the stage and answered with the keys or the pointer.
#pragma once

#include "dialog/dialog_painter.h"
#include "dialog/edit_line.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

class CDialog {
public:
    using Completion = std::function<void(bool ok, const std::string& utf8Text)>;
    enum FOCUS { FOCUS_TEXT, FOCUS_OK, FOCUS_CANCEL };

    // The key or click that opened the dialog must not answer it.
    static constexpr uint32_t kAnswerGuard = 500;
    static constexpr int kCaptionHeight = 24;
    static constexpr int kFontSize = 16;
    static constexpr int kLineHeight = 20;

    // Error flag: a dialog is open, or the parent area is empty. widthBytes is the longest
    // line's length in the game's encoding, which sets the width as it always has.
    bool show(int parentWidth, int parentHeight, const std::string& titleUtf8, const std::string& messageUtf8,
        size_t widthBytes, bool withCancel, bool inputMode, Completion completion, uint32_t now);
    bool isOpen() const { return open; }
    // Closes without an answer (the window's close button, a reset).
    void close();

    // A key press (with the pointer in stage pixels for a button), committed text and the
    // composition. Answers run the completion and close the dialog.
    void pressKey(int key, int stageX, int stageY, uint32_t now);
    void typeText(const std::string& utf8);
    void compose(const std::string& utf8);

    // Scrolls a line wider than the input box so that the caret is in view; called after
    // every key, text and composition, as an edit control scrolls on each of them.
    void followCaret(CDialogPainter& painter);

    // Client size and where the whole box (caption included) sits on the stage.
    int getClientWidth() const { return clientWidth; }
    int getClientHeight() const { return clientHeight; }
    CBox getBoxOnStage() const { return { boxLeft, boxTop, clientWidth, clientHeight + kCaptionHeight }; }
    // Client-area boxes.
    CBox getTextBox() const { return { 10, 10, clientWidth - 20, clientHeight - 60 }; }
    CBox getOkButton() const;
    CBox getCancelButton() const;
    bool hasCancel() const { return withCancel; }
    FOCUS getFocus() const { return focus; }
    const CEditLine& getEdit() const { return edit; }
    // Message mode: how far a message larger than its box is scrolled (pixels across, lines
    // down); the arrow keys move it, and bars at the box's edges show where it stands.
    int getMessageScrollX() const { return messageScrollX; }
    int getMessageScrollLine() const { return messageScrollLine; }
    // Counts every visible change, so the picture is redrawn only when it moved on.
    uint64_t getGeneration() const { return generation; }
    // The box as it looks now, into a surface of getBoxOnStage()'s size.
    void paint(ISurface& target, CDialogPainter& painter);

private:
    void answer(bool ok, uint32_t now);
    void moveFocus();
    void paintButton(
        ISurface& target, CDialogPainter& painter, const CBox& box, const char* label, bool focused);
    void paintInputBox(ISurface& target, CDialogPainter& painter, const CBox& box);
    void paintMessage(ISurface& target, CDialogPainter& painter, const CBox& box);
    void scrollMessage(int key);
    // Keeps the message's scroll within what there is to show.
    void clampMessageScroll();

    bool open = false;
    bool inputMode = false;
    bool withCancel = false;
    uint32_t openTime = 0;
    Completion completion;
    std::string title;
    std::vector<std::string> lines;
    CEditLine edit;
    FOCUS focus = FOCUS_OK;
    int clientWidth = 0;
    int clientHeight = 0;
    int boxLeft = 0;
    int boxTop = 0;
    int messageScrollX = 0;
    int messageScrollLine = 0;
    int messageWidth = 0; // the widest line in pixels, measured when painted
    uint64_t generation = 0;
};

} // namespace velmora
