// The surface cache: bind counts, oldest-first eviction by bytes, and the loading thread.
#include "render/surface_manager.h"

#include "base/log.h"
#include "render/image_loaders.h"

#include <algorithm>

namespace velmora {
namespace {

// Removes only the first entry equal to the name, if there is one, and keeps the order of the
// others; a name that is absent leaves the deque unchanged.
void eraseName(std::deque<std::string>& names, const std::string& name)
{
    auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end())
        names.erase(found);
}

} // namespace

CSurfaceManager::CSurfaceManager(
    std::uint64_t limit, RendererPtr renderer, std::shared_ptr<CImageLoaders> loader)
    : limit_(limit)
    , renderer_(std::move(renderer))
    , loader_(std::move(loader))
{
    // The thread starts in the constructor body, after every member has been initialized, so
    // loadingThread finds the mutex, the condition variables and the maps ready.
    thread_ = std::thread([this] { loadingThread(); });
}

CSurfaceManager::~CSurfaceManager()
{
    // The thread may first finish the decode it is running; join then waits for it to return, and
    // any requests still queued are left undone.
    requestStop();
    thread_.join();
}

void CSurfaceManager::requestStop()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    // Both conditions are woken: the loading thread waits on one, while waitForLoad and
    // clearSurfaceLoadQueue wait on the other, and every wait predicate checks stop_.
    workReady_.notify_all();
    loadFinished_.notify_all();
}

// Runs without the lock: decoding must not hold up the frame thread's other requests.
SurfacePtr CSurfaceManager::loadSurface(const std::string& name)
{
    // Without a renderer a plain memory CSurface is made instead of a renderer surface.
    SurfacePtr surface = renderer_ ? renderer_->createSurface() : std::make_shared<CSurface>();
    // loadFile returns an error flag, so true means the decode failed; a missing surface or loader
    // also yields null.
    if (!surface || !loader_ || loader_->loadFile(*surface, name))
        return nullptr;
    return surface;
}

void CSurfaceManager::bindLoaded(const std::string& name, const SurfacePtr& surface)
{
    auto bound = bound_.find(name);
    if (bound != bound_.end()) {
        // Someone bound the name while it was decoding: keep theirs, count the bind.
        ++bindCounts_[bound->second.get()];
        return;
    }
    // The decoded surface becomes the bound one with a single bind, which is the bind its request
    // asked for.
    bound_[name] = surface;
    names_[surface.get()] = name;
    bindCounts_[surface.get()] = 1;
    // total_ counts the bytes of bound and cached surfaces alike, so these bytes are added only
    // here, when a surface first enters the manager.
    total_ += surface->getByteSize();
}

bool CSurfaceManager::removeQueued(const std::string& name)
{
    const std::size_t before = requests_.size();
    eraseName(requests_, name);
    // True only when a waiting request was removed; a name that is already decoding is not in
    // requests_.
    return requests_.size() != before;
}

void CSurfaceManager::waitForLoad(Lock& lock, const std::string& name)
{
    // Returns once the thread is no longer on this name (it finished or moved to another request),
    // or once stop is requested.
    loadFinished_.wait(lock, [&] { return stop_ || !loading_ || *loading_ != name; });
}

SurfacePtr CSurfaceManager::getSurface(const std::string& name, bool async)
{
    Lock lock(mutex_);
    // The loop checks the maps again after a wait, because the finished load has usually put the
    // name in bound_.
    for (;;) {
        auto bound = bound_.find(name);
        if (bound != bound_.end()) {
            ++bindCounts_[bound->second.get()];
            return bound->second;
        }
        auto cached = cache_.find(name);
        if (cached != cache_.end()) {
            SurfacePtr surface = cached->second;
            // A cache hit moves the surface to bound_ without touching total_, because its bytes
            // are already counted.
            cache_.erase(cached);
            eraseName(cacheOrder_, name);
            bound_[name] = surface;
            names_[surface.get()] = name;
            bindCounts_[surface.get()] = 1;
            return surface;
        }
        // Eviction runs before a new load adds bytes. Only cached entries are dropped, oldest
        // first.
        shrinkLocked();
        if (loading_ && *loading_ == name) {
            if (async)
                return nullptr;
            // The thread is decoding this very name: take its surface rather than decode twice.
            waitForLoad(lock, name);
            if (stop_)
                return nullptr;
            continue;
        }
        break;
    }
    // An asynchronous bind happens later, in bindLoaded, with count 1; the caller still owes one
    // release for it.
    if (async) {
        // Already on its way: one request per name.
        if (std::find(requests_.begin(), requests_.end(), name) == requests_.end()) {
            requests_.push_back(name);
            workReady_.notify_one();
        }
        return nullptr;
    }
    // A request still waiting is replaced by this synchronous load (under the lock, so no
    // one else can start the same name meanwhile).
    removeQueued(name);
    SurfacePtr surface = loadSurface(name);
    if (surface)
        bindLoaded(name, surface);
    return surface;
}

void CSurfaceManager::releaseLocked(const SurfacePtr& surface)
{
    auto named = names_.find(surface.get());
    if (named == names_.end())
        return;
    // For example, a count of 2 drops to 1 and the surface stays bound; at 0 it leaves bound_.
    if (--bindCounts_[surface.get()] > 0)
        return;
    const std::string name = named->second;
    names_.erase(named);
    bindCounts_.erase(surface.get());
    bound_.erase(name);
    // If the total is over budget, the surface is dropped and its bytes are removed. Example:
    // limit 0 with total 40 drops it, which is how a limit of 0 caches nothing.
    if (limit_ < total_) {
        total_ -= surface->getByteSize();
        return;
    }
    cache_[name] = surface;
    // The name goes to the back of cacheOrder_, so shrinkLocked evicts it last.
    cacheOrder_.push_back(name);
}

void CSurfaceManager::releaseSurface(const SurfacePtr& surface)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // A surface that this manager did not bind has no entry in names_ and is ignored.
    releaseLocked(surface);
}

void CSurfaceManager::releaseSurface(const std::string& name)
{
    Lock lock(mutex_);
    // A cancelled request never made a bind, so there is nothing to release.
    if (removeQueued(name))
        return;
    if (loading_ && *loading_ == name) {
        // The request is past cancelling: let the load finish, then give back the bind it made.
        waitForLoad(lock, name);
    }
    auto bound = bound_.find(name);
    if (bound != bound_.end())
        releaseLocked(SurfacePtr(bound->second));
}

void CSurfaceManager::uncacheLocked(const std::string& name)
{
    auto cached = cache_.find(name);
    if (cached == cache_.end())
        return;
    total_ -= cached->second->getByteSize();
    cache_.erase(cached);
    eraseName(cacheOrder_, name);
}

void CSurfaceManager::uncache(const std::string& name)
{
    std::lock_guard<std::mutex> guard(mutex_);
    uncacheLocked(name);
}

void CSurfaceManager::uncache(const SurfacePtr& surface)
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [name, cached] : cache_) {
        if (cached == surface) {
            // Passes a copy of the key because uncacheLocked erases the map entry that owns it.
            uncacheLocked(std::string(name));
            return;
        }
    }
}

void CSurfaceManager::clearCache()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Only cached bytes leave the total; bound surfaces stay counted.
    for (const auto& entry : cache_)
        total_ -= entry.second->getByteSize();
    cache_.clear();
    cacheOrder_.clear();
}

void CSurfaceManager::clearSurfaceLoadQueue()
{
    Lock lock(mutex_);
    requests_.clear();
    // Also waits until a load in progress has finished and been bound, or until stop is requested.
    loadFinished_.wait(lock, [&] { return stop_ || !loading_; });
}

bool CSurfaceManager::isQueued(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return (loading_ && *loading_ == name)
        || std::find(requests_.begin(), requests_.end(), name) != requests_.end();
}

bool CSurfaceManager::isLoadingSurface() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return loading_ || !requests_.empty();
}

int CSurfaceManager::getBindCount(const SurfacePtr& surface) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto count = bindCounts_.find(surface.get());
    return count == bindCounts_.end() ? 0 : count->second;
}

CSurfaceManager::SurfaceMap CSurfaceManager::getBoundMap() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return bound_;
}

CSurfaceManager::SurfaceMap CSurfaceManager::getCacheMap() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return cache_;
}

std::uint64_t CSurfaceManager::getTotal() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return total_;
}

void CSurfaceManager::shrinkLocked()
{
    // Bound surfaces are never evicted, so total_ can stay above limit_ when the cache is empty.
    // The front name is copied because eraseName removes it.
    while (limit_ < total_ && !cacheOrder_.empty())
        uncacheLocked(std::string(cacheOrder_.front()));
}

void CSurfaceManager::shrinkCache()
{
    std::lock_guard<std::mutex> guard(mutex_);
    shrinkLocked();
}

void CSurfaceManager::loadingThread()
{
    Lock lock(mutex_);
    for (;;) {
        // The predicate covers spurious wakeups and requests pushed before the thread began to
        // wait.
        workReady_.wait(lock, [&] { return stop_ || !requests_.empty(); });
        // Shutdown does not wait for the rest of the queue.
        if (stop_)
            return;
        // loading_ is set before the unlock, so getSurface, isQueued and releaseSurface see the
        // name while it is being decoded.
        loading_ = requests_.front();
        requests_.pop_front();
        const std::string name = *loading_;
        lock.unlock();
        SurfacePtr surface = loadSurface(name);
        lock.lock();
        // loading_ is cleared before binding and notifying, so the predicate in waitForLoad holds
        // when waiters wake.
        loading_.reset();
        if (surface)
            bindLoaded(name, surface);
        else
            logMessage(LOG_NOTE, "surface: background load of %s failed", name.c_str());
        // Wakes every waiter: getSurface calls waiting for this name and clearSurfaceLoadQueue.
        loadFinished_.notify_all();
    }
}

} // namespace velmora
