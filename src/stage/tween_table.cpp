// Registration, per-frame advance, stop/finish by id and reset of the tween table.
#include "stage/tween_table.h"

#include <iterator>
#include <utility>

namespace velmora {

namespace {

// Ids are handed out in increasing order: anything below the mark was registered
// before a clear.
bool idBefore(std::int32_t id, std::uint32_t mark)
{
    return static_cast<std::uint32_t>(id) < mark;
}

} // namespace

CTweenTable::CTweenTable()
{
    // Sized for a page of text reveal so the first frames do not rehash.
    table_.reserve(1024);
    pending_.reserve(256);
}

CTweenTable::~CTweenTable() = default;

std::int32_t CTweenTable::registerTween(std::unique_ptr<ITween> tween)
{
    const auto id = static_cast<std::int32_t>(nextId_++);
    if (!tween)
        return id;
    Map& target = advancing_ ? pending_ : table_;
    target.emplace(id, std::move(tween));
    return id;
}

bool CTweenTable::isCleared(std::int32_t id) const
{
    return clearRequested_ && idBefore(id, clearedBelow_);
}

ITween* CTweenTable::find(std::int32_t id) const
{
    if (isCleared(id))
        return nullptr;
    if (auto it = table_.find(id); it != table_.end())
        return it->second.get();
    if (auto it = pending_.find(id); it != pending_.end())
        return it->second.get();
    return nullptr;
}

bool CTweenTable::hasTween(std::int32_t id) const
{
    return find(id) != nullptr;
}

std::size_t CTweenTable::size() const
{
    return table_.size() + pending_.size();
}

void CTweenTable::enter()
{
    ++depth_;
}

void CTweenTable::leave()
{
    if (--depth_ == 0 && !advancing_)
        applyDeferredClear();
}

void CTweenTable::stopTween(std::int32_t id)
{
    ITween* tween = find(id);
    if (!tween)
        return;
    enter();
    tween->stop();
    leave();
}

void CTweenTable::finishTween(std::int32_t id)
{
    ITween* tween = find(id);
    if (!tween)
        return;
    enter();
    tween->finish();
    leave();
}

void CTweenTable::clearTweens()
{
    if (depth_ > 0 || advancing_) {
        clearRequested_ = true;
        clearedBelow_ = nextId_;
        return;
    }
    table_.clear();
    pending_.clear();
}

void CTweenTable::applyDeferredClear()
{
    if (!clearRequested_)
        return;
    clearRequested_ = false;
    std::erase_if(table_, [&](const auto& entry) { return idBefore(entry.first, clearedBelow_); });
    std::erase_if(pending_, [&](const auto& entry) { return idBefore(entry.first, clearedBelow_); });
}

void CTweenTable::advanceAll(std::uint32_t now)
{
    for (auto it = table_.begin(); it != table_.end();) {
        enter();
        const bool done = it->second->update(now);
        --depth_;
        // A reset from inside a completion: the remaining tweens must not move any more.
        if (clearRequested_)
            return;
        it = done ? table_.erase(it) : std::next(it);
    }
}

void CTweenTable::admitPending()
{
    while (!pending_.empty())
        table_.insert(pending_.extract(pending_.begin()));
}

void CTweenTable::updateTweens(std::uint32_t now)
{
    advancing_ = true;
    advanceAll(now);
    advancing_ = false;
    if (depth_ == 0)
        applyDeferredClear();
    admitPending();
}

CTweenTable& tweenTable()
{
    // Lives until the process ends; never destroyed, so no completion can outlive it.
    static CTweenTable* table = new CTweenTable();
    return *table;
}

std::int32_t registerTween(std::unique_ptr<ITween> tween)
{
    return tweenTable().registerTween(std::move(tween));
}
void stopTween(std::int32_t id)
{
    tweenTable().stopTween(id);
}
void finishTween(std::int32_t id)
{
    tweenTable().finishTween(id);
}
void updateTweens(std::uint32_t now)
{
    tweenTable().updateTweens(now);
}
void clearTweens()
{
    tweenTable().clearTweens();
}
bool hasTween(std::int32_t id)
{
    return tweenTable().hasTween(id);
}

} // namespace velmora
