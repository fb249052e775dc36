// CSurfaceManager: image surfaces by file name, bind counts, a byte-budgeted cache and the
// thread that loads images in the background.
#pragma once

#include "render/renderer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace velmora {

class CImageLoaders;

class CSurfaceManager {
public:
    using SurfaceMap = std::map<std::string, SurfacePtr>;

    // limit: cache budget in bytes (ini.SurfaceCacheSize); 0 caches nothing. Without a
    // renderer, surfaces are memory surfaces.
    CSurfaceManager(std::uint64_t limit, RendererPtr renderer, std::shared_ptr<CImageLoaders> loader);
    ~CSurfaceManager();
    CSurfaceManager(const CSurfaceManager&) = delete;
    CSurfaceManager& operator=(const CSurfaceManager&) = delete;

    SurfacePtr getSurface(const std::string& name) { return getSurface(name, false); }
    // Binds the surface of a file: the returned surface (or, for an asynchronous request,
    // the one the loading thread produces) must be matched by one releaseSurface. An
    // asynchronous request returns null unless the surface is already bound or cached.
    SurfacePtr getSurface(const std::string& name, bool async);
    // Cancels a queued request for the name, or releases one bind of its surface.
    void releaseSurface(const std::string& name);
    void releaseSurface(const SurfacePtr& surface);
    void uncache(const std::string& name);
    void uncache(const SurfacePtr& surface);
    void clearCache();
    // Forgets every request still waiting; a load under way completes and stays bound.
    void clearSurfaceLoadQueue();
    // The name waits for the loading thread or is being loaded by it.
    bool isQueued(const std::string& name) const;
    bool isLoadingSurface() const;
    int getBindCount(const SurfacePtr& surface) const;
    // Snapshots: the loading thread may change the maps right after.
    SurfaceMap getBoundMap() const;
    SurfaceMap getCacheMap() const;
    void shrinkCache();

    // Tells the loading thread to stop after the load under way, leaving the queue as it is;
    // the destructor does the same and waits for the thread. Shutdown calls it early.
    void requestStop();

    std::uint64_t getTotal() const;

private:
    using Lock = std::unique_lock<std::mutex>;

    SurfacePtr loadSurface(const std::string& name);
    void bindLoaded(const std::string& name, const SurfacePtr& surface);
    bool removeQueued(const std::string& name);
    void releaseLocked(const SurfacePtr& surface);
    void uncacheLocked(const std::string& name);
    void shrinkLocked();
    void waitForLoad(Lock& lock, const std::string& name);
    void loadingThread();

    const std::uint64_t limit_;
    RendererPtr renderer_;
    std::shared_ptr<CImageLoaders> loader_;

    mutable std::mutex mutex_;
    std::condition_variable workReady_; // wakes the loading thread
    std::condition_variable loadFinished_; // wakes callers waiting for a load
    std::uint64_t total_ = 0;
    SurfaceMap bound_;
    std::unordered_map<const ISurface*, std::string> names_;
    std::unordered_map<const ISurface*, int> bindCounts_;
    SurfaceMap cache_;
    std::deque<std::string> cacheOrder_;
    std::deque<std::string> requests_; // waiting, oldest first
    std::optional<std::string> loading_; // taken off the queue, decoding now
    bool stop_ = false;
    std::thread thread_;
};

} // namespace velmora
