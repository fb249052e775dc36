// CSoundModule: two managers on one output, channel gains and master volumes per frame.
#include "sound/sound_module.h"

#include "script/variable_store.h"
#include "script/velmora.h"
#include "sound/sound_tags.h"

namespace velmora {
namespace {

int volumeVariable(CVelmoraVariables& variables, const char* name)
{
    // An unset volume variable means full volume, 1000.
    return variables.find(name) ? variables.getInt(name) : 1000;
}

} // namespace

CSoundModule::CSoundModule(CVelmora& velmora, SoundOutputPtr output)
    : velmora(velmora)
    , output(std::move(output))
    , loaders(makeDefaultSoundLoaders())
{
    // `this->output` is needed because the parameter was moved into the member. The clock reads
    // the interpreter's frame time, so start times are in the same milliseconds.
    factory = std::make_shared<CSoundPlayerFactory>(this->output, [&velmora] { return velmora.getNow(); });
    recreate();
}

CSoundModule::~CSoundModule()
{
    // Both managers are destroyed while the output and the factory they use still exist.
    se.reset();
    bgm.reset();
}

void CSoundModule::update()
{
    // The output clock advances first, so a manual output has mixed up to now before the players
    // read their positions and refill.
    output->advanceClock(velmora.getNow());
    bgm->update();
    se->update();
}

void CSoundModule::applyVolumes(CVelmoraVariables& variables)
{
    int bgmVolume = volumeVariable(variables, "s.bgmvol");
    // A master volume is written only when it changes, since each write recomputes every sound's
    // volume.
    if (bgmVolume != bgm->getMasterVolume())
        bgm->setMasterVolume(bgmVolume);
    int seVolume = volumeVariable(variables, "s.sevol");
    if (seVolume != se->getMasterVolume())
        se->setMasterVolume(seVolume);
    syncChannelGains(variables);
}

void CSoundModule::syncChannelGains(CVelmoraVariables& variables)
{
    for (auto it = channels.begin(); it != channels.end();) {
        int32_t id = it->second;
        // Channels whose sound reports STOPPED are dropped here, whether it finished, faded out or
        // was erased, so after each frame the table lists only live channels.
        if (se->getState(id) == ISoundPlayer::STOPPED) {
            it = channels.erase(it);
            continue;
        }
        std::string name = "s.segain." + it->first;
        if (variables.find(name)) {
            int gain = variables.getInt(name);
            // Only a changed channel gain is written, and it is applied at once, without a tween.
            if (gain != se->getFactor(id, CSoundManager::FACTOR_CHANNEL_GAIN))
                se->setVolume(id, CSoundManager::FACTOR_CHANNEL_GAIN, gain, 0);
        }
        ++it;
    }
}

bool CSoundModule::findChannel(const std::string& name, int32_t& id)
{
    auto it = channels.find(name);
    if (it == channels.end())
        return false;
    id = it->second;
    return true;
}

bool CSoundModule::isChannelPlaying(int32_t id)
{
    return se->getState(id) != ISoundPlayer::STOPPED;
}

uint32_t CSoundModule::channelStartTime(int32_t id)
{
    return se->getStartTime(id);
}

void CSoundModule::setMute(bool mute)
{
    // Kept so that recreate can give the new managers the same mute state.
    muted = mute;
    bgm->setMute(mute);
    se->setMute(mute);
}

void CSoundModule::recreate()
{
    channels.clear();
    bgmId = previousBgmId = 0;
    records = CSoundRecords();
    // The old managers are destroyed, stopping their sounds, before the new ones are built on the
    // same shared factory and loaders.
    se.reset();
    bgm.reset();
    bgm = std::make_unique<CSoundManager>(factory, loaders);
    se = std::make_unique<CSoundManager>(factory, loaders);
    bgm->setMute(muted);
    se->setMute(muted);
}

CSoundModule& installSoundModule(CVelmora& velmora, SoundOutputPtr output, CMessageState* messages)
{
    auto module = std::make_unique<CSoundModule>(velmora, std::move(output));
    // The reference is taken before the move; moving the unique_ptr does not relocate the module,
    // so the tags can keep using it.
    CSoundModule& installed = *module;
    registerSoundTags(velmora, installed, messages);
    velmora.getModules().sound = std::move(module);
    return installed;
}

} // namespace velmora
