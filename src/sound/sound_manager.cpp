// CSoundManager: the id table, volume products, fades, pans and the manager registry.
#include "sound/sound_manager.h"

#include "stage/tween.h"
#include "stage/tween_table.h"

#include <algorithm>

namespace velmora {
namespace {

// Every live manager: loading into one drops the stopped sounds of all of them.
std::vector<CSoundManager*>& managerRegistry()
{
    // Built on the first call, so a manager constructed at any point of initialization finds the
    // registry ready.
    static std::vector<CSoundManager*> registry;
    return registry;
}

// Builds an integer tween from `from` to `to` over `ms` and registers it; the returned id is what
// stopTween and the object's tween map take later. The completion hook is attached only when one
// is given.
int32_t startIntTween(std::function<void(int32_t)> setter, int from, int to, uint32_t ms,
    std::function<void()> onComplete = nullptr)
{
    auto tween = std::make_unique<CIntTween>(std::move(setter), from, to, ms, 0);
    if (onComplete)
        tween->setOnComplete(std::move(onComplete));
    return registerTween(std::move(tween));
}

} // namespace

CSoundManager::CSoundObject::CSoundObject(CSoundManager& manager, SoundPlayerPtr player)
    : manager(manager)
    , player(std::move(player))
{
}

// Every setter lambda built in this file captures the raw object pointer, so each running tween is
// stopped here before the object's memory is released.
CSoundManager::CSoundObject::~CSoundObject()
{
    for (const auto& [kind, id] : tweens)
        stopTween(id);
}

// A kind without an entry reads as 1000, the factor that leaves the product unchanged in
// applyVolume.
int CSoundManager::CSoundObject::getFactor(int kind) const
{
    auto it = factors.find(kind);
    return it == factors.end() ? 1000 : it->second;
}

// Each change, including every tween step, recomputes the player's volume at once.
void CSoundManager::CSoundObject::setFactor(int kind, int value)
{
    factors[kind] = value;
    applyVolume();
}

// While muted, the factors still change but the player keeps the 0 that setMute gave it; unmuting
// recomputes from them. Example: master 800, fade 250, gain 500 gives 800*250/1000 = 200, then
// 200*500/1000 = 100.
void CSoundManager::CSoundObject::applyVolume()
{
    if (manager.muted)
        return;
    float volume = static_cast<float>(manager.masterVolume);
    for (const auto& [kind, factor] : factors)
        volume = volume * static_cast<float>(factor) / 1000.0f;
    // Adding 0.5 before truncating rounds a non-negative product to the nearest integer, e.g.
    // 333.6 becomes 334.
    player->setVolume(static_cast<int>(volume + 0.5f));
}

// An unknown kind does nothing; otherwise the tween is stopped before its id is forgotten, so it
// cannot keep calling the setter.
void CSoundManager::CSoundObject::endTween(int kind)
{
    auto it = tweens.find(kind);
    if (it == tweens.end())
        return;
    stopTween(it->second);
    tweens.erase(it);
}

CSoundManager::CSoundManager(
    std::shared_ptr<ISoundPlayerFactory> factory, std::shared_ptr<CSoundLoaders> loaders)
    : factory(std::move(factory))
    , loaders(std::move(loaders))
{
    // Registered so that a load on any manager also drops this manager's stopped sounds.
    managerRegistry().push_back(this);
}

CSoundManager::~CSoundManager()
{
    auto& registry = managerRegistry();
    registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
    // Objects are destroyed here, stopping their tweens and releasing their players.
    sounds.clear();
}

// The pointer is owned by the table and dangles once the id is erased, by an immediate stop or by
// the purge in any load.
CSoundManager::CSoundObject* CSoundManager::find(int32_t id) const
{
    auto it = sounds.find(id);
    return it == sounds.end() ? nullptr : it->second.get();
}

void CSoundManager::removeStopped()
{
    // erase returns the following iterator, which keeps the loop valid while entries are removed.
    for (auto it = sounds.begin(); it != sounds.end();)
        it = it->second->getPlayer().getState() == ISoundPlayer::STOPPED ? sounds.erase(it) : std::next(it);
}

int32_t CSoundManager::load(const std::string& name)
{
    // The purge frees the players of sounds that finished or faded out before a new player is
    // made.
    for (CSoundManager* manager : managerRegistry())
        manager->removeStopped();
    SoundPtr sound;
    // loadByName and open return an error flag, so true means failure and 0 is returned; 0 is
    // never issued as an id.
    if (loaders->loadByName(sound, name))
        return 0;
    SoundPlayerPtr player = factory->create();
    if (!player || player->open(sound, false))
        return 0;
    // Ids start at 1 and only grow, so a removed id is not reused within this manager. Ids are per
    // manager, so BGM and SE ids can be equal.
    int32_t id = nextId++;
    sounds[id] = std::make_unique<CSoundObject>(*this, std::move(player));
    return id;
}

bool CSoundManager::play(int32_t id, uint32_t fadeMs, bool loop)
{
    CSoundObject* object = find(id);
    if (!object)
        return true;
    // A fade still running, such as a fade-out whose completion would stop the player, is
    // cancelled before the sound starts again.
    object->endTween(FACTOR_FADE);
    if (fadeMs == 0) {
        object->applyVolume();
    } else {
        // The fade factor starts at 0, so the first mixed audio is silent, and the tween raises it
        // to 1000 over fadeMs.
        object->setFactor(FACTOR_FADE, 0);
        object->setTween(FACTOR_FADE,
            startIntTween([object](int32_t v) { object->setFactor(FACTOR_FADE, v); }, 0, 1000, fadeMs));
    }
    return object->getPlayer().play(loop);
}

void CSoundManager::stop(int32_t id, uint32_t fadeMs)
{
    CSoundObject* object = find(id);
    if (!object)
        return;
    object->endTween(FACTOR_FADE);
    if (fadeMs == 0) {
        // Erasing destroys the object, ending its tweens and releasing its player; `object` is not
        // used afterwards.
        sounds.erase(id);
        return;
    }
    // The faded-out sound stays in the table, stopped, until the next load drops it.
    object->setTween(FACTOR_FADE,
        startIntTween([object](int32_t v) { object->setFactor(FACTOR_FADE, v); },
            object->getFactor(FACTOR_FADE), 0, fadeMs, [object] { object->getPlayer().stop(); }));
}

void CSoundManager::setVolume(int32_t id, int kind, int value, uint32_t ms)
{
    CSoundObject* object = find(id);
    if (!object)
        return;
    // A tween already driving this kind is ended first. A new one starts from the current factor,
    // which is 1000 if the kind was never set.
    object->endTween(kind);
    if (ms == 0) {
        object->setFactor(kind, value);
        return;
    }
    object->setTween(kind,
        startIntTween(
            [object, kind](int32_t v) { object->setFactor(kind, v); }, object->getFactor(kind), value, ms));
}

void CSoundManager::setPan(int32_t id, int pan, uint32_t ms)
{
    CSoundObject* object = find(id);
    if (!object)
        return;
    // The pan tween is keyed kPanTween (-2), apart from FACTOR_FADE (-1) and the gain kinds. Pan
    // lives in the player, not in the factors.
    object->endTween(kPanTween);
    if (ms == 0) {
        object->getPlayer().setPan(pan);
        return;
    }
    object->setTween(kPanTween,
        startIntTween(
            [object](int32_t v) { object->getPlayer().setPan(v); }, object->getPlayer().getPan(), pan, ms));
}

int CSoundManager::getState(int32_t id) const
{
    CSoundObject* object = find(id);
    // An unknown id reports STOPPED, which lets callers treat removed sounds as finished.
    return object ? object->getPlayer().getState() : ISoundPlayer::STOPPED;
}

int CSoundManager::getGain(int32_t id) const
{
    return getFactor(id, FACTOR_GAIN);
}

int CSoundManager::getFactor(int32_t id, int kind) const
{
    CSoundObject* object = find(id);
    return object ? object->getFactor(kind) : -1;
}

int CSoundManager::getPan(int32_t id) const
{
    CSoundObject* object = find(id);
    return object ? object->getPlayer().getPan() : 0;
}

uint32_t CSoundManager::getStartTime(int32_t id) const
{
    CSoundObject* object = find(id);
    return object ? object->getPlayer().getStartTime() : 0;
}

void CSoundManager::setFinishCallback(int32_t id, ISoundPlayer::FinishCallback callback)
{
    if (CSoundObject* object = find(id))
        object->getPlayer().setFinishCallback(std::move(callback));
}

void CSoundManager::clearFinishCallback(int32_t id)
{
    if (CSoundObject* object = find(id))
        object->getPlayer().clearFinishCallback();
}

void CSoundManager::setMute(bool mute)
{
    muted = mute;
    for (auto& [id, object] : sounds) {
        if (mute)
            object->getPlayer().setVolume(0);
        else
            object->applyVolume();
    }
}

void CSoundManager::setMasterVolume(int volume)
{
    // While muted, the new master volume is only stored and takes effect on unmute.
    masterVolume = volume;
    for (auto& [id, object] : sounds)
        object->applyVolume();
}

std::vector<int32_t> CSoundManager::getIds() const
{
    std::vector<int32_t> ids;
    // The sorted copy lets update visit the sounds in ascending id order while callbacks change
    // the table.
    ids.reserve(sounds.size());
    for (const auto& [id, object] : sounds)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

void CSoundManager::update()
{
    for (int32_t id : getIds()) {
        // The id is looked up again because a finish callback during an earlier player's update
        // may have erased it.
        CSoundObject* object = find(id);
        if (!object)
            continue;
        // Held here: a finish callback may remove the sound while its player is updating.
        SoundPlayerPtr player = object->getPlayerPtr();
        player->update();
    }
}

} // namespace velmora
