// Sound tags: each handler is short and calls into the module's managers; records that a
// save replays are kept only for tags the script ran itself.
#include "sound/sound_tags.h"

#include "base/log.h"
#include "base/number.h"
#include "script/variable_store.h"
#include "script/velmora.h"
#include "sound/sound_module.h"
#include "stage/message_state.h"

namespace velmora {
namespace {

constexpr const char* kMissingFile = "指定されたファイルは見つからないか、非対応形式です。";

// A flag that is on unless its value is exactly "0"; `fallback` when absent.
bool flag(const CScriptBlock& tag, const char* key, bool fallback)
{
    return tag.hasParam(key) ? tag.getParam(key) != "0" : fallback;
}

// A time that is zero or negative means no fade.
uint32_t timeOf(const CScriptBlock& tag)
{
    int32_t ms = atoi32(tag.getParam("time"));
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

void reportMissing(CVelmora& velmora, const CScriptBlock& tag)
{
    velmora.logTag(LOG_ERROR, tag, "%s", velmora.engineText(kMissingFile).c_str());
}

// Gain and pan given on a play tag apply at once, before the fade-in.
void applyGainAndPan(CSoundManager& manager, int32_t id, const CScriptBlock& tag)
{
    // The play tag's gain is FACTOR_GAIN; the channel gain from script variables is
    // FACTOR_CHANNEL_GAIN, a separate factor that multiplies with it.
    if (tag.hasParam("gain"))
        manager.setVolume(id, CSoundManager::FACTOR_GAIN, atoi32(tag.getParam("gain")), 0);
    if (tag.hasParam("pan"))
        manager.setPan(id, atoi32(tag.getParam("pan")), 0);
}

class CSoundTags {
public:
    explicit CSoundTags(CSoundModule& module)
        : module(module)
    {
    }

    void splay(CVelmora& velmora, CScriptBlock& tag, bool internal)
    {
        bool loop = flag(tag, "loop", true);
        // While debug skipping, nothing plays, but the record is still written. Stopping id 0 does
        // nothing, since 0 is never issued as an id.
        if (!velmora.isDebugSkipping()) {
            CSoundManager& bgm = module.getBgmManager();
            bgm.stop(module.getBgmId(), 0);
            bgm.stop(module.getPreviousBgmId(), 0);
            module.setPreviousBgmId(0);
            module.setBgmId(bgm.load(tag.getParam("file")));
            if (module.getBgmId() == 0)
                return reportMissing(velmora, tag);
            applyGainAndPan(bgm, module.getBgmId(), tag);
            bgm.play(module.getBgmId(), timeOf(tag), loop);
        }
        if (!internal)
            recordBgm(tag, loop);
    }

    void sxfade(CVelmora& velmora, CScriptBlock& tag, bool internal)
    {
        bool loop = flag(tag, "loop", true);
        if (!velmora.isDebugSkipping()) {
            CSoundManager& bgm = module.getBgmManager();
            // Any track still fading out from an earlier cross-fade stops at once. The current
            // track becomes the previous one and fades out over the same time as the new track
            // fades in.
            bgm.stop(module.getPreviousBgmId(), 0);
            module.setPreviousBgmId(module.getBgmId());
            module.setBgmId(bgm.load(tag.getParam("file")));
            bgm.stop(module.getPreviousBgmId(), timeOf(tag));
            // If the new file is missing, the old track still fades out and the error is logged.
            if (module.getBgmId() == 0)
                return reportMissing(velmora, tag);
            applyGainAndPan(bgm, module.getBgmId(), tag);
            bgm.play(module.getBgmId(), timeOf(tag), loop);
        }
        if (!internal)
            recordBgm(tag, loop);
    }

    void sstop(CVelmora&, CScriptBlock& tag, bool internal)
    {
        // sfadeout also lands here; its time becomes the fade-out. Clearing bgmLoop keeps a load
        // from restarting the music, while bgmTag is kept.
        module.getBgmManager().stop(module.getBgmId(), timeOf(tag));
        if (!internal)
            module.getRecords().bgmLoop = false;
    }

    void sfade(CVelmora&, CScriptBlock& tag, bool internal)
    {
        module.getBgmManager().setVolume(
            module.getBgmId(), CSoundManager::FACTOR_GAIN, atoi32(tag.getParam("gain")), timeOf(tag));
        // The gain is copied into the saved tag, so a restarted track gets it through
        // applyGainAndPan.
        if (!internal)
            module.getRecords().bgmTag.setParam("gain", tag.getParam("gain"));
    }

    void span(CVelmora&, CScriptBlock& tag, bool internal)
    {
        module.getBgmManager().setPan(module.getBgmId(), atoi32(tag.getParam("pan")), timeOf(tag));
        if (!internal)
            module.getRecords().bgmTag.setParam("pan", tag.getParam("pan"));
    }

    void seplay(CVelmora& velmora, CScriptBlock& tag, bool internal)
    {
        if (velmora.isDebugSkipping()) {
            if (!internal)
                recordSe(tag);
            return;
        }
        const std::string& channel = tag.getParam("id");
        CSoundManager& se = module.getSeManager();
        int32_t old = 0;
        // The channel's previous sound stops at once, even when the new one is skipped below.
        if (module.findChannel(channel, old))
            se.stop(old, 0);
        if (atoi32(tag.getParam("skippable")) != 0 && velmora.isSkipping())
            return;
        int32_t id = se.load(tag.getParam("file"));
        if (id == 0)
            return reportMissing(velmora, tag);
        module.getChannels()[channel] = id;
        applyGainAndPan(se, id, tag);
        std::string gainName = "s.segain." + channel;
        // The channel gain is applied before play; after that, syncChannelGains keeps it in step
        // with the variable each frame.
        if (velmora.getVariables().find(gainName))
            se.setVolume(id, CSoundManager::FACTOR_CHANNEL_GAIN, velmora.getVariables().getInt(gainName), 0);
        // Effects default to playing once, while BGM defaults to looping.
        se.play(id, timeOf(tag), flag(tag, "loop", false));
        if (!internal)
            recordSe(tag);
    }

    void sestop(CVelmora&, CScriptBlock& tag, bool internal)
    {
        int32_t id = 0;
        if (module.findChannel(tag.getParam("id"), id))
            module.getSeManager().stop(id, timeOf(tag));
        // Erasing the record keeps a load from restarting this channel. The channel entry itself
        // goes once its sound reports STOPPED.
        if (!internal)
            module.getRecords().se.erase(tag.getParam("id"));
    }

    void sefade(CVelmora&, CScriptBlock& tag, bool internal)
    {
        int32_t id = 0;
        if (module.findChannel(tag.getParam("id"), id))
            module.getSeManager().setVolume(
                id, CSoundManager::FACTOR_GAIN, atoi32(tag.getParam("gain")), timeOf(tag));
        // operator[] creates an empty record for a channel that had none. An empty tag starts
        // nothing, but the gain is kept in it.
        if (!internal)
            module.getRecords().se[tag.getParam("id")].setParam("gain", tag.getParam("gain"));
    }

    void sepan(CVelmora&, CScriptBlock& tag, bool internal)
    {
        int32_t id = 0;
        if (module.findChannel(tag.getParam("id"), id))
            module.getSeManager().setPan(id, atoi32(tag.getParam("pan")), timeOf(tag));
        if (!internal)
            module.getRecords().se[tag.getParam("id")].setParam("pan", tag.getParam("pan"));
    }

    void setonsoundfinish(CVelmora& velmora, CScriptBlock& tag, bool)
    {
        // The binding is a copy that the callback captures by value, so it does not depend on the
        // tag's lifetime.
        CScriptBlock binding = tag;
        // An action naming only a label runs in the script that set it.
        if (binding.hasParam("label") && !binding.hasParam("file"))
            binding.setParam("file", velmora.getCaret().file);
        CVelmora* interpreter = &velmora;
        auto run = [interpreter, binding] { interpreter->onLayerEvent(CVelmora::LAYER_DRAG, true, binding); };
        // Without an id, the callback goes to the current BGM. An unknown channel gets no
        // callback.
        if (!tag.hasParam("id"))
            return module.getBgmManager().setFinishCallback(module.getBgmId(), run);
        int32_t id = 0;
        if (module.findChannel(tag.getParam("id"), id))
            module.getSeManager().setFinishCallback(id, run);
    }

    void delonsoundfinish(CVelmora&, CScriptBlock& tag, bool)
    {
        if (!tag.hasParam("id"))
            return module.getBgmManager().clearFinishCallback(module.getBgmId());
        int32_t id = 0;
        if (module.findChannel(tag.getParam("id"), id))
            module.getSeManager().clearFinishCallback(id);
    }

    void soundInfo(CVelmora& velmora, const CScriptBlock& block)
    {
        const std::string& name = block.getParam("name");
        CVelmoraVariables& variables = velmora.getVariables();
        CSoundManager& se = module.getSeManager();
        auto store = [&](const std::string& prefix, CSoundManager& manager, int32_t id) {
            variables.setInt(prefix + ".playing", manager.getState(id));
            variables.setInt(prefix + ".gain", manager.getGain(id));
            variables.setInt(prefix + ".pan", manager.getPan(id));
        };
        // Per channel, playing holds the player state (0, 1 or 2), and gain is -1 for an id the
        // manager no longer has.
        if (block.hasParam("id")) {
            int32_t id = 0;
            if (module.findChannel(block.getParam("id"), id))
                store(name, se, id);
            else
                variables.setInt(name + ".playing", 0);
            return;
        }
        store(name, module.getBgmManager(), module.getBgmId());
        variables.setInt(name + ".size", static_cast<int32_t>(module.getChannels().size()));
        int32_t index = 0;
        // Channels are listed in name order. Example: name "f.s" with channels "a" and "b" sets
        // f.s.size = 2, f.s.0.id = "a" and f.s.1.id = "b".
        for (const auto& [channel, id] : module.getChannels()) {
            std::string prefix = name + "." + std::to_string(index++);
            variables.setString(prefix + ".id", channel);
            store(prefix, se, id);
        }
    }

private:
    void recordBgm(const CScriptBlock& tag, bool loop)
    {
        // A play that does not loop clears bgmLoop but keeps the earlier bgmTag.
        module.getRecords().bgmLoop = loop;
        if (loop)
            module.getRecords().bgmTag = tag;
    }

    void recordSe(const CScriptBlock& tag)
    {
        // A sound that plays once is not restarted by a load: its channel is forgotten.
        module.getRecords().se[tag.getParam("id")] = flag(tag, "loop", false) ? tag : CScriptBlock();
    }

    CSoundModule& module;
};

void recordOnPage(CMessageState* messages, const CScriptBlock& tag)
{
    // A null messages pointer means no stage, so nothing is recorded.
    if (messages)
        messages->record(tag);
}

} // namespace

void registerSoundTags(CVelmora& velmora, CSoundModule& module, CMessageState* messages)
{
    // One CSoundTags is shared, and every registered handler holds the shared_ptr, so it lives as
    // long as any handler. The fade variants map to the same handlers, and their fade comes only
    // from the time parameter.
    auto tags = std::make_shared<CSoundTags>(module);
    using Handler = void (CSoundTags::*)(CVelmora&, CScriptBlock&, bool);
    const std::pair<const char*, Handler> table[] = {
        { "splay", &CSoundTags::splay },
        { "sfadein", &CSoundTags::splay },
        { "sxfade", &CSoundTags::sxfade },
        { "sfadeout", &CSoundTags::sstop },
        { "sstop", &CSoundTags::sstop },
        { "sfade", &CSoundTags::sfade },
        { "span", &CSoundTags::span },
        { "seplay", &CSoundTags::seplay },
        { "sefadein", &CSoundTags::seplay },
        { "sefadeout", &CSoundTags::sestop },
        { "sestop", &CSoundTags::sestop },
        { "sefade", &CSoundTags::sefade },
        { "sepan", &CSoundTags::sepan },
        { "setonsoundfinish", &CSoundTags::setonsoundfinish },
        { "delonsoundfinish", &CSoundTags::delonsoundfinish },
    };
    for (const auto& entry : table) {
        auto handler = entry.second; // clang 14 cannot capture a structured binding
        velmora.registerTag(entry.first, [tags, handler](CVelmora& v, CScriptBlock& tag, bool internal) {
            ((*tags).*handler)(v, tag, internal);
        });
    }
    // A voice and its end go into the current page's log, so the backlog can offer the
    // voice again from that page; replays (loads, backlog links) neither play nor record.
    velmora.registerTag("voice", [tags, messages](CVelmora& v, CScriptBlock& tag, bool internal) {
        if (internal)
            return;
        // A voice is an effect on the channel named by its id; since it is never internal here,
        // seplay also writes the save record.
        tags->seplay(v, tag, internal);
        recordOnPage(messages, tag);
    });
    velmora.registerTag("/voice", [messages](CVelmora&, CScriptBlock& tag, bool internal) {
        if (!internal)
            recordOnPage(messages, tag);
    });
    // The get_sound_info query writes its results into variables prefixed by its name parameter.
    velmora.getModules().varLibrary->setQuery(
        "get_sound_info", [tags](CVelmora& v, const CScriptBlock& block) { tags->soundInfo(v, block); });
}

} // namespace velmora
