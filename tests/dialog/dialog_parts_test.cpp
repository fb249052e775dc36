// The parts of the dialogs without a game: character cuts, the dialog's layout, keys and
// guards, the text field and the in-game input's printing.
#include "dialog/dialog_box.h"
#include "dialog/dialog_painter.h"
#include "dialog/dialog_text.h"
#include "dialog/ime_input.h"
#include "dialog/text_field.h"
#include "input/key_codes.h"
#include "render/surface.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr int kSjis = 0;
constexpr int kEucjp = 1;
constexpr int kUtf8 = 2;

TEST(DialogText, CutsNeverSplitACharacter)
{
    struct Case {
        const char* name;
        std::string text;
        int encoding;
        size_t limit;
        std::string kept;
    };
    const std::string sjisAiu = "\x82\xA0\x82\xA2\x82\xA4"; // three kana
    const std::string utf8Aiu = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86";
    const Case cases[] = {
        { "sjis limit", sjisAiu, kSjis, 2, sjisAiu.substr(0, 4) },
        { "sjis no limit", sjisAiu, kSjis, 0, sjisAiu },
        { "sjis torn lead at the end", "ab\x82", kSjis, 0, "ab" },
        { "sjis half-width kana is one byte", "\xB1\xB2z", kSjis, 2, "\xB1\xB2" },
        { "sjis bad trail",
            "a\x82\x20"
            "b",
            kSjis, 0, "a" },
        { "utf8 limit", utf8Aiu + "xyz", kUtf8, 4, utf8Aiu + "x" },
        { "utf8 torn at the end", utf8Aiu.substr(0, 7), kUtf8, 0, utf8Aiu.substr(0, 6) },
        { "utf8 stray continuation",
            "ab\x80"
            "cd",
            kUtf8, 0, "ab" },
        { "utf8 overlong", "a\xC0\xAF", kUtf8, 0, "a" },
        { "utf8 surrogate", "a\xED\xA0\x80", kUtf8, 0, "a" },
        { "euc limit", "\xA4\xA2\xA4\xA4x", kEucjp, 1, "\xA4\xA2" },
        { "euc three bytes",
            "\x8F\xB0\xA1"
            "a",
            kEucjp, 1, "\x8F\xB0\xA1" },
        { "empty", "", kUtf8, 3, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cutCharacters(c.text, c.encoding, c.limit), c.kept) << c.name;
}

TEST(DialogText, TypedTextReachesTheGameInItsEncoding)
{
    const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC"; // two kanji
    const std::string sjis = "\x93\xFA\x96\x7B";
    EXPECT_EQ(utf8ToGameText(utf8, kSjis), sjis);
    EXPECT_EQ(gameTextToUtf8(sjis, kSjis), utf8);
    EXPECT_EQ(utf8ToGameText(utf8, kUtf8), utf8);
    // A torn sequence from the platform is dropped, not turned into "?" or kept broken.
    EXPECT_EQ(utf8ToGameText(utf8 + "\xE6\x97", kSjis), sjis);
    EXPECT_EQ(utf8ToGameText(utf8 + "\xE6\x97", kUtf8), utf8);
}

struct Answer {
    int calls = 0;
    bool ok = false;
    std::string text;
    CDialog::Completion completion()
    {
        return [this](bool answerOk, const std::string& answerText) {
            ++calls;
            ok = answerOk;
            text = answerText;
        };
    }
};

TEST(Dialog, LayoutFollowsTheMessage)
{
    struct Case {
        const char* name;
        std::string message;
        bool cancel;
        bool input;
        int width;
        int height;
        int okX;
        int cancelX;
    };
    const Case cases[] = {
        // Lines of 1 and 6 characters: the width is at least 22 bytes.
        { "two short lines", "a\nabcdef", false, false, 240, 100, 70, -1 },
        { "a long line", std::string(40, 'x'), true, false, 420, 80, 55, 265 },
        { "input mode keeps 22", std::string(40, 'x'), true, true, 240, 80, 10, 130 },
    };
    for (const Case& c : cases) {
        CDialog dialog;
        Answer answer;
        size_t longest = 0;
        for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
            end = c.message.find('\n', start);
            longest = std::max(longest, (end == std::string::npos ? c.message.size() : end) - start);
        }
        ASSERT_FALSE(
            dialog.show(800, 600, "t", c.message, longest, c.cancel, c.input, answer.completion(), 1000))
            << c.name;
        EXPECT_EQ(dialog.getClientWidth(), c.width) << c.name;
        EXPECT_EQ(dialog.getClientHeight(), c.height) << c.name;
        EXPECT_EQ(dialog.getOkButton().left, c.okX) << c.name;
        EXPECT_EQ(dialog.getOkButton().top, c.height - 40) << c.name;
        if (c.cancel) {
            EXPECT_EQ(dialog.getCancelButton().left, c.cancelX) << c.name;
        }
        // Centred on the stage, caption included.
        CBox box = dialog.getBoxOnStage();
        EXPECT_EQ(box.left, (800 - c.width) / 2) << c.name;
        EXPECT_EQ(box.top, (600 - c.height - CDialog::kCaptionHeight) / 2) << c.name;
        EXPECT_TRUE(dialog.show(800, 600, "t", "again", 5, false, false, answer.completion(), 1000))
            << c.name;
    }
}

TEST(Dialog, AnswersWaitHalfASecond)
{
    struct Case {
        const char* name;
        int key;
        uint32_t after;
        int calls;
        bool ok;
    };
    const Case cases[] = {
        { "enter at 0.3 s", KEY_ENTER, 300, 0, false },
        { "enter at 0.6 s", KEY_ENTER, 600, 1, true },
        { "escape at 0.499 s", KEY_ESCAPE, 499, 0, false },
        { "escape at 0.5 s", KEY_ESCAPE, 500, 1, false },
    };
    for (const Case& c : cases) {
        CDialog dialog;
        Answer answer;
        ASSERT_FALSE(dialog.show(800, 600, "t", "m", 1, true, false, answer.completion(), 10000));
        dialog.pressKey(c.key, 0, 0, 10000 + c.after);
        EXPECT_EQ(answer.calls, c.calls) << c.name;
        EXPECT_EQ(answer.ok, c.ok) << c.name;
        EXPECT_EQ(dialog.isOpen(), c.calls == 0) << c.name;
    }
}

TEST(Dialog, ButtonsAnswerWhereTheyAre)
{
    CDialog dialog;
    Answer answer;
    ASSERT_FALSE(dialog.show(800, 600, "t", "m", 1, true, false, answer.completion(), 0));
    CBox box = dialog.getBoxOnStage();
    CBox cancel = dialog.getCancelButton();
    int y = box.top + CDialog::kCaptionHeight + cancel.top + 5;
    // Beside the buttons nothing happens; on Cancel the answer is no.
    dialog.pressKey(KEY_LBUTTON, box.left + 2, y, 1000);
    EXPECT_EQ(answer.calls, 0);
    dialog.pressKey(KEY_LBUTTON, box.left + cancel.left + 5, y, 1000);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.ok);
}

TEST(Dialog, TabWalksTheFocusAndSpacePressesTheButton)
{
    CDialog dialog;
    Answer answer;
    ASSERT_FALSE(dialog.show(800, 600, "t", "", 0, true, true, answer.completion(), 0));
    std::string walk;
    for (int i = 0; i < 4; ++i) {
        walk += std::to_string(dialog.getFocus());
        dialog.pressKey(KEY_TAB, 0, 0, 1000);
    }
    EXPECT_EQ(walk, "0120");
    // Back on OK; one more Tab reaches Cancel.
    dialog.pressKey(KEY_TAB, 0, 0, 1000);
    dialog.pressKey(KEY_SPACE, 0, 0, 1000);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.ok);
}

TEST(Dialog, TheInputBoxEditsAndAnswersItsText)
{
    CDialog dialog;
    Answer answer;
    ASSERT_FALSE(dialog.show(800, 600, "t", "ab", 2, false, true, answer.completion(), 0));
    dialog.typeText("c\xE3\x81\x82");
    dialog.pressKey(KEY_BACKSPACE, 0, 0, 100);
    dialog.pressKey(KEY_LEFT, 0, 0, 100);
    dialog.typeText("X\r\n");
    dialog.compose("\xE3\x81\x8B");
    EXPECT_EQ(dialog.getEdit().getComposition(), "\xE3\x81\x8B");
    dialog.typeText("\xE3\x81\x8B");
    dialog.pressKey(KEY_ENTER, 0, 0, 600);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text,
        "abX\xE3\x81\x8B"
        "c");
}

TEST(TextField, EnterWaitsASecondAndEveryEditIsReported)
{
    CTextField field;
    std::vector<std::string> changes;
    int entered = 0;
    field.setChangeFunction([&](const std::string& text) { changes.push_back(text); });
    field.setEnterFunction([&](const std::string&) { ++entered; });
    field.place(10, 20, 200, 24, 5000);
    field.typeText("ab");
    field.pressKey(KEY_BACKSPACE, 5100);
    field.pressKey(KEY_LEFT, 5100);
    field.pressKey(KEY_ENTER, 6000);
    EXPECT_EQ(entered, 0);
    EXPECT_FALSE(field.isClosed());
    field.pressKey(KEY_ENTER, 6001);
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(field.isClosed());
    EXPECT_EQ(changes, (std::vector<std::string> { "ab", "a" }));
}

// A message wider and taller than the box it got (the parent is 400 x 200, so the text box is
// 380 x 116: five lines of eight) scrolls with the arrows, never past its ends.
TEST(Dialog, ALargeMessageScrollsWithTheArrows)
{
    CDialogPainter painter;
    if (!painter.setFontSize(CDialog::kFontSize))
        GTEST_SKIP() << "no system font here";
    const std::string wide(120, 'x');
    const int widest = painter.textWidth(wide) + 4 - 380;
    ASSERT_GT(widest, 40);
    struct Case {
        const char* name;
        std::vector<int> keys;
        int x;
        int line;
        bool redrawn;
    };
    const Case cases[] = {
        { "as opened", {}, 0, 0, false },
        { "two rights", { KEY_RIGHT, KEY_RIGHT }, 40, 0, true },
        { "rights to the end", std::vector<int>(100, KEY_RIGHT), widest, 0, true },
        { "back past the start", { KEY_RIGHT, KEY_LEFT, KEY_LEFT }, 0, 0, true },
        { "two downs", { KEY_DOWN, KEY_DOWN }, 0, 2, true },
        { "downs to the end and one up", { KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_UP }, 0, 2, true },
        { "downs to the end", std::vector<int>(10, KEY_DOWN), 0, 3, true },
        { "up and left at the start", { KEY_UP, KEY_LEFT }, 0, 0, false },
    };
    for (const Case& c : cases) {
        CDialog dialog;
        ASSERT_FALSE(
            dialog.show(400, 200, "t", wide + "\na\nb\nc\nd\ne\nf\ng", 120, false, false, nullptr, 0));
        CBox box = dialog.getBoxOnStage();
        CSurface surface;
        ASSERT_FALSE(surface.create(box.width, box.height, ISurface::PIXEL_X8R8G8B8));
        dialog.paint(surface, painter);
        uint64_t generation = dialog.getGeneration();
        for (int key : c.keys)
            dialog.pressKey(key, 0, 0, 100);
        EXPECT_EQ(dialog.getMessageScrollX(), c.x) << c.name;
        EXPECT_EQ(dialog.getMessageScrollLine(), c.line) << c.name;
        // Moved: drawn again; held at an end: nothing to draw.
        EXPECT_EQ(dialog.getGeneration() != generation, c.redrawn) << c.name;
        EXPECT_TRUE(dialog.isOpen()) << c.name;
    }
}

// The column of the field's caret: the one column that is black over all the text rows ('='
// has no upright stroke to be mistaken for it); -1 for none, -2 for more than one.
int caretColumn(CTextField& field, CDialogPainter& painter)
{
    CSurface surface;
    EXPECT_FALSE(surface.create(field.getWidth(), field.getHeight(), ISurface::PIXEL_X8R8G8B8));
    field.paint(surface, painter);
    surface.lock();
    int found = -1;
    for (int x = 0; x < field.getWidth(); ++x) {
        bool black = true;
        for (int y = 2; y < field.getHeight() - 2 && black; ++y)
            black = (surface.getPixel(x, y) & 0xFFFFFF) == 0;
        if (black)
            found = found == -1 ? x : -2;
    }
    return found;
}

// A line of forty '=' in a field 120 pixels wide scrolls as an edit control does: the caret
// stays between columns 2 and 117, the text moves only when the caret would leave the view.
TEST(TextField, ALongLineScrollsToKeepTheCaretInView)
{
    CDialogPainter painter;
    if (!painter.setFontSize(20))
        GTEST_SKIP() << "no system font here";
    const int eq = painter.textWidth("=");
    ASSERT_GT(eq, 2);
    constexpr int kHome = 36;
    constexpr int kEnd = 35;
    const int right = 117;
    struct Case {
        const char* name;
        std::vector<int> keys;
        int column;
    };
    // The first Left that takes the caret out of the view: the caret is at column 117 with
    // 115 pixels of text before it in view.
    std::vector<int> leftPast(115 / eq + 1, KEY_LEFT);
    const Case cases[] = {
        { "typed past the right edge", {}, right },
        { "home", { kHome }, 2 },
        { "home then end", { kHome, kEnd }, right },
        { "home, three rights: the text stays", { kHome, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT }, 2 + 3 * eq },
        { "three lefts from the end: the text stays", { KEY_LEFT, KEY_LEFT, KEY_LEFT }, right - 3 * eq },
        // Out of the view to the left: a third of the view (116 / 3) comes back into sight.
        { "lefts past the left edge", leftPast, 2 + 38 },
        // Short enough to fit again: nothing stays scrolled away.
        { "backspaced until it fits", std::vector<int>(36, KEY_BACKSPACE), 2 + 4 * eq },
    };
    for (const Case& c : cases) {
        CTextField field;
        field.place(0, 0, 120, 24, 0);
        field.typeText(std::string(40, '='));
        field.followCaret(painter);
        // As the dialog module routes them: the field follows its caret after every key.
        for (int key : c.keys) {
            field.pressKey(key, 100);
            field.followCaret(painter);
        }
        EXPECT_EQ(caretColumn(field, painter), c.column) << c.name;
        EXPECT_EQ(field.caretBox(painter).left, c.column) << c.name;
    }
    // A composition past the edge ends at the caret, in view.
    CTextField field;
    field.place(0, 0, 120, 24, 0);
    field.typeText("==");
    field.compose("\xE3\x81\x8B\xE3\x81\x8B\xE3\x81\x8B\xE3\x81\x8B\xE3\x81\x8B\xE3\x81\x8B");
    EXPECT_EQ(field.caretBox(painter).left, right);
}

// Records what the in-game input prints: "[" composing "]", "<" candidate ">", "*" the selected one.
class CRecordingView : public IImeView {
public:
    std::string shown;
    void clear() override { shown.clear(); }
    void print(const std::string& text, STYLE style) override
    {
        const char* marks[] = { "", "[", "<", "*" };
        shown += marks[style] + text + (style == COMPOSING ? "]" : style == PLAIN ? "" : ">");
    }
};

TEST(Ime, PrintsConfirmedTextCompositionAndCandidates)
{
    CRecordingView view;
    std::vector<std::string> changes;
    std::string entered;
    CIme ime(kSjis);
    ime.setChangeFunction([&](const std::string& text) { changes.push_back(text); });
    ime.setEnterFunction([&](const std::string& text) { entered = text; });
    ime.begin(&view, "ab");
    EXPECT_EQ(view.shown, "ab_");
    ime.compose("\xE3\x81\x8B"); // composing "ka"
    EXPECT_EQ(view.shown, "ab[\x82\xA9]_");
    ime.setCandidates({ "\x89\xC2", "\x89\xC1" }, 1);
    EXPECT_EQ(view.shown, "ab[\x82\xA9]<\x89\xC2 >*\x89\xC1 >");
    ime.setCandidates({}, -1);
    ime.typeText("\xE6\x97\xA5\xE6\x9C\xAC"); // two kanji confirmed
    EXPECT_EQ(view.shown, "ab\x93\xFA\x96\x7B_");
    // Backspace takes the whole last character, both bytes of it.
    ime.pressKey(KEY_BACKSPACE);
    EXPECT_EQ(ime.getConfirmed(), "ab\x93\xFA");
    ime.pressKey(KEY_ENTER);
    EXPECT_EQ(entered, "ab\x93\xFA");
    EXPECT_EQ(changes.back(), "ab\x93\xFA");
    EXPECT_TRUE(ime.isFinished());
    // Finished input takes nothing more.
    ime.typeText("z");
    EXPECT_EQ(ime.getConfirmed(), "ab\x93\xFA");
}

} // namespace
} // namespace velmora
