// CStageModule: the interpreter's stage seam, backed by the real stage.
#pragma once

#include "script/velmora_modules.h"
#include "stage/backlog.h"
#include "stage/message_state.h"
#include "stage/stage.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CVelmora;

class CStageModule : public IStageModule {
public:
    CStageModule(CVelmora& velmora, RendererPtr renderer);

    // The layer tree and the message state the stage's tags and queries edit.
    CStage& getStage() { return stage_; }
    CMessageState& getMessageState() { return messages_; }
    // The stage's current text layer; null when none could be made.
    std::shared_ptr<CTextLayer> currentTextLayer() const;

    void advanceTweens(uint32_t now) override;
    bool isTransitionRunning() override;
    void finishTransition() override;
    void process(const StagePointer& pointer) override;
    // The message display on the current text layer (message_display.cpp).
    bool isMessageComplete() override;
    void completeMessage() override;
    bool isMessageClearFinished() override;
    void startTextTweens(bool skipping) override;
    // The click-wait glyph of the current message layer (message_display.cpp).
    void showClickGlyph() override;
    void removeClickGlyph() override;
    void pauseAnimations() override { stage_.pauseAnimations(); }
    void resumeAnimations() override { stage_.resumeAnimations(); }
    void hideMessageWindow(bool hide) override;
    // The backlog's page view (backlog_view.cpp). The layer it opens on is the one the
    // backlog tags name (backlogSettings.layerName), kept here beside the backlog.
    bool openBacklog(const std::string& layer) override;
    bool updateBacklog(bool previous, bool next) override;
    void closeBacklog() override;
    bool isVideoLayerPlaying(const std::string& layer) override;
    void setAutoModeIndicator(bool) override { }
    // The avoid picture over the whole stage (stage_module.cpp).
    void setAvoidCover(const std::string& file, bool on) override;
    void resetLayers() override;
    void fadeLayer(const std::string& id, bool in) override;
    std::string currentMessageLayer() override { return messages_.messageLayerName; }

    // What the backlog tags set beside the interpreter's enabled flag.
    struct CBacklogSettings {
        std::string layerName = "backlog";
        // Layers faded out while the backlog is open.
        std::vector<std::string> hideSet;
        // Per message layer name: the layer faded in while the backlog is open for it, when on.
        struct CCompanion {
            bool on = false;
            std::string layer;
        };
        std::map<std::string, CCompanion> companions;
    };
    // The interpreter's backlog (the object a save keeps under its backlog key).
    CBackLog& getBacklog() { return *backlog_; }
    const std::shared_ptr<CBackLog>& getBacklogObject() const { return backlog_; }
    CBacklogSettings& getBacklogSettings() { return backlogSettings_; }

private:
    // The message layers the stage makes are text layers for the game's encoding.
    void installMessageLayerFactory();
    // The tag that runs after the click is rp (the page-end glyph is shown).
    bool nextTagIsPageEnd() const;

    CVelmora& velmora_;
    CStage stage_;
    CMessageState messages_;
    CClickGlyph glyph_;
    std::shared_ptr<CBackLog> backlog_;
    CBacklogSettings backlogSettings_;
    // The companion layer shown for the open page view; empty when none.
    std::string openCompanion_;
};

// The stage's one install call: a stage module drawing on renderer becomes the interpreter's
// stage, and the layer tags, message tags and the stage's `var` queries are registered with
// it. The returned module is owned by the interpreter.
CStageModule& installStageModule(CVelmora& velmora, RendererPtr renderer);

} // namespace velmora
