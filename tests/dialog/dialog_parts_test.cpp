// The parts of the dialogs without a game: character cuts, the dialog's layout, keys and
// guards, the text field and the in-game input's printing.
#include "dialog/dialog_box.h"
#include "dialog/dialog_text.h"
#include "dialog/ime_input.h"
#include "dialog/text_field.h"
#include "input/key_codes.h"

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
