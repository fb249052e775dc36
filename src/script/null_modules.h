// The do-nothing modules: the interpreter runs complete frames before the real ones exist,
// and a test fake derives from one of these and overrides only what it checks.
#pragma once

#include "script/velmora_modules.h"

#include <cstdint>
#include <string>

namespace velmora {

// Every transition, message and clear reports as already finished. A loop that waits on any of
// them ends on its first check.
class CNullStage : public IStageModule {
public:
    void advanceTweens(uint32_t) override { }
    bool isTransitionRunning() override { return false; }
    void finishTransition() override { }
    void process(const StagePointer&) override { }
    bool isMessageComplete() override { return true; }
    void completeMessage() override { }
    bool isMessageClearFinished() override { return true; }
    void startTextTweens(bool) override { }
    void showClickGlyph() override { }
    void removeClickGlyph() override { }
    void pauseAnimations() override { }
    void resumeAnimations() override { }
    void hideMessageWindow(bool) override { }
    // Both backlog calls return false for any input. Nothing is opened or updated.
    bool openBacklog(const std::string&) override { return false; }
    bool updateBacklog(bool, bool) override { return false; }
    void closeBacklog() override { }
    bool isVideoLayerPlaying(const std::string&) override { return false; }
    void setAutoModeIndicator(bool) override { }
    void setAvoidCover(const std::string&, bool) override { }
    void resetLayers() override { }
};

// No channel is ever found. A channel number passed anyway reads as not playing, with start time
// 0.
class CNullSound : public ISoundModule {
public:
    void update() override { }
    void applyVolumes(CVelmoraVariables&) override { }
    bool findChannel(const std::string&, int32_t&) override { return false; }
    bool isChannelPlaying(int32_t) override { return false; }
    uint32_t channelStartTime(int32_t) override { return 0; }
    void setMute(bool) override { }
    void recreate() override { }
};

class CNullVideo : public IVideoModule {
public:
    // isPlaying is always false and skipMode is always 0.
    bool isPlaying() override { return false; }
    int skipMode() override { return 0; }
    void stop() override { }
};

class CNullHttp : public IHttpModule {
public:
    // isFinished always returns true, so a poll on it ends at its first call.
    bool isFinished() override { return true; }
    void cancel() override { }
};

class CNullDialog : public IDialogModule {
public:
    void commitText(const std::string&) override { }
    void messageBox(const std::string&, const std::string&) override { }
};

// No hook or filter runs, and every call returns false. The filters also clear their handled and
// consumed out-parameters, so the caller never sees stale values.
class CNullLua : public ILuaModule {
public:
    bool callHook(const std::string&, std::string&) override { return false; }
    bool filterTag(CScriptBlock&, bool& handled, std::string&) override
    {
        handled = false;
        return false;
    }
    bool filterLog(std::string&, bool& consumed, std::string&) override
    {
        consumed = false;
        return false;
    }
};

class CNullDebug : public IDebugModule {
public:
    // There is never a link. Whatever is sent or polled is discarded.
    bool hasLink() override { return false; }
    void send(const std::string&) override { }
    void poll() override { }
};

class CNullSaveData : public ISaveDataModule {
public:
    // Every save-data step, exitSave included, does nothing and writes nothing.
    void snapshot(const std::string&, bool) override { }
    void loadSystemFiles() override { }
    void clearGameRecords() override { }
    void roundTripStage() override { }
    void exitSave() override { }
};

class CNullTouch : public ITouchModule {
public:
    void update(uint32_t) override { }
    void setClickWaitShown(bool) override { }
    // There is no touch device: hasTouch is false, screenDirection is 0, and click-wait changes
    // are ignored.
    bool hasTouch() override { return false; }
    int screenDirection() override { return 0; }
};

class CNullWindow : public IWindowModule {
public:
    void setCaption(const std::string&) override { }
    // Returns true without opening anything. A fake that checks URLs overrides this.
    bool openUrl(const std::string&) override { return true; }
    void toggleFullScreen() override { }
    void toggleMinimized() override { }
};

class CNullNative : public INativeModule {
public:
    // Any native call yields an empty string, whatever its arguments.
    std::string call(const std::string&, const std::string&, const std::string&) override { return {}; }
};

} // namespace velmora
