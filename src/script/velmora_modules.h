// The modules the interpreter drives each frame, as small interfaces; the do-nothing
// implementations are in script/null_modules.h. The game session hands in the real ones.
#pragma once

#include "script/script_block.h"
#include "script/var_library.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CVelmoraVariables;

// The pointer as the frame's input sampled it; the interpreter hands it to the stage each
// frame, so hit tests never read input state of their own.
struct StagePointer {
    float x = -1.0f; // stage pixels; -1 when the pointer is unknown
    float y = -1.0f;
    bool decided = false; // "decide" of the left button
    bool down = false; // left button held
    bool downEdge = false; // left button went down this frame
};

// Stage, message display, click-wait glyph, transitions, backlog and layer sets.
class IStageModule {
public:
    virtual ~IStageModule() = default;
    virtual void advanceTweens(uint32_t now) = 0;
    virtual bool isTransitionRunning() = 0;
    // Finishes the running transition at once; its end processing restores the status.
    virtual void finishTransition() = 0;
    virtual void process(const StagePointer& pointer) = 0;
    virtual bool isMessageComplete() = 0;
    virtual void completeMessage() = 0;
    virtual bool isMessageClearFinished() = 0;
    virtual void startTextTweens(bool skipping) = 0;
    virtual void showClickGlyph() = 0;
    virtual void removeClickGlyph() = 0;
    virtual void pauseAnimations() = 0;
    virtual void resumeAnimations() = 0;
    // Hide: fade the hide set and the message layers out (true) or back in (false).
    virtual void hideMessageWindow(bool hide) = 0;
    // Backlog: true when it opened on that layer.
    virtual bool openBacklog(const std::string& layer) = 0;
    // Pages the open backlog; true when it closed itself.
    virtual bool updateBacklog(bool previous, bool next) = 0;
    virtual void closeBacklog() = 0;
    virtual bool isVideoLayerPlaying(const std::string& layer) = 0;
    virtual void setAutoModeIndicator(bool visible) = 0;
    virtual void setAvoidCover(const std::string& file, bool on) = 0;
    // initialize: a fresh root layer, tweens of named holders stopped, stages reselected.
    virtual void resetLayers() = 0;
    // Fades the script layer `id` in (shown, alpha from 0 to its target) or out (alpha to 0)
    // over a second: the hide and backlog sets and the auto-mode indicators.
    virtual void fadeLayer(const std::string& id, bool in)
    {
        (void)id;
        (void)in;
    }
    // The name of the message layer text goes to now.
    virtual std::string currentMessageLayer() { return {}; }
};

// Music and sound-effect managers.
class ISoundModule {
public:
    virtual ~ISoundModule() = default;
    virtual void update() = 0;
    virtual void applyVolumes(CVelmoraVariables& variables) = 0;
    // True when name is a sound-effect channel; id receives its channel id.
    virtual bool findChannel(const std::string& name, int32_t& id) = 0;
    virtual bool isChannelPlaying(int32_t id) = 0;
    // Start time of the channel's current sound; 0 when stopped.
    virtual uint32_t channelStartTime(int32_t id) = 0;
    virtual void setMute(bool mute) = 0;
    virtual void recreate() = 0;
};

// The full-window movie player (status Video).
class IVideoModule {
public:
    virtual ~IVideoModule() = default;
    virtual bool isPlaying() = 0;
    // 0 no skipping, 1 skipped by the advance role or skipping, 2 by the right-click role.
    virtual int skipMode() = 0;
    virtual void stop() = 0;
};

// Script HTTP requests (status Http).
class IHttpModule {
public:
    virtual ~IHttpModule() = default;
    virtual bool isFinished() = 0;
    virtual void cancel() = 0;
    // The `unison` exchange of one save file with a server: the error text in the game's
    // encoding, "" on success.
    virtual std::string synchronizeSaveFile(const std::string& file, const std::string& server,
        const std::string& appname, const std::string& id, const std::string& pass)
    {
        (void)file;
        (void)server;
        (void)appname;
        (void)id;
        (void)pass;
        return "HTTP is not available";
    }
};

// Modal dialogs, IME and text fields (status Dialog); receives committed text.
class IDialogModule {
public:
    virtual ~IDialogModule() = default;
    virtual void commitText(const std::string& utf8) = 0;
    virtual void messageBox(const std::string& title, const std::string& text) = 0;
    // Every frame, in every status (the Dialog status samples no input of its own).
    virtual void update(uint32_t now) { (void)now; }
    // The open dialog goes without an answer (the window's close button).
    virtual void closeDialog() { }
    // initialize: text fields and in-game input end with the game they belonged to.
    virtual void reset() { }
};

// Lua hooks. Each call answers true on a Lua error, with the message in error.
class ILuaModule {
public:
    virtual ~ILuaModule() = default;
    virtual bool callHook(const std::string& hook, std::string& error) = 0;
    virtual bool filterTag(CScriptBlock& block, bool& handled, std::string& error) = 0;
    virtual bool filterLog(std::string& line, bool& consumed, std::string& error) = 0;
    // A global function by dotted name, given the engine object and, unless args is empty,
    // a table of args (`calllua`, onSave and onLoad, the debugger link).
    virtual bool callFunction(const std::string& name, const CScriptBlock::Params& args, std::string& error)
    {
        (void)name, (void)args, (void)error;
        return false;
    }
    // Runs Lua text as a chunk (the debugger link).
    virtual bool doString(const std::string& text, std::string& error)
    {
        (void)text, (void)error;
        return false;
    }
};

// Debugger link and debug HTTP server.
class IDebugModule {
public:
    virtual ~IDebugModule() = default;
    virtual bool hasLink() = 0;
    virtual void send(const std::string& text) = 0;
    virtual void poll() = 0;
    // What the `debug` tag asks for: the debugger link, and the server on port serving the
    // document folder root. startServer is an error flag (true: not started).
    virtual void openLink() { }
    virtual bool startServer(uint16_t port, const std::string& root)
    {
        (void)port;
        (void)root;
        return true;
    }
};

// Save data: automatic snapshots, the system and global files, the exit save.
class ISaveDataModule {
public:
    virtual ~ISaveDataModule() = default;
    // finalWrite marks the end-of-run write.
    virtual void snapshot(const std::string& name, bool finalWrite) = 0;
    virtual void loadSystemFiles() = 0;
    virtual void clearGameRecords() = 0;
    // Saves the stage into memory and restores it (the end of a debug skip).
    virtual void roundTripStage() = 0;
    virtual void exitSave() = 0;
};

// The game window, for `caption`, `openbrowser` and `exec`; headless runs have none.
class IWindowModule {
public:
    virtual ~IWindowModule() = default;
    virtual void setCaption(const std::string& utf8) = 0;
    // Hands a vetted URL to the desktop. Error flag.
    virtual bool openUrl(const std::string& url) = 0;
    virtual void toggleFullScreen() = 0;
    // Restores a minimized window, minimizes any other.
    virtual void toggleMinimized() = 0;
};

// Native plug-in libraries of the game (`callnative`).
class INativeModule {
public:
    virtual ~INativeModule() = default;
    // The text `method` of the library `module` returns for `param`; "" on every failure.
    virtual std::string call(const std::string& module, const std::string& method, const std::string& param)
        = 0;
};

// Touch input (Part of the input subsystem that needs a platform).
class ITouchModule {
public:
    virtual ~ITouchModule() = default;
    virtual void update(uint32_t now) = 0;
    virtual void setClickWaitShown(bool shown) = 0;
    virtual bool hasTouch() = 0;
    virtual int screenDirection() = 0;
    // A current touch in client pixels.
    struct CTouchPoint {
        int32_t id = 0;
        float x = 0;
        float y = 0;
    };
    virtual std::vector<CTouchPoint> touchPoints() { return {}; }
    virtual void setUseMultiTouch(int32_t mode) { (void)mode; }
    virtual void setFlickSensitivity(int32_t sensitivity) { (void)sensitivity; }
};

// The set the interpreter owns; every member starts as a do-nothing implementation, and
// the game session replaces the ones it builds before the first frame.
struct CVelmoraModules {
    CVelmoraModules();
    ~CVelmoraModules();
    std::unique_ptr<IStageModule> stage;
    std::unique_ptr<ISoundModule> sound;
    std::unique_ptr<IVideoModule> video;
    std::unique_ptr<IHttpModule> http;
    std::unique_ptr<IDialogModule> dialog;
    std::unique_ptr<ILuaModule> lua;
    std::unique_ptr<IDebugModule> debug;
    std::unique_ptr<ISaveDataModule> saveData;
    std::unique_ptr<ITouchModule> touch;
    std::unique_ptr<IWindowModule> window;
    std::unique_ptr<INativeModule> native;
    // The `var` functions' random generator and the engine queries subsystems answer.
    std::unique_ptr<CVarLibrary> varLibrary = std::make_unique<CVarLibrary>();
};

} // namespace velmora
