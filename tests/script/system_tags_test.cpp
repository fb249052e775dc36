// System and control tags on the interpreter: right-click mode, hide, the auto-mode
// indicator, exec, the window tags, reset and the window buttons.
#include "script/interpreter_fixture.h"

#include <utility>

namespace velmora::test {
namespace {

// Key codes passed to tapKey; kKeyRightButton is the code the interpreter takes as the right-click
// that opens and leaves the menu.
constexpr int kKeyEnter = 13;
constexpr int kKeySpace = 32;
constexpr int kKeyRightButton = 2;

// Records what the interpreter asks of the stage's fades and message window.
class FadeStage : public FakeStage {
public:
    // Each fade is recorded as layer id and direction, true for in, in call order.
    void fadeLayer(const std::string& id, bool in) override { fades.emplace_back(id, in); }
    void hideMessageWindow(bool hide) override { windowHidden.push_back(hide); }
    // Empty unless a test sets it; an indicator set while this was empty stops fading once it
    // returns another name.
    std::string currentMessageLayer() override { return messageLayer; }
    bool isTransitionRunning() override { return transition; }
    // Ending a transition clears the flag, which lets the window-button test see that a press
    // finished it.
    void finishTransition() override { transition = false; }

    std::vector<std::pair<std::string, bool>> fades;
    std::vector<bool> windowHidden;
    std::string messageLayer;
    bool transition = false;
};

// Records captions and URLs and counts full-screen and minimize toggles; openUrl reports false
// after recording.
class RecordingWindow : public IWindowModule {
public:
    void setCaption(const std::string& utf8) override { captions.push_back(utf8); }
    bool openUrl(const std::string& url) override
    {
        urls.push_back(url);
        return false;
    }
    void toggleFullScreen() override { ++fullScreenToggles; }
    void toggleMinimized() override { ++minimizeToggles; }

    std::vector<std::string> captions;
    std::vector<std::string> urls;
    int fullScreenToggles = 0;
    int minimizeToggles = 0;
};

// Records each snapshot's name and whether it was a final write, in order.
class RecordingSave : public CNullSaveData {
public:
    void snapshot(const std::string& name, bool finalWrite) override
    {
        snapshots.emplace_back(name, finalWrite);
    }
    std::vector<std::pair<std::string, bool>> snapshots;
};

// Counts link openings and records each server request's port and root; startServer returns false
// after recording.
class RecordingDebug : public CNullDebug {
public:
    void openLink() override { ++links; }
    bool startServer(uint16_t port, const std::string& root) override
    {
        servers.emplace_back(port, root);
        return false;
    }
    int links = 0;
    std::vector<std::pair<uint16_t, std::string>> servers;
};

// Keeps the arguments of the last request joined by "|"; bad.dat gets an error text back and any
// other file the empty string.
class FailingHttp : public CNullHttp {
public:
    std::string synchronizeSaveFile(const std::string& file, const std::string& server,
        const std::string& appname, const std::string& id, const std::string& pass) override
    {
        asked = file + "|" + server + "|" + appname + "|" + id + "|" + pass;
        return file == "bad.dat" ? "the server refused" : "";
    }
    std::string asked;
};

// Counts message boxes, ignoring their texts.
class CountingDialog : public CNullDialog {
public:
    void messageBox(const std::string&, const std::string&) override { ++boxes; }
    int boxes = 0;
};

class SystemTagsTest : public InterpreterTest {
protected:
    // Boots main.iet with the recording stage, window and save module in place.
    bool start()
    {
        if (boot())
            return true;
        auto fadeStage = std::make_unique<FadeStage>();
        fades = fadeStage.get();
        vm->getModules().stage = std::move(fadeStage);
        // The fixture's own fake stage was just replaced in the modules, so its pointer is cleared
        // and tests use fades instead.
        stage = nullptr;
        auto recordingWindow = std::make_unique<RecordingWindow>();
        window = recordingWindow.get();
        vm->getModules().window = std::move(recordingWindow);
        auto recordingSave = std::make_unique<RecordingSave>();
        save = recordingSave.get();
        vm->getModules().saveData = std::move(recordingSave);
        return false;
    }

    // Counts matching lines, not matches: a line holding the fragment twice counts once.
    int logCount(const std::string& fragment) const
    {
        int count = 0;
        for (const auto& line : logLines)
            count += line.find(fragment) != std::string::npos;
        return count;
    }

    FadeStage* fades = nullptr;
    RecordingWindow* window = nullptr;
    RecordingSave* save = nullptr;
};

TEST_F(SystemTagsTest, RclickSetsTheEnabledFlagAndKeepsTheFileUnlessGiven)
{
    struct Case {
        const char* script;
        bool enabled;
        const char* file;
    };
    // Right-click starts disabled with rclick.iet as the menu; allow=0 disables it, and a later
    // [rclick] without file keeps the file set earlier.
    const Case cases[] = {
        { "[stop]", false, "rclick.iet" },
        { "[rclick][stop]", true, "rclick.iet" },
        { "[rclick allow=0 file=menu.iet][stop]", false, "menu.iet" },
        { "[rclick file=menu.iet][rclick allow=0][stop]", false, "menu.iet" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        files["main.iet"] = c.script;
        ASSERT_FALSE(start());
        runFrames(2);
        EXPECT_EQ(vm->isRightClickEnabled(), c.enabled);
        EXPECT_EQ(vm->getRightClickFile(), c.file);
    }
}

TEST_F(SystemTagsTest, TheRightButtonOpensTheMenuAndLeavingUnwindsItsCallsToLeave)
{
    // [stop] halts the story before never; the menu stops inside its own call to *sub.
    files["main.iet"] = "[rclick][rec v=story][stop][rec v=never]";
    files["rclick.iet"] = "[rec v=menu]\n[call label=sub]\n[rec v=aftercall]\n[stop]\n"
                          "*sub\n[rec v=sub]\n[stop]\n"
                          "*leave\n[rec v=leave]\n[return]\n";
    ASSERT_FALSE(start());
    runFrames(2);
    // The first right-click opens the menu, which runs up to the stop inside *sub during the same
    // tap.
    tapKey(kKeyRightButton);
    EXPECT_TRUE(vm->isRightClickMode());
    EXPECT_EQ(recorded, (std::vector<std::string> { "story", "menu", "sub" }));
    // The call inside the menu sits on the stack above the menu's own call.
    EXPECT_EQ(vm->getCallStack().size(), 2u);
    // The second right-click runs *leave, drops both calls and puts the caret back in the story
    // file in its Stop state; aftercall never runs.
    tapKey(kKeyRightButton);
    EXPECT_FALSE(vm->isRightClickMode());
    EXPECT_EQ(recorded, (std::vector<std::string> { "story", "menu", "sub", "leave" }));
    EXPECT_TRUE(vm->getCallStack().empty());
    EXPECT_EQ(vm->getCaret().file, "main.iet");
    EXPECT_EQ(vm->getStatus(), CVelmora::Stop);
    // Leaving the menu takes the snapshot the menu's changes belong to.
    ASSERT_FALSE(save->snapshots.empty());
    EXPECT_EQ(save->snapshots.back(), std::make_pair(std::string(), false));
}

TEST_F(SystemTagsTest, ExecRclickOpensTheMenuInTheNextFrameAndLeavesItFromInside)
{
    // Not enabled: the request opens it all the same.
    files["main.iet"] = "[exec command=rclick][rec v=story][stop]";
    files["rclick.iet"] = "[rec v=menu]\n[exec command=rclick]\n[stop]\n*leave\n[rec v=leave]\n[return]\n";
    ASSERT_FALSE(start());
    // The request only takes effect in the next frame; meanwhile the story sits in Wait with
    // nothing recorded.
    runFrames(1);
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(vm->getStatus(), CVelmora::Wait);
    runFrames(1);
    EXPECT_EQ(recorded, (std::vector<std::string> { "menu" }));
    // The menu's own exec rclick leaves it one frame later, running *leave.
    runFrames(1);
    EXPECT_EQ(recorded, (std::vector<std::string> { "menu", "leave" }));
    EXPECT_FALSE(vm->isRightClickMode());
    runFrames(5);
    // Back in the story's own wait, which then ends; the menu does not come back.
    EXPECT_EQ(recorded, (std::vector<std::string> { "menu", "leave", "story" }));
}

TEST_F(SystemTagsTest, AMenuWithoutLeaveLogsOnceAndDoesNotSpin)
{
    files["main.iet"] = "[rclick][stop]";
    // The menu has no *leave label.
    files["rclick.iet"] = "[rec v=menu][stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    tapKey(kKeyRightButton);
    ASSERT_TRUE(vm->isRightClickMode());
    // Leaving without *leave logs one line naming it; ten more frames show it is not retried each
    // frame and nothing more runs.
    tapKey(kKeyRightButton);
    runFrames(10);
    EXPECT_EQ(logCount("*leave"), 1);
    EXPECT_EQ(recorded, (std::vector<std::string> { "menu" }));
    EXPECT_EQ(vm->getStatus(), CVelmora::Stop);
}

TEST_F(SystemTagsTest, HideFadesItsLayersWithTheMessageWindowAndBack)
{
    // window takes a comma list, and the named layers are faded in the listed order.
    files["main.iet"] = "[hide window=frame,name][stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    // Space hides: each listed layer fades out and the message window is hidden once; Enter then
    // shows them, fading in the same order.
    tapKey(kKeySpace);
    EXPECT_EQ(vm->getStatus(), CVelmora::Hide);
    using Fade = std::pair<std::string, bool>;
    EXPECT_EQ(fades->fades, (std::vector<Fade> { { "frame", false }, { "name", false } }));
    EXPECT_EQ(fades->windowHidden, (std::vector<bool> { true }));
    tapKey(kKeyEnter);
    EXPECT_EQ(vm->getStatus(), CVelmora::Stop);
    EXPECT_EQ(fades->fades,
        (std::vector<Fade> { { "frame", false }, { "name", false }, { "frame", true }, { "name", true } }));
    EXPECT_EQ(fades->windowHidden, (std::vector<bool> { true, false }));
}

TEST_F(SystemTagsTest, HideNeedsAllowWhileExecHideWorksWithout)
{
    // With allow=0 the space key no longer hides.
    files["main.iet"] = "[hide allow=0][stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    tapKey(kKeySpace);
    EXPECT_EQ(vm->getStatus(), CVelmora::Stop);

    // exec hide works mid-script with no [hide] tag: the script halts before b until a key ends
    // hiding.
    files["main.iet"] = "[rec v=a][exec command=hide][rec v=b][stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    EXPECT_EQ(vm->getStatus(), CVelmora::Hide);
    EXPECT_EQ(recorded, (std::vector<std::string> { "a" }));
    tapKey(kKeyEnter);
    EXPECT_EQ(recorded, (std::vector<std::string> { "a", "b" }));
}

TEST_F(SystemTagsTest, AutoModeIndicatorFadesForItsMessageLayerOnly)
{
    using Fade = std::pair<std::string, bool>;
    files["main.iet"] = "[automode layer=icon][stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    // With no message layer set, the indicator fades in and out with auto mode.
    vm->setAutoMode(true, false);
    vm->setAutoMode(false, false);
    EXPECT_EQ(fades->fades, (std::vector<Fade> { { "icon", true }, { "icon", false } }));

    // Another message layer has no indicator; leaving out layer removes one.
    fades->fades.clear();
    // With another current message layer, the indicator has no effect.
    fades->messageLayer = "other";
    vm->setAutoMode(true, false);
    vm->setAutoMode(false, false);
    EXPECT_TRUE(fades->fades.empty());

    // [automode] without layer removes the indicator set just before, so no fade happens.
    files["main.iet"] = "[automode layer=icon][automode][stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    vm->setAutoMode(true, false);
    EXPECT_TRUE(fades->fades.empty());
}

TEST_F(SystemTagsTest, SkipAndAlreadyreadSettings)
{
    struct Case {
        const char* script;
        bool skipAllowed;
        bool skipUnread;
        bool readRecording;
    };
    // Defaults: skip allowed, unread skipping off, read marking on. Later tags override earlier
    // ones, and alreadyread without mode turns marking back on.
    const Case cases[] = {
        { "[stop]", true, false, true },
        { "[skip unread=1][stop]", true, true, true },
        { "[skip allow=0][stop]", false, false, true },
        { "[skip unread=1][skip unread=0][stop]", true, false, true },
        { "[alreadyread mode=0][stop]", true, false, false },
        { "[alreadyread mode=0][alreadyread][stop]", true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        files["main.iet"] = c.script;
        ASSERT_FALSE(start());
        runFrames(2);
        EXPECT_EQ(vm->isSkipAllowed(), c.skipAllowed);
        EXPECT_EQ(vm->isSkipUnread(), c.skipUnread);
        EXPECT_EQ(vm->isReadRecording(), c.readRecording);
    }
}

TEST_F(SystemTagsTest, ExecModesAndWindowCommands)
{
    // Unread text would end command skip at once.
    files["main.iet"]
        = "[skip unread=1][exec command=automode][rec v=$s.status.automode]"
          "[exec command=automode mode=0][rec v=$s.status.automode]"
          "[exec command=skip][rec v=$s.status.commandskip]"
          "[exec command=skip][rec v=$s.status.commandskip]"
          "[exec command=skip mode=1][exec command=skip mode=1][rec v=$s.status.commandskip]"
          "[exec command=skip mode=0]"
          "[exec command=fullscreen][exec command=minimize][exec command=minimize][exec command=nothing]"
          "[rec v=done][stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    // The unknown command nothing neither stops the script nor reaches the window; fullscreen is
    // toggled once and minimize on each of its two calls.
    EXPECT_EQ(recorded, (std::vector<std::string> { "1", "0", "1", "0", "1", "done" }));
    EXPECT_EQ(window->fullScreenToggles, 1);
    EXPECT_EQ(window->minimizeToggles, 2);
}

TEST_F(SystemTagsTest, CaptionAndOpenbrowserReachTheWindowOnlyWithSafeAddresses)
{
    // Only http, https and mailto addresses reach the window, the scheme matched regardless of
    // case; the file, dash-prefixed, javascript, bare-host and empty ones are each logged once,
    // five in all.
    files["main.iet"]
        = "[caption data=\"Chapter 2\"]"
          "[openbrowser url=\"https://example.org/a?b=c\"][openbrowser url=\"HTTP://example.org/\"]"
          "[openbrowser url=\"mailto:someone@example.org\"]"
          "[openbrowser url=\"file:///etc/passwd\"][openbrowser url=\"-newwindow\"]"
          "[openbrowser url=\"javascript:x\"][openbrowser url=\"example.org\"][openbrowser url=\"\"]"
          "[stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    EXPECT_EQ(window->captions, (std::vector<std::string> { "Chapter 2" }));
    EXPECT_EQ(window->urls,
        (std::vector<std::string> {
            "https://example.org/a?b=c", "HTTP://example.org/", "mailto:someone@example.org" }));
    EXPECT_EQ(logCount("only http, https and mailto"), 5);
}

TEST_F(SystemTagsTest, ResetSavesRestartsAndKeepsOnlyGlobalAndSystemVariables)
{
    files["main.iet"] = "[rec v=boot][stop]";
    // other.iet sets a variable of each kind and turns hide on, skip off and an indicator on
    // before [reset].
    files["other.iet"] = "[var name=g.kept data=1][var name=s.keptsys data=2][var name=f.dropped data=3]"
                         "[hide][skip allow=0][automode layer=icon][reset]";
    ASSERT_FALSE(start());
    runFrames(2);
    // jumpTo also returns false on success; the status is set to Run because main.iet has stopped.
    ASSERT_FALSE(vm->jumpTo("", "other.iet"));
    vm->setStatus(CVelmora::Run);
    // Cleared so that the first snapshot seen is the one reset takes.
    save->snapshots.clear();
    runFrames(2);
    // Reset restarts main.iet, so boot is recorded a second time.
    EXPECT_EQ(recorded, (std::vector<std::string> { "boot", "boot" }));
    ASSERT_FALSE(save->snapshots.empty());
    // Reset's first snapshot is a final write with an empty name.
    EXPECT_EQ(save->snapshots.front(), std::make_pair(std::string(), true));
    CVelmoraVariables& variables = vm->getVariables();
    EXPECT_EQ(variables.getString("g.kept"), "1");
    EXPECT_EQ(variables.getString("s.keptsys"), "2");
    // f. variables are dropped and read back as the empty string, while g. and s. ones are kept.
    EXPECT_EQ(variables.getString("f.dropped"), "");
    // Hide, skip and indicator settings go back to their defaults.
    EXPECT_FALSE(vm->isHideEnabled());
    EXPECT_TRUE(vm->isSkipAllowed());
    EXPECT_TRUE(vm->autoModeIndicators().empty());
    EXPECT_EQ(vm->getCaret().file, "main.iet");
}

TEST_F(SystemTagsTest, DebugprintAndDebugLevels)
{
    files["main.iet"]
        = "[debugprint level=1 data=shown]\n[debug level=0]\n[debugprint level=1 data=hidden][stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    EXPECT_TRUE(logged("main.iet(1): shown"));
    EXPECT_FALSE(logged("hidden"));
    EXPECT_EQ(vm->getDebugLevel(), 0);
}

TEST_F(SystemTagsTest, WindowButtonsFollowTheStatusAndTheAvoidMode)
{
    files["main.iet"] = "[stop]\n*pressed\n[rec v=$s.status.windowbutton][stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    // No window-button block: the window does what it does by default.
    EXPECT_FALSE(vm->onWindowButton(0));

    CScriptBlock block("seton", { { "label", "pressed" } }, 0);
    // With the block set, a press stores the button number in s.status.windowbutton, and by the
    // next frame the block has jumped to *pressed.
    vm->systemEvent(CVelmora::EVENT_WINDOW_BUTTON) = block;
    EXPECT_TRUE(vm->onWindowButton(2));
    runFrames(1);
    EXPECT_EQ(recorded, (std::vector<std::string> { "2" }));

    // A press while hidden brings the message window back first.
    vm->setHideEnabled(true);
    tapKey(kKeySpace);
    ASSERT_EQ(vm->getStatus(), CVelmora::Hide);
    EXPECT_TRUE(vm->onWindowButton(0));
    EXPECT_EQ(fades->windowHidden, (std::vector<bool> { true, false }));
    runFrames(1);
    EXPECT_EQ(recorded, (std::vector<std::string> { "2", "0" }));

    // A running transition is finished.
    fades->transition = true;
    EXPECT_TRUE(vm->onWindowButton(1));
    EXPECT_FALSE(fades->transition);

    // While avoid is on, the avoid mode decides.
    struct Case {
        int mode;
        bool handled;
        bool avoidAfter;
    };
    // Mode 0 takes the press and keeps the cover, mode 1 leaves the press to the window and keeps
    // the cover, mode 2 takes it and ends the cover.
    for (const Case& c : { Case { 0, true, true }, Case { 1, false, true }, Case { 2, true, false } }) {
        SCOPED_TRACE(c.mode);
        // A cover file is set first, since avoid needs one to turn on.
        vm->setAvoidFile("cover.png");
        vm->setAvoidWindowButtonMode(c.mode);
        vm->setAvoid(true);
        EXPECT_EQ(vm->onWindowButton(0), c.handled);
        EXPECT_EQ(vm->isAvoid(), c.avoidAfter);
        vm->setAvoid(false);
    }
}

TEST_F(SystemTagsTest, AvoidNeedsACoverFileAndHoldsTheScript)
{
    // The same codes as 122 and 123, bound to roles 15 and 16 below.
    constexpr int kKeyF11 = 0x7A;
    constexpr int kKeyF12 = 0x7B;
    const std::string keys = "[keyconfig role=15 keys=122][keyconfig role=16 keys=123]";
    files["main.iet"] = keys + "[avoid file=cover.png][stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    // Role 15's key turns the cover on and sets s.status.avoid to 1; role 16's key turns it off.
    tapKey(kKeyF11);
    EXPECT_TRUE(vm->isAvoid());
    EXPECT_EQ(vm->getVariables().getString("s.status.avoid"), "1");
    tapKey(kKeyF12);
    EXPECT_FALSE(vm->isAvoid());

    // A later [avoid] without file clears the cover, so the key no longer turns it on.
    files["main.iet"] = keys + "[avoid file=cover.png][avoid][stop]";
    ASSERT_FALSE(start());
    runFrames(2);
    tapKey(kKeyF11);
    EXPECT_FALSE(vm->isAvoid());
}

TEST_F(SystemTagsTest, DebugOpensTheLinkAndServesOnlyOnUserPorts)
{
    files["main.iet"]
        = "[debug mode=2 level=2][debug server=80][debug server=1024 server_root=docs][debug server=49151]"
          "[debug server=49152][debug server=66560][stop]";
    ASSERT_FALSE(start());
    auto recording = std::make_unique<RecordingDebug>();
    RecordingDebug* debug = recording.get();
    vm->getModules().debug = std::move(recording);
    runFrames(2);
    EXPECT_EQ(vm->getDebugMode(), 2);
    EXPECT_EQ(vm->getDebugLevel(), 2);
    // The debug tags open the link at least once.
    EXPECT_GE(debug->links, 1);
    // 66560 is 1024 once cut to sixteen bits.
    using Server = std::pair<uint16_t, std::string>;
    EXPECT_EQ(debug->servers, (std::vector<Server> { { 1024, "docs" }, { 49151, "" }, { 1024, "" } }));
}

TEST_F(SystemTagsTest, UnisonLogsAndStoresTheErrorText)
{
    files["main.iet"] = "[unison server=s appname=a id=i pass=p file=good.dat][rec v=$s.result]"
                        "[unison server=s appname=a id=i pass=p file=bad.dat][rec v=$s.result][stop]";
    ASSERT_FALSE(start());
    auto failing = std::make_unique<FailingHttp>();
    FailingHttp* http = failing.get();
    vm->getModules().http = std::move(failing);
    runFrames(2);
    // asked holds only the last request, so bad.dat's arguments are seen, in file, server,
    // appname, id, pass order.
    EXPECT_EQ(http->asked, "bad.dat|s|a|i|p");
    // Success leaves s.result alone (unset, it reads as 0).
    EXPECT_EQ(recorded, (std::vector<std::string> { "0", "the server refused" }));
    // The error text is logged once, right after the block's text.
    EXPECT_EQ(logCount("] the server refused"), 1);
}

TEST_F(SystemTagsTest, DebugreloadShowsItsBoxUnlessTold)
{
    // Without dialog the box is shown, dialog=0 suppresses it and dialog=1 shows it, so two boxes;
    // the script carries on after each reload.
    files["main.iet"] = "[debugreload][debugreload dialog=0][debugreload dialog=1][rec v=on][stop]";
    ASSERT_FALSE(start());
    auto counting = std::make_unique<CountingDialog>();
    CountingDialog* dialog = counting.get();
    vm->getModules().dialog = std::move(counting);
    runFrames(2);
    EXPECT_EQ(dialog->boxes, 2);
    EXPECT_EQ(recorded, (std::vector<std::string> { "on" }));
}

} // namespace
} // namespace velmora::test
