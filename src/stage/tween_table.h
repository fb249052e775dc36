// The process-wide table of running tweens, advanced once at the start of every frame.
#pragma once

#include "stage/tween.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace velmora {

// Tweens keyed by an id that is never reused during a run. Tweens registered while
// the table advances (by completions and the scripts they run) wait in a pending map
// and first move in the next frame.
class CTweenTable {
public:
    CTweenTable();
    ~CTweenTable();
    CTweenTable(const CTweenTable&) = delete;
    CTweenTable& operator=(const CTweenTable&) = delete;

    std::int32_t registerTween(std::unique_ptr<ITween> tween);
    // An id that is not running is ignored. The tween is removed by the next update.
    void stopTween(std::int32_t id);
    void finishTween(std::int32_t id);
    void updateTweens(std::uint32_t now);
    // Destroys every tween without calling setters or completions (engine reset).
    void clearTweens();

    // True while the id is in the table or waiting to enter it.
    bool hasTween(std::int32_t id) const;
    std::size_t size() const;

private:
    using Map = std::unordered_map<std::int32_t, std::unique_ptr<ITween>>;

    ITween* find(std::int32_t id) const;
    bool isCleared(std::int32_t id) const;
    void enter();
    void leave();
    void applyDeferredClear();
    void advanceAll(std::uint32_t now);
    void admitPending();

    Map table_;
    Map pending_;
    std::uint32_t nextId_ = 0;
    bool advancing_ = false;
    // Calls into tweens currently on the stack (update, stop, finish). A completion may
    // reset the engine; the tweens it clears are dropped once the calls have returned.
    int depth_ = 0;
    bool clearRequested_ = false;
    std::uint32_t clearedBelow_ = 0;
};

// The one table the engine uses.
CTweenTable& tweenTable();

// Shorthands on tweenTable().
std::int32_t registerTween(std::unique_ptr<ITween> tween);
void stopTween(std::int32_t id);
void finishTween(std::int32_t id);
void updateTweens(std::uint32_t now);
void clearTweens();
bool hasTween(std::int32_t id);

} // namespace velmora
