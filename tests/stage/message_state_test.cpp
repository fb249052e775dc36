// The message state behind the tags, in process: page logs and page-start records, font
// stacks, layer switching, description lists, the backlog seam, and the engine reset.
#include "input/input_device.h"
#include "script/velmora.h"
#include "stage/message_state.h"
#include "stage/message_tags.h"
#include "stage/stage.h"
#include "support/stage_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace velmora::test {
namespace {

// Input device for the fixture: it always reports being in the foreground, no keys and no pad, and
// a cursor at (0, 0) that counts as inside the client area for every point asked about.
class IdleDevice : public IInputDevice {
public:
    bool isForeground() override { return true; }
    bool isKeyPressed(int) override { return false; }
    bool hasPad() override { return false; }
    bool getCursorClientPoint(int& x, int& y) override
    {
        // Both coordinates are set, so the caller never reads an unset value.
        x = y = 0;
        return true;
    }
    bool isClientPoint(int, int) override { return true; }
};

using Params = CScriptBlock::Params;

// A real stage (null renderer) with its message layers; tags are run one by one.
class MessageStateTest : public ::testing::Test {
public:
    // Builds a fresh engine for each test with the test stage installed, full debug logging and a
    // script reader that supplies only main.iet. The reader fills the contents and returns false
    // for that name, and returns true for any other name. Every log line is captured, and each
    // page sent from a layer is copied into pages. The default font is then set and applied, so
    // every test starts from the same layer state.
    void SetUp() override
    {
        vm = std::make_unique<CVelmora>(device);
        test::installTestStage(*vm);
        CVelmora::CStartup startup;
        startup.debugMode = 1;
        startup.debugLevel = 3;
        startup.encoding = 2;
        vm->setStartup(startup);
        vm->getScriptCache().setFileReader([](const std::string& name, std::string& contents) {
            if (name != "main.iet")
                return true;
            contents = "[stop]\n";
            return false;
        });
        vm->setLogOutput([this](int level, const std::string& line) { logLines.push_back({ level, line }); });
        // The test stops here if initialize returns true.
        ASSERT_FALSE(vm->initialize(false));
        // A non-owning pointer into the stage module; it stays valid only while vm lives.
        state = &test::stageModuleOf(*vm).getMessageState();
        ASSERT_NE(state, nullptr);
        // Only the layer name, the records and the number of starting fonts are kept, which is all
        // the tests compare.
        state->pageSink = [this](const CMessageState::CPage& page) {
            pages.push_back({ page.layerName, page.records, page.startFonts.size() });
        };
        // The fixed IPAGothic face is what makes the pixel numbers below hold. For example, a
        // full-width character advances 24, so three of them measure 72.
        run("fontdefault", { { "face", "IPAGothic" }, { "rubyface", "IPAGothic" } });
        run("fontinit");
        // Tests count log lines, so anything logged during SetUp would skew logged().
        logLines.clear();
    }

    // With replay set, a tag changes the layer but is not added to the page log. Replaying saves
    // and the backlog depend on this.
    void run(const std::string& name, Params params = {}, bool replay = false)
    {
        CScriptBlock block(name, std::move(params), 1);
        vm->runTag(block, replay);
    }
    void print(const std::string& text) { run("print", { { "data", text } }); }

    // Returns null when the stage's current text object is not a CTextLayer.
    std::shared_ptr<CTextLayer> layer() const
    {
        return std::dynamic_pointer_cast<CTextLayer>(
            test::stageModuleOf(*vm).getStage().getCurrentTextLayer());
    }
    // Each block is turned into its comma-joined list form, for example "print,data,あい". A layer
    // with no log entry gives an empty vector rather than an error; the default "" is the nameless
    // layer.
    std::vector<std::string> pageLog(const std::string& name = "") const
    {
        std::vector<std::string> forms;
        auto it = state->records.pageLogs.find(name);
        if (it != state->records.pageLogs.end())
            for (const CScriptBlock& block : it->second)
                forms.push_back(block.toListString());
        return forms;
    }
    // Counts only the lines whose level matches exactly, so a message logged at another level is
    // not counted.
    int logged(int level, const std::string& fragment) const
    {
        int count = 0;
        for (const auto& [lineLevel, line] : logLines)
            count += lineLevel == level && line.find(fragment) != std::string::npos;
        return count;
    }

    // A snapshot of one page handed to pageSink; fontCount is the size of that page's startFonts.
    struct SentPage {
        std::string layerName;
        CMessageState::PageLog records;
        size_t fontCount;
    };

    // Declared before vm, so it is built first and destroyed last, because members are destroyed
    // in reverse order. vm receives this device in SetUp.
    IdleDevice device;
    std::unique_ptr<CVelmora> vm;
    CMessageState* state = nullptr;
    std::vector<std::pair<int, std::string>> logLines;
    std::vector<SentPage> pages;
};

std::vector<std::string> listForms(const CMessageState::PageLog& log)
{
    std::vector<std::string> forms;
    for (const CScriptBlock& block : log)
        forms.push_back(block.toListString());
    return forms;
}

// ---- engine reset

TEST_F(MessageStateTest, ResetSelectsTheNamelessLayerAndMakesTheBacklogOne)
{
    CStage& stage = test::stageModuleOf(*vm).getStage();
    EXPECT_EQ(state->messageLayerName, "");
    EXPECT_NE(stage.findNamedObject("backlog"), nullptr);
    EXPECT_EQ(stage.getCurrentTextLayer(), stage.findNamedObject(""));
    EXPECT_NE(layer(), nullptr);
    // One entry each: the font that fontinit applied during setup.
    EXPECT_EQ(state->fontStacks.at("").size(), 1u);
    EXPECT_EQ(state->fontStacks.at("backlog").size(), 1u);
}

// ---- recording

TEST_F(MessageStateTest, TextTagsAreRecordedAndPageTagsAreNot)
{
    print("あい");
    run("rt");
    run("font", { { "size", "30" } });
    run("/font");
    run("scetween", { { "mode", "add" }, { "type", "in" }, { "param", "alpha" } });
    run("fontdefault", { { "size", "20" } });
    run("@");
    // "fontinit" comes first because SetUp's fontinit was recorded, while its fontdefault and the
    // scetween, fontdefault and @ here were not.
    EXPECT_EQ(pageLog(),
        (std::vector<std::string> { "fontinit", "print,data,あい", "rt", "font,size,30", "/font" }));
}

TEST_F(MessageStateTest, ReplayedTagsTakeEffectWithoutBeingRecordedAgain)
{
    run("print", { { "data", "あいう" } }, true);
    run("prohibit", { { "head", "あ" } }, true);
    EXPECT_EQ(pageLog(), std::vector<std::string> { "fontinit" });
    // 72 = 3 characters × 24, so the replayed print was laid out even though nothing was logged.
    EXPECT_EQ(layer()->getTextWidth(), 72.0f);
    EXPECT_EQ(layer()->getHeadProhibited(), (std::set<std::string> { "あ" }));
    EXPECT_TRUE(state->records.pendingProhibit.empty());
}

TEST_F(MessageStateTest, RpSendsThePageAsShownThenStartsTheNextFromTheCurrentRecords)
{
    print("あい");
    run("font", { { "size", "30" } });
    run("prohibit", { { "head", "い" } });
    run("indent", { { "pair", "「」" } });
    run("wordparts", { { "parts", "ab" } });
    run("rp");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].layerName, "");
    // The six records are fontinit, print, font, prohibit, indent and wordparts.
    EXPECT_EQ(listForms(pages[0].records).size(), 6u);
    EXPECT_TRUE(pageLog().empty());
    // The next page starts with the font in effect and the last line rules of the page;
    // indent and wordparts share one record, the later one wins.
    EXPECT_EQ(state->records.pageStartFontStacks.at("").size(), 2u);
    EXPECT_EQ(state->records.pageStartProhibit.at("").getName(), "prohibit");
    EXPECT_EQ(state->records.pageStartIndent.at("").getName(), "wordparts");
    EXPECT_TRUE(state->records.pendingProhibit.empty());
    EXPECT_TRUE(state->records.pendingIndent.empty());
    // rp also empties the layer, so the next page starts with no characters.
    EXPECT_EQ(layer()->getCharCount(), 0);
}

// onPage sets the default for backlogOnPage, and sent says whether the page should reach pageSink.
struct BacklogCase {
    const char* name;
    const char* writeBacklog; // nullptr: rp without the parameter
    bool onPage;
    bool sent;
};

class RpBacklogTest : public MessageStateTest, public ::testing::WithParamInterface<BacklogCase> { };

TEST_P(RpBacklogTest, TheBacklogParameterOverridesTheDefault)
{
    const BacklogCase& c = GetParam();
    state->backlogOnPage = c.onPage;
    print("あ");
    if (c.writeBacklog)
        run("rp", { { "backlog", c.writeBacklog } });
    else
        run("rp");
    EXPECT_EQ(pages.size(), c.sent ? 1u : 0u);
    EXPECT_TRUE(pageLog().empty()); // the log empties either way
}

// Only "0" suppresses sending; any other value sends the page even when the default is off.
INSTANTIATE_TEST_SUITE_P(Cases, RpBacklogTest,
    ::testing::Values(BacklogCase { "DefaultOn", nullptr, true, true },
        BacklogCase { "DefaultOff", nullptr, false, false },
        BacklogCase { "ZeroTurnsItOff", "0", true, false },
        BacklogCase { "AnyOtherValueTurnsItOn", "", false, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageStateTest, AnOverflowingPrintRecordsWhatFitAndQueuesTheRest)
{
    // Here height is the area height, and each line is 32 high (ruby 8 + 24), so exactly one line
    // fits.
    run("font", { { "height", "32" } });
    // 28 characters: 26 × 24 = 624 fill the only line, and ひふ would need a second line ending at
    // 64 > 32. The rest is therefore queued behind a click wait (@) and a new page (rp).
    print("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふ");
    EXPECT_EQ(vm->getVariables().getInt("s.overflowed"), 1);
    const std::deque<CScriptBlock>& pending = vm->getCaret().pending;
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].toListString(), "@");
    EXPECT_EQ(pending[1].toListString(), "rp");
    EXPECT_EQ(pending[2].toListString(), "print,data,ひふ");
    EXPECT_EQ(pageLog().back(), "print,data,あいうえおかきくけこさしすせそたちつてとなにぬねのは");
    EXPECT_EQ(logged(2, "メッセージレイヤーがあふれました。(ひふ)"), 1);
}

// A line taller than the whole area can never fit: paging would repeat forever, and while
// skipping the waits it inserts pass at once, so the frame would never end.
TEST_F(MessageStateTest, TextThatFitsOnNoPageIsDroppedInsteadOfPagingForever)
{
    // 16 is less than the 32-pixel line, so no page could ever hold this text. Nothing is queued,
    // s.overflowed stays 0, and a level-2 line is logged instead.
    run("font", { { "height", "16" } });
    print("あいう");
    EXPECT_TRUE(vm->getCaret().pending.empty());
    EXPECT_EQ(vm->getVariables().getInt("s.overflowed"), 0);
    EXPECT_EQ(logged(2, "このシナリオブロックは単体で一行に収まらないため無視されます。(あいう)"), 1);
    // A ruby group that cannot fit is dropped the same way, and /ruby still closes the open group.
    run("ruby", { { "text", "か" } });
    print("漢");
    run("/ruby");
    EXPECT_TRUE(vm->getCaret().pending.empty());
    EXPECT_FALSE(state->rubyOpen);
}

TEST_F(MessageStateTest, AnOverflowingRubyGroupLeavesThisPageAndIsQueuedWhole)
{
    run("font", { { "height", "32" } });
    // These 26 characters fill the single line, so the group that follows has no room on this
    // page.
    print("あいうえおかきくけこさしすせそたちつてとなにぬねのは");
    run("ruby", { { "text", "かんじ" } });
    print("漢");
    print("字");
    run("/ruby");
    EXPECT_FALSE(state->rubyOpen);
    EXPECT_EQ(pageLog().back(), "print,data,あいうえおかきくけこさしすせそたちつてとなにぬねのは");
    std::vector<std::string> queued;
    for (const CScriptBlock& block : vm->getCaret().pending)
        queued.push_back(block.toListString());
    // The two prints inside the group are queued as one "print,data,漢字", wrapped in its ruby tags,
    // so the whole group moves to the new page.
    EXPECT_EQ(
        queued, (std::vector<std::string> { "@", "rp", "ruby,text,かんじ", "print,data,漢字", "/ruby" }));
    EXPECT_EQ(vm->getVariables().getInt("s.overflowed"), 1);
}

TEST_F(MessageStateTest, ADebugSkipRecordsPrintsWithoutShowingThem)
{
    // While a skip target is set, print records the text but puts no characters on the layer; the
    // target is reset to 0 before the checks.
    vm->setDebugSkipTarget(1000);
    print("あいう");
    vm->setDebugSkipTarget(0);
    EXPECT_EQ(pageLog().back(), "print,data,あいう");
    EXPECT_EQ(layer()->getCharCount(), 0);
}

// What a loaded save or the backlog does with a page: replay its log on an empty layer.
TEST_F(MessageStateTest, ReplayingThePageLogRebuildsWhatWasShown)
{
    run("font", { { "size", "20" } });
    print("あいう");
    print("えお" + std::string(70, 'w') + "かき"); // 700 pixels of one word at size 20
    run("rt");
    run("ruby", { { "text", "かん" } });
    print("漢字");
    run("/ruby");
    // The log is copied before chgmsg, because the replay that follows runs on another layer.
    const CMessageState::PageLog log = state->records.pageLogs.at("");
    const std::int32_t shownChars = layer()->getCharCount();
    const float shownWidth = layer()->getTextWidth(), shownHeight = layer()->getTextHeight();
    // A new, empty layer named "rebuilt" becomes current, as a loaded save would have.
    run("chgmsg", { { "id", "rebuilt" } });
    // Replaying with true keeps the copied log from being recorded a second time.
    for (CScriptBlock block : log)
        vm->runTag(block, true);
    EXPECT_EQ(layer()->getCharCount(), shownChars);
    EXPECT_EQ(layer()->getTextWidth(), shownWidth);
    EXPECT_EQ(layer()->getTextHeight(), shownHeight);
}

// ---- ruby

TEST_F(MessageStateTest, TextInsideRubyWaitsForTheClosingTag)
{
    run("ruby", { { "text", "かん" } });
    print("漢");
    print("字");
    // Characters inside an open ruby are held back, so none reach the layer until /ruby.
    EXPECT_EQ(layer()->getCharCount(), 0);
    run("ruby", { { "text", "じ" } });
    EXPECT_EQ(logged(1, "rubyタグは二重にできません。"), 1);
    EXPECT_EQ(state->rubyText, "かん");
    run("/ruby");
    EXPECT_EQ(layer()->getLines().front()->blocks.size(), 1u); // one block, however long
    EXPECT_EQ(pageLog(),
        (std::vector<std::string> {
            "fontinit", "ruby,text,かん", "print,data,漢", "print,data,字", "ruby,text,じ", "/ruby" }));
    // An unmatched /ruby is logged at level 1 and not recorded, so the log stays at 6 entries.
    run("/ruby");
    EXPECT_EQ(logged(1, "対になるrubyタグが見つかりません。"), 1);
    EXPECT_EQ(pageLog().size(), 6u);
}

// ---- fonts

TEST_F(MessageStateTest, FontStackPushesReplacesAndPops)
{
    // With nothing pushed, /font logs a level-3 line and changes nothing.
    run("/font");
    EXPECT_EQ(logged(3, "対になるfontタグが見つかりません。"), 1);
    run("font", { { "size", "30" } });
    // stack 0 replaces the top entry (30) instead of pushing, so the stack keeps 2 entries.
    run("font", { { "size", "40" }, { "stack", "0" } });
    EXPECT_EQ(state->fontStacks.at("").size(), 2u);
    EXPECT_EQ(layer()->getFont().size, 40);
    run("font", { { "size", "20" } });
    run("/font");
    EXPECT_EQ(layer()->getFont().size, 40);
    run("/font");
    EXPECT_EQ(layer()->getFont().size, 24); // the replaced 30 is gone
    EXPECT_EQ(logged(3, "対になるfontタグが見つかりません。"), 1);
    run("font", { { "size", "30" } });
    // fontinit drops every push and reapplies the default font.
    run("fontinit");
    EXPECT_EQ(state->fontStacks.at("").size(), 1u);
    EXPECT_EQ(layer()->getFont().toText(), state->defaultFont.toText());
}

// ---- line rules

TEST_F(MessageStateTest, LineRuleTagsSplitTheirParametersIntoCharacters)
{
    // Parameters are split per character, not per byte, so multi-byte characters such as ー each
    // become one entry.
    run("prohibit", { { "head", "あ!ー" }, { "foot", "「" } });
    EXPECT_EQ(layer()->getHeadProhibited(), (std::set<std::string> { "あ", "!", "ー" }));
    EXPECT_EQ(layer()->getFootProhibited(), (std::set<std::string> { "「" }));
    // Pairs are read two characters at a time: 「」, （）, 「』. The repeated opener 「 keeps its later
    // closer 』, and the unpaired 【 is dropped. nest 1 reads as true and range 5 becomes indentMode
    // 5.
    run("indent", { { "pair", "「」（）「』【" }, { "nest", "1" }, { "range", "5" } });
    EXPECT_EQ(layer()->getIndentPairs(),
        (std::map<std::string, std::string> {
            { "「", "』" }, { "（", "）" } })); // later closer, odd one ignored
    EXPECT_TRUE(layer()->getIndentNest());
    EXPECT_EQ(layer()->getIndentMode(), 5);
    run("wordparts", { { "parts", "abあ" } });
    EXPECT_EQ(layer()->getWordParts(), (std::set<std::string> { "a", "b", "あ" }));
}

TEST_F(MessageStateTest, OmitBlankLineAddsNoLineToAnEmptyLine)
{
    // On an empty line omitblankline adds nothing, while a plain rt advances 32. After text,
    // omitblankline still advances: 32 → 64.
    run("rt", { { "omitblankline", "1" } });
    EXPECT_EQ(layer()->getLineTop(), 0.0f);
    run("rt");
    EXPECT_EQ(layer()->getLineTop(), 32.0f);
    print("あ");
    run("rt", { { "omitblankline", "1" } });
    EXPECT_EQ(layer()->getLineTop(), 64.0f);
}

// ---- message layers

TEST_F(MessageStateTest, ChgmsgSwitchesLayersAndSlashChgmsgReturns)
{
    print("あ");
    // The new layer starts empty with the default font, and its page-start font stack holds one
    // entry.
    run("chgmsg", { { "id", "side" } });
    EXPECT_EQ(state->messageLayerName, "side");
    EXPECT_EQ(vm->getVariables().getString("s.current_message_layer"), "side");
    EXPECT_EQ(logged(3, "メッセージレイヤーが side に変更されました。"), 1);
    EXPECT_EQ(layer()->getCharCount(), 0);
    EXPECT_EQ(layer()->getFont().toText(), state->defaultFont.toText());
    EXPECT_EQ(state->records.pageStartFontStacks.at("side").size(), 1u);
    print("い");
    EXPECT_EQ(pageLog("side"), std::vector<std::string> { "print,data,い" });
    // /chgmsg returns to the nameless layer, which still holds あ.
    run("/chgmsg");
    EXPECT_EQ(state->messageLayerName, "");
    EXPECT_EQ(layer()->getCharCount(), 1);
    run("/chgmsg");
    EXPECT_EQ(logged(3, "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは  です。"), 1);
    // stack 0 switches without pushing, so the following /chgmsg would have nothing to return to.
    run("chgmsg", { { "id", "a" }, { "stack", "0" } });
    EXPECT_TRUE(state->messageLayerStack.empty());
}

TEST_F(MessageStateTest, ChgmsgWithoutIdMakesANumberedLayer)
{
    // Without an id, the layer gets an all-digit name no greater than 65535, and a named object of
    // that name exists.
    run("chgmsg");
    const std::string& name = state->messageLayerName;
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_LE(std::stol(name), 65535);
    EXPECT_NE(test::stageModuleOf(*vm).getStage().findNamedObject(name), nullptr);
}

TEST_F(MessageStateTest, LayeredPlacesTheLayerInTheTreeAndZeroTakesItOut)
{
    CStage& stage = test::stageModuleOf(*vm).getStage();
    run("chgmsg", { { "id", "box" }, { "layered", "1" } });
    EXPECT_NE(stage.findTreeLayer("box"), nullptr);
    // A stage-log entry is added for box so the test can check that layered 0 removes it along
    // with the tree layer.
    stage.getStageLog().append("box", CScriptBlock("lyprop", { { "id", "box" } }, 1));
    run("chgmsg", { { "id", "box" }, { "layered", "0" } });
    EXPECT_EQ(stage.findTreeLayer("box"), nullptr);
    EXPECT_EQ(stage.getStageLog().find("box"), nullptr);
    // Leaving the tree does not stop the layer from being the current text layer.
    EXPECT_NE(layer(), nullptr);
}

// ---- scetween

struct TweenCase {
    const char* name;
    Params params;
    CTextLayer::CTweenInfo expected;
};

class ParseTweenInfoTest : public ::testing::TestWithParam<TweenCase> { };

TEST_P(ParseTweenInfoTest, ParametersBecomeADescription)
{
    const TweenCase& c = GetParam();
    EXPECT_EQ(parseTweenInfo(CScriptBlock("scetween", c.params, 1)), c.expected);
}

// Builds an expected description field by field, in parameter order.
CTextLayer::CTweenInfo tweenInfo(
    int kind, bool entire, int ease, float diff, int time, int delay, bool random, bool out)
{
    CTextLayer::CTweenInfo i;
    i.kind = kind;
    i.entire = entire;
    i.ease = ease;
    i.diff = diff;
    i.time = time;
    i.delay = delay;
    i.randomDelay = random;
    i.outgoing = out;
    return i;
}

// As the cases show, an alpha diff of -255 becomes -1.0 and an xscale diff of 50 becomes 0.5,
// while top keeps -8.5 as given. time wins over msec. out, hide and backlog_down_out set outgoing.
// Each case without an ease gets the same ease value. With no param, or with "entire" alone, the
// kind is the same.
INSTANTIATE_TEST_SUITE_P(Cases, ParseTweenInfoTest,
    ::testing::Values(TweenCase { "AlphaFadeIn",
                          { { "type", "in" }, { "param", "alpha" }, { "diff", "-255" }, { "time", "300" },
                              { "delay", "30" } },
                          tweenInfo(2, false, 31, -1.0f, 300, 30, false, false) },
        TweenCase { "EntireScaleOut",
            { { "type", "out" }, { "param", "entirexscale" }, { "diff", "50" }, { "msec", "200" },
                { "ease", "easeout_back" } },
            tweenInfo(3, true, 23, 0.5f, 200, 0, false, true) },
        TweenCase { "TimeWinsOverMsec",
            { { "type", "show" }, { "param", "rotate" }, { "time", "10" }, { "msec", "99" },
                { "ease", "none" } },
            tweenInfo(5, false, 0, 0.0f, 10, 0, false, false) },
        TweenCase { "NoParamAnimatesNothing", { { "type", "hide" }, { "randomdelay", "1" } },
            tweenInfo(6, false, 31, 0.0f, 0, 0, true, true) },
        TweenCase { "RandomDelayZeroIsOff",
            { { "type", "backlog_up_in" }, { "param", "top" }, { "randomdelay", "0" }, { "diff", "-8.5" } },
            tweenInfo(1, false, 31, -8.5f, 0, 0, false, false) },
        TweenCase { "EntireAloneIsNoProperty",
            { { "type", "backlog_down_out" }, { "param", "entire" }, { "ease", "easein_quad" } },
            tweenInfo(6, false, 1, 0.0f, 0, 0, false, true) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageStateTest, ScetweenAddsToTheNamedListAndInitEmptiesIt)
{
    run("scetween", { { "mode", "add" }, { "type", "in" }, { "param", "alpha" } });
    run("scetween", { { "mode", "add" }, { "type", "out" } });
    run("scetween", { { "mode", "add" }, { "type", "backlog_up_out" } });
    run("scetween", { { "mode", "add" }, { "type", "sideways" } });
    // Without mode add nothing is added; the later checks still see one entry in the in list.
    run("scetween", { { "type", "in" }, { "param", "alpha" } });
    EXPECT_EQ(state->inTweens.at("").size(), 1u);
    EXPECT_EQ(state->outTweens.at("").size(), 1u);
    EXPECT_EQ(state->backlogTweens.at("backlog_up_out").size(), 1u);
    // init empties only the list named by type; the out list keeps its entry.
    run("scetween", { { "mode", "init" }, { "type", "in" } });
    EXPECT_TRUE(state->inTweens.at("").empty());
    EXPECT_EQ(state->outTweens.at("").size(), 1u);
}

// ---- the frame loop's operations

TEST_F(MessageStateTest, RevealWaitsForTheTweensUnlessSkipping)
{
    run("scetween",
        { { "mode", "add" }, { "type", "in" }, { "param", "alpha" }, { "diff", "-255" }, { "time", "500" } });
    IStageModule& stage = *vm->getModules().stage;
    print("あい");
    // A 500 ms fade-in leaves the reveal running while the engine already waits for a click;
    // completeMessage finishes it at once.
    run("@");
    EXPECT_EQ(vm->getStatus(), CVelmora::ClickWait);
    EXPECT_FALSE(stage.isMessageComplete());
    stage.completeMessage();
    EXPECT_TRUE(stage.isMessageComplete());
    vm->setStatus(CVelmora::Run);
    // While command skipping, the reveal completes immediately, but the click wait remains.
    vm->setCommandSkip(true, true);
    print("う");
    run("@");
    EXPECT_TRUE(stage.isMessageComplete());
    EXPECT_EQ(vm->getStatus(), CVelmora::ClickWait);
}

TEST_F(MessageStateTest, RpClearsWithTheClearingAnimationUnlessSkipping)
{
    run("scetween",
        { { "mode", "add" }, { "type", "out" }, { "param", "alpha" }, { "diff", "-255" },
            { "time", "500" } });
    IStageModule& stage = *vm->getModules().stage;
    print("あい");
    run("rp");
    EXPECT_FALSE(stage.isMessageClearFinished());
    // The cleared text moves into clearing lines to play the out animation: one line here.
    EXPECT_EQ(layer()->getClearingLines().size(), 1u);
    vm->setCommandSkip(true, true);
    print("う");
    run("rp");
    // Both rp calls send their page, the one made while skipping included.
    EXPECT_EQ(pages.size(), 2u); // skipping still writes the backlog
    EXPECT_EQ(layer()->getCharCount(), 0);
}

struct WholePageCase {
    const char* name;
    const char* type; // the description list that should run
    std::function<void(MessageStateTest&)> act;
};

class WholePageTest : public MessageStateTest, public ::testing::WithParamInterface<WholePageCase> { };

// Showing and hiding animate every character of the page, not only the new ones, and
// use their own lists.
TEST_P(WholePageTest, ShowingAndHidingAnimateTheWholePageWithTheirOwnList)
{
    const WholePageCase& c = GetParam();
    IStageModule& stage = *vm->getModules().stage;
    print("あい");
    run("@");
    ASSERT_TRUE(stage.isMessageComplete());
    // Only the other type's list is filled first. The act must then stay complete, which proves it
    // did not use that list.
    for (const char* type : { "show", "hide" })
        if (std::string(type) != c.type)
            run("scetween",
                { { "mode", "add" }, { "type", type }, { "param", "alpha" }, { "diff", "-255" },
                    { "time", "500" } });
    c.act(*this);
    EXPECT_TRUE(stage.isMessageComplete()) << "the other list ran";
    run("scetween",
        { { "mode", "add" }, { "type", c.type }, { "param", "alpha" }, { "diff", "-255" },
            { "time", "500" } });
    c.act(*this);
    EXPECT_FALSE(stage.isMessageComplete());
}

// hideMessageWindow(true) uses the hide list and hideMessageWindow(false) uses the show list, the
// same as sceout and scein.
INSTANTIATE_TEST_SUITE_P(Cases, WholePageTest,
    ::testing::Values(WholePageCase { "Scein", "show", [](MessageStateTest& t) { t.run("scein"); } },
        WholePageCase { "Sceout", "hide", [](MessageStateTest& t) { t.run("sceout"); } },
        WholePageCase { "HideWindow", "hide",
            [](MessageStateTest& t) { t.vm->getModules().stage->hideMessageWindow(true); } },
        WholePageCase { "ShowWindow", "show",
            [](MessageStateTest& t) { t.vm->getModules().stage->hideMessageWindow(false); } }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- var queries

TEST_F(MessageStateTest, GetMessageTagsListsThePageWithItsStartingFonts)
{
    print("a,b");
    // rp starts a new page, so the earlier "a,b" is not among the three tags read back.
    run("rp");
    run("font", { { "size", "30" } });
    print("x,y");
    // With allfont 1, the first entry is the page's full starting font, written out parameter by
    // parameter. The comma inside the printed text comes back escaped as "\,".
    run("var", { { "name", "f.t" }, { "system", "get_message_tags" }, { "id", "" }, { "allfont", "1" } });
    CVelmoraVariables& vars = vm->getVariables();
    EXPECT_EQ(vars.getInt("f.t.size"), 3);
    EXPECT_EQ(vars.getString("f.t.0").rfind("font,left,0,top,0,", 0), 0u);
    EXPECT_EQ(vars.getString("f.t.1"), "font,size,30");
    EXPECT_EQ(vars.getString("f.t.2"), "print,data,x\\,y");
    // For a layer with no page log, no .size variable is created at all.
    run("var", { { "name", "f.none" }, { "system", "get_message_tags" }, { "id", "nowhere" } });
    EXPECT_EQ(vars.find("f.none.size"), nullptr);
}

} // namespace
} // namespace velmora::test
