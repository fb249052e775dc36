// The dialog's layout, keys and picture.
#include "dialog/dialog_box.h"

#include "input/key_codes.h"

#include <algorithm>
#include <utility>

namespace velmora {
namespace {

// The narrowest message in bytes: 22 * 10 + 20 gives a 240-pixel client width.
constexpr size_t kMinimumWidthBytes = 22;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;
// One press of Left or Right moves a wide message this far.
constexpr int kScrollStep = 20;
constexpr int kScrollBar = 3;

// A trailing '\n' yields a final empty line, and empty text yields one empty line.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

} // namespace

bool CDialog::show(int parentWidth, int parentHeight, const std::string& titleUtf8,
    const std::string& messageUtf8, size_t widthBytes, bool withCancelButton, bool input, Completion done,
    uint32_t now)
{
    // Returns true to refuse when already open or when the parent has no area; nothing is changed
    // then.
    if (open || parentWidth <= 0 || parentHeight <= 0)
        return true;
    inputMode = input;
    withCancel = withCancelButton;
    completion = std::move(done);
    openTime = now;
    title = titleUtf8;
    lines = splitLines(messageUtf8);
    size_t longest = inputMode ? kMinimumWidthBytes : std::max(widthBytes, kMinimumWidthBytes);
    // Each byte is allotted 10 pixels plus a 20-pixel margin, and each line one line height plus
    // 60. Example: 40 bytes and 3 lines gives width 420. The caps keep the products within int.
    clientWidth = static_cast<int>(std::min<size_t>(longest, 100000)) * 10 + 20;
    clientHeight = static_cast<int>(std::min<size_t>(lines.size(), 10000)) * kLineHeight + 60;
    // Larger than the stage: the box keeps to it and the text scrolls inside.
    clientWidth = std::min(clientWidth, parentWidth);
    clientHeight = std::min(clientHeight, parentHeight - kCaptionHeight);
    // The box is raised back to 60 pixels when the parent leaves less room, but never beyond the
    // parent's height.
    if (clientHeight < 60)
        clientHeight = std::min(60, parentHeight);
    boxLeft = (parentWidth - clientWidth) / 2;
    boxTop = std::max(0, (parentHeight - clientHeight - kCaptionHeight) / 2);
    if (inputMode) {
        // The edit line holds a single line, so newlines in the initial text become spaces.
        std::string initial = messageUtf8;
        std::replace(initial.begin(), initial.end(), '\n', ' ');
        edit.setText(initial);
    }
    focus = inputMode ? FOCUS_TEXT : FOCUS_OK;
    messageScrollX = 0;
    messageScrollLine = 0;
    messageWidth = 0;
    open = true;
    // Every visible change of state bumps generation, including opening and closing.
    ++generation;
    return false;
}

void CDialog::close()
{
    if (!open)
        return;
    open = false;
    // The completion is dropped without being called.
    completion = nullptr;
    ++generation;
}

// Returns client-area coordinates below the caption. With Cancel, OK is centred in the left half
// and Cancel in the right one. Example: width 240 puts OK at 10 and Cancel at 130.
CBox CDialog::getOkButton() const
{
    int y = clientHeight - 40;
    if (!withCancel)
        return { (clientWidth - kButtonWidth) / 2, y, kButtonWidth, kButtonHeight };
    return { (clientWidth / 2 - kButtonWidth) / 2, y, kButtonWidth, kButtonHeight };
}

CBox CDialog::getCancelButton() const
{
    int x = (clientWidth / 2 - kButtonWidth) / 2;
    return { clientWidth / 2 + x, clientHeight - 40, kButtonWidth, kButtonHeight };
}

void CDialog::answer(bool ok, uint32_t now)
{
    // Unsigned subtraction keeps the guard right across a wrap of the tick count. Any answer
    // sooner than kAnswerGuard after opening is dropped.
    if (now - openTime < kAnswerGuard)
        return;
    // The completion and text are taken out before close clears completion. show refuses while
    // open, so closing first lets done open a new dialog.
    Completion done = std::move(completion);
    std::string text = edit.getText();
    close();
    if (done)
        done(ok, inputMode ? text : std::string());
}

// Cycles text, OK, Cancel if present, then text again; in message mode the text box can take focus
// too.
void CDialog::moveFocus()
{
    if (focus == FOCUS_TEXT)
        focus = FOCUS_OK;
    else if (focus == FOCUS_OK && withCancel)
        focus = FOCUS_CANCEL;
    else
        focus = FOCUS_TEXT;
    ++generation;
}

void CDialog::pressKey(int key, int stageX, int stageY, uint32_t now)
{
    if (!open)
        return;
    switch (key) {
    case KEY_ENTER:
        answer(true, now);
        return;
    case KEY_ESCAPE:
        answer(false, now);
        return;
    case KEY_TAB:
        moveFocus();
        return;
    case KEY_SPACE:
        // A focused button is pressed with the space bar, as everywhere.
        if (focus == FOCUS_OK)
            answer(true, now);
        else if (focus == FOCUS_CANCEL)
            answer(false, now);
        return;
    case KEY_LBUTTON: {
        // Converts stage coordinates into the client area by removing the box origin and the
        // caption.
        int x = stageX - boxLeft;
        int y = stageY - boxTop - kCaptionHeight;
        if (getOkButton().contains(x, y))
            answer(true, now);
        else if (withCancel && getCancelButton().contains(x, y))
            answer(false, now);
        else if (getTextBox().contains(x, y) && focus != FOCUS_TEXT) {
            focus = FOCUS_TEXT;
            ++generation;
        }
        return;
    }
    default:
        // In input mode only the focused edit line gets other keys; in message mode every other
        // key is offered to scrolling regardless of focus.
        if (inputMode && focus == FOCUS_TEXT && edit.key(key) != CEditLine::IGNORED)
            ++generation;
        else if (!inputMode)
            scrollMessage(key);
        return;
    }
}

void CDialog::scrollMessage(int key)
{
    int x = messageScrollX;
    int line = messageScrollLine;
    if (key == KEY_LEFT)
        messageScrollX -= kScrollStep;
    else if (key == KEY_RIGHT)
        messageScrollX += kScrollStep;
    else if (key == KEY_UP)
        --messageScrollLine;
    else if (key == KEY_DOWN)
        ++messageScrollLine;
    // Clamping after the step makes a key at the edge a no-op, and generation moves only on a real
    // change.
    clampMessageScroll();
    if (x != messageScrollX || line != messageScrollLine)
        ++generation;
}

void CDialog::clampMessageScroll()
{
    CBox box = getTextBox();
    // At least one line counts as visible. The last start line leaves a full page. Horizontal
    // travel is the content width plus 4 minus the box width; it stays 0 while messageWidth is
    // unmeasured.
    int visibleLines = std::max(1, (box.height - 4) / kLineHeight);
    int lastLine = std::max(0, static_cast<int>(std::min<size_t>(lines.size(), 100000)) - visibleLines);
    messageScrollLine = std::clamp(messageScrollLine, 0, lastLine);
    messageScrollX = std::clamp(messageScrollX, 0, std::max(0, messageWidth + 4 - box.width));
}

void CDialog::typeText(const std::string& utf8)
{
    if (open && inputMode && focus == FOCUS_TEXT && edit.insert(utf8) != CEditLine::IGNORED)
        ++generation;
}

void CDialog::compose(const std::string& utf8)
{
    if (!open || !inputMode || focus != FOCUS_TEXT)
        return;
    // Replaces the pending composition and always counts as a change, even when the text is the
    // same.
    edit.setComposition(utf8);
    ++generation;
}

void CDialog::paintButton(
    ISurface& target, CDialogPainter& painter, const CBox& box, const char* label, bool focused)
{
    CDialogPainter::fill(target, box, 0xFFE1E1E1);
    // A focused button gets a two-pixel frame in the focus colour, and the label is centred in the
    // box.
    CDialogPainter::frame(target, box, focused ? CDialogPainter::kFocus : CDialogPainter::kBorder);
    if (focused)
        CDialogPainter::frame(
            target, { box.left + 1, box.top + 1, box.width - 2, box.height - 2 }, CDialogPainter::kFocus);
    int width = painter.textWidth(label);
    painter.drawText(target, box.left + (box.width - width) / 2, box.top + (box.height - kFontSize) / 2,
        label, CDialogPainter::kText, box);
}

void CDialog::followCaret(CDialogPainter& painter)
{
    if (!open || !inputMode)
        return;
    painter.setFontSize(kFontSize);
    const std::string& text = edit.getText();
    // The same measures paintInputBox uses, with the composition counted before the caret, so both
    // compute the same scroll.
    std::string before = text.substr(0, edit.getCaret()) + edit.getComposition();
    // As paintInputBox places it: between columns 4 and width - 3 of the box.
    edit.scrollToCaret(painter.textWidth(before), painter.textWidth(before + text.substr(edit.getCaret())),
        getTextBox().width - 6);
}

void CDialog::paintInputBox(ISurface& target, CDialogPainter& painter, const CBox& box)
{
    CDialogPainter::fill(target, box, CDialogPainter::kEdit);
    CDialogPainter::frame(
        target, box, focus == FOCUS_TEXT ? CDialogPainter::kFocus : CDialogPainter::kBorder);
    const std::string& text = edit.getText();
    std::string before = text.substr(0, edit.getCaret());
    std::string shown = before + edit.getComposition() + text.substr(edit.getCaret());
    int caretX = painter.textWidth(before + edit.getComposition());
    // The line scrolls so that the caret stays inside the box, between columns 4 and
    // width - 3 of it.
    int x = box.left + 4 - edit.scrollToCaret(caretX, painter.textWidth(shown), box.width - 6);
    // Centres the text within the box or one line plus 4, whichever is lower.
    int y = box.top + (std::min(box.height, kLineHeight + 4) - kFontSize) / 2;
    CBox clip { box.left + 2, box.top + 2, box.width - 4, box.height - 4 };
    painter.drawText(target, x, y, shown, CDialogPainter::kText, clip);
    if (!edit.getComposition().empty()) {
        int from = x + painter.textWidth(before);
        // The underline runs from the end of the text before the caret to the caret, the width of
        // the composition, trimmed to the clip.
        CBox underline { from, y + kFontSize + 1, caretX - painter.textWidth(before), 1 };
        CDialogPainter::fill(target,
            { std::max(underline.left, clip.left), underline.top,
                std::min(underline.width, clip.left + clip.width - underline.left), 1 },
            CDialogPainter::kText);
    }
    // The caret is drawn only when the text is focused and the caret is not left of the clip.
    if (focus == FOCUS_TEXT && x + caretX >= clip.left)
        CDialogPainter::fill(target, { x + caretX, y - 1, 1, kFontSize + 2 }, CDialogPainter::kText);
}

void CDialog::paintMessage(ISurface& target, CDialogPainter& painter, const CBox& box)
{
    // Measured here because it needs the painter; show resets it to 0, so each new message is
    // measured on its first paint.
    if (messageWidth == 0)
        for (const std::string& line : lines)
            messageWidth = std::max(messageWidth, painter.textWidth(line));
    clampMessageScroll();
    CBox clip { box.left, box.top, std::max(0, box.width), std::max(0, box.height) };
    int visibleLines = std::max(1, (box.height - 4) / kLineHeight);
    // The loop draws one line more than fits, so a partly visible last line shows, clipped.
    for (int i = 0; i <= visibleLines && static_cast<size_t>(messageScrollLine + i) < lines.size(); ++i)
        painter.drawText(target, box.left + 2 - messageScrollX, box.top + 2 + i * kLineHeight,
            lines[static_cast<size_t>(messageScrollLine + i)], CDialogPainter::kText, clip);
    // Where the view stands in a message larger than the box: a thumb along the bottom edge,
    // and one along the right edge.
    int contentWidth = messageWidth + 4;
    if (contentWidth > box.width && box.width > 0) {
        // The thumb length is proportional to the visible share, at least 8. Example: box 200,
        // content 400 gives length 100 at scrollX * 100 / 200.
        int length = std::max(8, box.width * box.width / contentWidth);
        int at = static_cast<int>(static_cast<int64_t>(messageScrollX) * (box.width - length)
            / std::max(1, contentWidth - box.width));
        CDialogPainter::fill(target, { box.left + at, box.top + box.height - kScrollBar, length, kScrollBar },
            CDialogPainter::kBorder);
    }
    auto lineCount = static_cast<int>(std::min<size_t>(lines.size(), 100000));
    if (lineCount > visibleLines && box.height > 0) {
        int length = std::max(8, box.height * visibleLines / lineCount);
        int at = (box.height - length) * messageScrollLine / std::max(1, lineCount - visibleLines);
        CDialogPainter::fill(target, { box.left + box.width - kScrollBar, box.top + at, kScrollBar, length },
            CDialogPainter::kBorder);
    }
}

void CDialog::paint(ISurface& target, CDialogPainter& painter)
{
    painter.setFontSize(kFontSize);
    int width = clientWidth;
    int height = clientHeight + kCaptionHeight;
    // Painted in dialog-local coordinates with the caption on top, so each box from the getters is
    // shifted down by kCaptionHeight.
    CDialogPainter::fill(target, { 0, 0, width, height }, CDialogPainter::kFace);
    CDialogPainter::fill(target, { 0, 0, width, kCaptionHeight }, CDialogPainter::kCaption);
    CDialogPainter::frame(target, { 0, 0, width, height }, CDialogPainter::kCaption);
    CBox captionClip { 6, 0, width - 12, kCaptionHeight };
    painter.drawText(
        target, 8, (kCaptionHeight - kFontSize) / 2, title, CDialogPainter::kCaptionText, captionClip);
    CBox text = getTextBox();
    text.top += kCaptionHeight;
    if (inputMode)
        paintInputBox(target, painter, text);
    else
        paintMessage(target, painter, text);
    CBox ok = getOkButton();
    ok.top += kCaptionHeight;
    paintButton(target, painter, ok, "OK", focus == FOCUS_OK);
    if (withCancel) {
        CBox cancel = getCancelButton();
        cancel.top += kCaptionHeight;
        paintButton(target, painter, cancel, "Cancel", focus == FOCUS_CANCEL);
    }
}

} // namespace velmora
