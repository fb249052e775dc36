// CBackLog without the engine: which pages it keeps, the fonts a page takes along, the
// rebuilt page's fonts and voice links, and the save form read back.
#include "stage/backlog.h"
#include "stage/stage.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

CScriptBlock tag(const std::string& name, CScriptBlock::Params params = {})
{
    // No file: a saved tag keeps its name, line and parameters only.
    return CScriptBlock(name, std::move(params), 1);
}

// A text block keeps its text in the "data" parameter, which is what the tests read back to tell
// pages apart.
CScriptBlock print(const std::string& text)
{
    return tag("print", { { "data", text } });
}

// Only size is set, and it is narrowed to uint8_t, so only sizes from 0 to 255 keep their value;
// the tests use sizes from 5 to 40.
CFontProperty fontOfSize(int size)
{
    CFontProperty font;
    font.size = static_cast<std::uint8_t>(size);
    return font;
}

// Each test gets a stage with no engine, an empty tween map and a backlog whose voice callback
// appends the block to played, so link actions can be checked without sound.
class BacklogTest : public ::testing::Test {
protected:
    CStage stage { nullptr };
    CMessageState::TweenMap tweens;
    std::vector<CScriptBlock> played;
    // Declared after stage and tweens because it is built from them, and members are built in
    // declaration order; the save test shows that reading a save writes tween entries into the map
    // the backlog was given.
    CBackLog backlog { stage, tweens, [this](const CScriptBlock& voice) { played.push_back(voice); } };
    // Page-start stack: sizes 10 (bottom), 20, 30 (top).
    CBackLog::FontStack startFonts { fontOfSize(10), fontOfSize(20), fontOfSize(30) };

    // Stores a page as if it began with startFonts; includeFont false drops the stored fonts, and
    // a non-empty annotation ends up on the page and on each kept block.
    void add(const CBackLog::PageLog& log, bool includeFont = true, const std::string& annotation = "")
    {
        backlog.addPage(startFonts, log, includeFont, annotation, nullptr);
    }
};

TEST_F(BacklogTest, KeepsTheNewestHundredAndOnePagesWithText)
{
    // A page of only font and rt tags holds no text, so it is not stored.
    add({ tag("font", { { "size", "40" } }), tag("rt") });
    EXPECT_EQ(backlog.getPageCount(), 0u);
    for (int i = 0; i < 150; ++i)
        add({ print("page" + std::to_string(i)) });
    // 150 text pages minus the 101 kept means 49 are dropped (page0 to page48), so index 0 is
    // page49 and index 100 is page149.
    ASSERT_EQ(backlog.getPageCount(), 101u);
    EXPECT_EQ(backlog.getPageLog(0)[0].getParam("data"), "page49");
    EXPECT_EQ(backlog.getPageLog(100)[0].getParam("data"), "page149");
}

struct FontCase {
    const char* name;
    CBackLog::PageLog log;
    // The stack the page stores, after its own tags have run.
    std::vector<int> sizes; // the stored stack, bottom first
};

// The stored stack is the top of startFonts plus one entry below it for each /font that closes a
// font opened before the page: one unmatched close gives {20, 30}, and closes beyond the three
// entries still give all three. A font with stack=0 replaces the top instead of opening a font, so
// its /font reaches into the earlier stack. The page log itself is kept whole in every case.
TEST_F(BacklogTest, APageTakesTheFontsItCloses)
{
    const FontCase cases[] = {
        { "no font tags", { print("a") }, { 30 } },
        { "opened and closed on the page", { tag("font"), print("a"), tag("/font") }, { 30 } },
        { "closes one from before", { print("a"), tag("/font") }, { 20, 30 } },
        { "closes two from before", { print("a"), tag("/font"), tag("/font") }, { 10, 20, 30 } },
        { "more than the stack holds", { print("a"), tag("/font"), tag("/font"), tag("/font") },
            { 10, 20, 30 } },
        { "a replaced top is not an opened font",
            { tag("font", { { "stack", "0" } }), print("a"), tag("/font") }, { 20, 30 } },
    };
    for (const FontCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so each case's page lands at index 0.
        backlog.clearPages();
        add(c.log);
        std::vector<int> sizes;
        for (const CFontProperty& font : backlog.getPageFontStack(0))
            sizes.push_back(font.size);
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(backlog.getPageLog(0).size(), c.log.size());
    }
}

TEST_F(BacklogTest, WithoutFontsAndWithAnAnnotation)
{
    // With includeFont false, the fontinit, font and /font tags are dropped, leaving the two print
    // blocks, and the stored stack is empty.
    add({ tag("fontinit"), tag("font", { { "size", "40" } }), print("a"), tag("/font"), print("b") }, false,
        "note");
    ASSERT_EQ(backlog.getPageCount(), 1u);
    EXPECT_TRUE(backlog.getPageFontStack(0).empty());
    const CBackLog::PageLog& log = backlog.getPageLog(0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].getParam("annotation"), "note");
    EXPECT_EQ(log[1].getParam("annotation"), "note");
    EXPECT_EQ(backlog.getPage(0).annotation, "note");
}

struct RebuildCase {
    const char* name;
    CBackLog::PageLog log;
    // Size of the layer's font after the page has been rebuilt.
    int finalSize;
};

// Each rebuild starts from a one-entry stack of size 30. A font tag pushes 40 and /font pops it. A
// font marked exclude_backlog is not applied, and its /font leaves 30 in place. A voice's font
// ends at /voice, but a /voice with no open voice keeps a font tag's 40.
TEST_F(BacklogTest, RebuildingFollowsTheFontTags)
{
    const RebuildCase cases[] = {
        { "font stays open", { tag("font", { { "size", "40" } }), print("a") }, 40 },
        { "font closed", { tag("font", { { "size", "40" } }), print("a"), tag("/font") }, 30 },
        { "excluded from the backlog",
            { tag("font", { { "size", "40" }, { "exclude_backlog", "1" } }), print("a") }, 30 },
        { "excluded, then closed",
            { tag("font", { { "size", "40" }, { "exclude_backlog", "1" } }), tag("/font") }, 30 },
        { "the bottom is never popped", { tag("/font"), tag("/font") }, 30 },
        { "voice font ends with the voice", { tag("voice", { { "size", "12" } }), print("a"), tag("/voice") },
            30 },
        { "an end without its voice keeps the font", { tag("font", { { "size", "40" } }), tag("/voice") },
            40 },
    };
    for (const RebuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh layer for each case, so no font carries over between cases.
        CLinkableTextLayer layer(nullptr, nullptr);
        backlog.renderPage({ fontOfSize(30) }, c.log, false, layer);
        EXPECT_EQ(layer.getFont().size, c.finalSize);
    }
}

TEST_F(BacklogTest, AVoiceBecomesALinkThatPlaysIt)
{
    CLinkableTextLayer layer(nullptr, nullptr);
    const CScriptBlock voice = tag("voice", { { "id", "v" }, { "file", "voice1.ogg" } });
    // No /voice: the link must still end with the page.
    backlog.renderPage({ fontOfSize(30) }, { print("x"), voice, print("a") }, true, layer);
    EXPECT_FALSE(layer.isLinkOpen());
    ASSERT_EQ(layer.getLinks().size(), 1u);
    // Running the link's action hands the voice block itself to the backlog's callback.
    layer.getLinks()[0]->action(layer);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], voice);
    // The scroll view starts every page at its own top.
    EXPECT_EQ(layer.getFont().top, 0.0f);
}

TEST_F(BacklogTest, PageViewTurnsWithinTheStoredPages)
{
    // Returning true means no view was opened: a null layer gets true, and so does a layer when no
    // pages are stored.
    EXPECT_TRUE(backlog.openPageView(nullptr));
    auto layer = std::make_shared<CLinkableTextLayer>(nullptr, nullptr);
    EXPECT_TRUE(backlog.openPageView(layer)); // nothing stored yet
    for (int i = 0; i < 3; ++i)
        add({ print("p" + std::to_string(i)) });
    ASSERT_FALSE(backlog.openPageView(layer));
    // Three pages are stored, and the view opens on the newest one, index 2.
    EXPECT_EQ(backlog.getDisplayedMin(), 2);
    EXPECT_FALSE(backlog.turnPage(true, false));
    EXPECT_FALSE(backlog.turnPage(true, false));
    EXPECT_FALSE(backlog.turnPage(true, false)); // the oldest stays
    // Turning back stops at index 0 instead of closing the view.
    EXPECT_EQ(backlog.getDisplayedMin(), 0);
    EXPECT_FALSE(backlog.turnPage(false, true));
    EXPECT_EQ(backlog.getDisplayedMin(), 1);
    EXPECT_FALSE(backlog.turnPage(false, false));
    EXPECT_FALSE(backlog.turnPage(false, true));
    EXPECT_TRUE(backlog.turnPage(false, true)); // past the newest: closed
    backlog.closeView();
    EXPECT_FALSE(backlog.isPageViewOpen());
    // Once the view is closed, the displayed index reads -1 and turnPage returns true.
    EXPECT_EQ(backlog.getDisplayedMin(), -1);
    EXPECT_TRUE(backlog.turnPage(false, false));
}

// What the save data registers for text-tween descriptions (a shared description each way);
// enough of it to read back.
class TweenInfoExtension : public ISerializerExtension {
public:
    using Held = std::shared_ptr<CTextLayer::CTweenInfo>;
    // Writes only a non-null shared_ptr to a CTweenInfo and returns false for anything else. Field
    // 10 carries 1, and the four fields go under ids 5, 3, 2 and 1, which deserialize must read
    // back under the same ids.
    bool serialize(CSerializer& serializer, const std::any& value) override
    {
        auto info = std::any_cast<Held>(&value);
        if (!info || !*info)
            return false;
        serializer.serialize(10, int32_t(1));
        serializer.serialize(5, (*info)->kind);
        serializer.serialize(3, (*info)->diff);
        serializer.serialize(2, (*info)->time);
        serializer.serialize(1, (*info)->outgoing);
        return true;
    }
    // Declines a value that already holds some other type; an empty value or a Held value is
    // replaced by a new description read from the same four ids.
    bool deserialize(CSerializer& serializer, std::any& value) override
    {
        if (value.has_value() && !std::any_cast<Held>(&value))
            return false;
        auto info = std::make_shared<CTextLayer::CTweenInfo>();
        serializer.deserialize(5, info->kind);
        serializer.deserialize(3, info->diff);
        serializer.deserialize(2, info->time);
        serializer.deserialize(1, info->outgoing);
        value = std::move(info);
        return true;
    }
};

TEST_F(BacklogTest, SavedAndReadBackWhole)
{
    // Without this extension, the tween descriptions in the map could not be written or read.
    registerExtension(std::make_shared<TweenInfoExtension>());
    add({ tag("font", { { "size", "40" } }), print("first"), tag("/font"), tag("/font") }, true, "a");
    add({ tag("voice", { { "file", "v.ogg" } }), print("second"), tag("/voice") });
    CTextLayer::CTweenInfo info;
    info.kind = CTextLayer::CTweenInfo::KIND_ALPHA;
    info.diff = -1.0f;
    info.time = 300;
    info.outgoing = true;
    tweens["backlog_up_out"] = { info, info };
    tweens["backlog_down_in"] = { info };

    CSerializer writer;
    writer.serialize(31, backlog);
    CMemoryPtr memory = writer.finish();

    CStage otherStage { nullptr };
    CMessageState::TweenMap otherTweens { { "backlog_down_out", { info } } };
    CBackLog restored(otherStage, otherTweens, nullptr);
    // The stale page and the backlog_down_out entry let the checks below show that reading
    // replaces state rather than adding to it.
    restored.addPage({ fontOfSize(5) }, { print("stale") }, true, "", nullptr);
    CSerializer reader;
    // Success of beginRead is signalled by false here.
    ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, memory));
    reader.deserialize(31, restored);
    EXPECT_FALSE(reader.isDamaged());

    ASSERT_EQ(restored.getPageCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(restored.getPageLog(i), backlog.getPageLog(i));
        EXPECT_EQ(restored.getPageFontStack(i), backlog.getPageFontStack(i));
        EXPECT_EQ(restored.getPage(i).annotation, backlog.getPage(i).annotation);
    }
    // The saved tween entries appear in the map the restored backlog was built with, and the entry
    // that was there before is gone.
    EXPECT_EQ(otherTweens["backlog_up_out"], tweens["backlog_up_out"]);
    EXPECT_EQ(otherTweens["backlog_down_in"], tweens["backlog_down_in"]);
    EXPECT_EQ(otherTweens.count("backlog_down_out"), 0u); // a new backlog has none
}

// Field 7 round-trips the four bounds, including the fractional 300.5, and the annotation; offset
// is set to 99 but reads back as 0.
TEST(BacklogPage, BoundsAndAnnotationReadBack)
{
    CBackLog::CPage page;
    page.left = 20.0f;
    page.top = 300.5f;
    page.right = 619.0f;
    page.bottom = 363.0f;
    page.annotation = "chapter 1";
    page.offset = 99.0f;
    CSerializer writer;
    writer.serialize(7, page);
    CSerializer reader;
    ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish()));
    CBackLog::CPage back;
    reader.deserialize(7, back);
    EXPECT_EQ(back.left, 20.0f);
    EXPECT_EQ(back.top, 300.5f);
    EXPECT_EQ(back.right, 619.0f);
    EXPECT_EQ(back.bottom, 363.0f);
    EXPECT_EQ(back.annotation, "chapter 1");
    EXPECT_EQ(back.offset, 0.0f); // the scroll position is not saved
}

} // namespace
} // namespace velmora
