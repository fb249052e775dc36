// The surface cache: bind counts, the byte budget, and the loading thread's queue.
#include "image_fixtures.h"
#include "render/image_loaders.h"
#include "render/null/null_renderer.h"
#include "render/surface_manager.h"
#include "storage/pack_file.h"
#include "support/game_runner.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace velmora {
namespace {

using test::Bytes;

constexpr std::uint64_t MB = 1024 * 1024;

// Stands in for the decoders: sizes by name, a load count per name, and gates that hold a
// load until the test opens them (so the queue can be inspected while a load is under way).
class CFakeLoaders : public CImageLoaders {
public:
    CFakeLoaders()
        : CImageLoaders(nullptr)
    {
    }

    void setSize(const std::string& name, int width, int height) { sizes_[name] = { width, height }; }

    bool loadFile(ISurface& surface, const std::string& name) override
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++loads_[name];
            started_.insert(name);
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_.count(name); });
        }
        auto size = sizes_.find(name);
        if (size == sizes_.end())
            return true;
        return surface.create(size->second.first, size->second.second, ISurface::PIXEL_A8R8G8B8, 0);
    }

    void hold(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        held_.insert(name);
    }
    void open(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        held_.erase(name);
        changed_.notify_all();
    }
    void waitStarted(const std::string& name)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return started_.count(name) > 0; });
    }
    int loads(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return loads_[name];
    }

private:
    std::map<std::string, std::pair<int, int>> sizes_; // set before the manager runs
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> loads_;
    std::set<std::string> started_;
    std::set<std::string> held_;
};

struct Cache {
    explicit Cache(std::uint64_t limit)
    {
        for (const char* name : { "A", "B", "C", "D" })
            loaders->setSize(name, 1024, 1024); // 4 MB each
        loaders->setSize("small", 2, 2);
        manager = std::make_unique<CSurfaceManager>(limit, nullptr, loaders);
    }
    std::set<std::string> cached() const
    {
        std::set<std::string> names;
        for (const auto& entry : manager->getCacheMap())
            names.insert(entry.first);
        return names;
    }

    std::shared_ptr<CFakeLoaders> loaders = std::make_shared<CFakeLoaders>();
    std::unique_ptr<CSurfaceManager> manager;
};

TEST(CSurfaceManagerTest, BindsAreCountedAndEachNeedsItsRelease)
{
    Cache cache(0);
    SurfacePtr first = cache.manager->getSurface("A");
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.manager->getSurface("A"), first);
    EXPECT_EQ(cache.manager->getBindCount(first), 2);
    EXPECT_EQ(cache.manager->getTotal(), 4 * MB);
    cache.manager->releaseSurface("A");
    EXPECT_EQ(cache.manager->getBindCount(first), 1);
    cache.manager->releaseSurface(first);
    EXPECT_EQ(cache.manager->getBindCount(first), 0);
    EXPECT_TRUE(cache.manager->getBoundMap().empty());
    EXPECT_EQ(cache.manager->getTotal(), 0u);
    EXPECT_EQ(cache.loaders->loads("A"), 1);
}

TEST(CSurfaceManagerTest, WithLimitZeroABoundImageIsDecodedAgain)
{
    Cache cache(0);
    SurfacePtr surface = cache.manager->getSurface("small");
    ASSERT_TRUE(surface);
    cache.manager->releaseSurface(surface);
    EXPECT_TRUE(cache.cached().empty());
    ASSERT_TRUE(cache.manager->getSurface("small"));
    EXPECT_EQ(cache.loaders->loads("small"), 2);
}

TEST(CSurfaceManagerTest, MissingFilesBindNothing)
{
    Cache cache(100 * MB);
    EXPECT_EQ(cache.manager->getSurface("missing"), nullptr);
    EXPECT_TRUE(cache.manager->getBoundMap().empty());
    EXPECT_EQ(cache.manager->getTotal(), 0u);
    cache.manager->releaseSurface("missing"); // nothing to release: no effect
}

TEST(CSurfaceManagerTest, ReleasedSurfacesOverTheBudgetAreDropped)
{
    // Limit 10 MB: A, B, C (4 MB each) bound at once, released in order. Releasing A finds
    // 12 MB in use and drops A; B and C fit and stay cached.
    Cache cache(10 * MB);
    SurfacePtr a = cache.manager->getSurface("A");
    SurfacePtr b = cache.manager->getSurface("B");
    SurfacePtr c = cache.manager->getSurface("C");
    ASSERT_TRUE(a && b && c);
    for (const SurfacePtr& surface : { a, b, c })
        cache.manager->releaseSurface(surface);
    EXPECT_EQ(cache.cached(), (std::set<std::string> { "B", "C" }));
    EXPECT_EQ(cache.manager->getTotal(), 8 * MB);
    // A cached image comes back without decoding; a dropped one decodes again.
    EXPECT_EQ(cache.manager->getSurface("B"), b);
    EXPECT_EQ(cache.loaders->loads("B"), 1);
    ASSERT_TRUE(cache.manager->getSurface("A"));
    EXPECT_EQ(cache.loaders->loads("A"), 2);
}

TEST(CSurfaceManagerTest, BindingEvictsTheOldestCachedImageFirst)
{
    // Limit 6 MB. A is bound and released (cached, 4 MB). Binding B brings 8 MB but the
    // eviction runs before B's load, when 4 MB are in use, so A stays; binding C then finds
    // 8 MB and evicts A (the algorithm's order: not, as the example says, on binding D).
    Cache cache(6 * MB);
    cache.manager->releaseSurface(cache.manager->getSurface("A"));
    EXPECT_EQ(cache.cached(), std::set<std::string> { "A" });
    SurfacePtr b = cache.manager->getSurface("B");
    EXPECT_EQ(cache.cached(), std::set<std::string> { "A" });
    SurfacePtr c = cache.manager->getSurface("C");
    EXPECT_TRUE(cache.cached().empty());
    EXPECT_EQ(cache.manager->getTotal(), 8 * MB);
    SurfacePtr d = cache.manager->getSurface("D");
    EXPECT_EQ(cache.manager->getTotal(), 12 * MB);
}

TEST(CSurfaceManagerTest, UncachingGivesTheBytesBack)
{
    Cache cache(100 * MB);
    for (const char* name : { "A", "B", "C" })
        cache.manager->releaseSurface(cache.manager->getSurface(name));
    ASSERT_EQ(cache.manager->getTotal(), 12 * MB);
    cache.manager->uncache("B");
    EXPECT_EQ(cache.cached(), (std::set<std::string> { "A", "C" }));
    EXPECT_EQ(cache.manager->getTotal(), 8 * MB);
    cache.manager->uncache(cache.manager->getCacheMap().at("A"));
    EXPECT_EQ(cache.cached(), std::set<std::string> { "C" });
    cache.manager->uncache("not cached");
    cache.manager->clearCache();
    EXPECT_TRUE(cache.cached().empty());
    EXPECT_EQ(cache.manager->getTotal(), 0u);
}

// Keeps the loading thread busy with "blocker" so that later requests stay queued.
void occupyLoadingThread(Cache& cache)
{
    cache.loaders->setSize("blocker", 2, 2);
    cache.loaders->hold("blocker");
    EXPECT_EQ(cache.manager->getSurface("blocker", true), nullptr);
    cache.loaders->waitStarted("blocker");
}

void waitIdle(CSurfaceManager& manager)
{
    manager.clearSurfaceLoadQueue();
}

TEST(CSurfaceManagerTest, AsynchronousRequestsQueueOnceAndBindOnce)
{
    Cache cache(0);
    occupyLoadingThread(cache);
    EXPECT_EQ(cache.manager->getSurface("small", true), nullptr);
    EXPECT_EQ(cache.manager->getSurface("small", true), nullptr);
    EXPECT_TRUE(cache.manager->isQueued("small"));
    EXPECT_TRUE(cache.manager->isQueued("blocker"));
    EXPECT_TRUE(cache.manager->isLoadingSurface());
    cache.loaders->open("blocker");
    // Wait for "small" by binding it: the thread's own bind plus ours.
    cache.loaders->waitStarted("small");
    SurfacePtr small = cache.manager->getSurface("small");
    ASSERT_TRUE(small);
    EXPECT_EQ(cache.manager->getBindCount(small), 2);
    EXPECT_EQ(cache.loaders->loads("small"), 1);
    EXPECT_FALSE(cache.manager->isLoadingSurface());
}

TEST(CSurfaceManagerTest, SynchronousRequestTakesAWaitingNameOutOfTheQueue)
{
    Cache cache(0);
    occupyLoadingThread(cache);
    cache.manager->getSurface("small", true);
    SurfacePtr small = cache.manager->getSurface("small");
    ASSERT_TRUE(small);
    EXPECT_FALSE(cache.manager->isQueued("small"));
    cache.loaders->open("blocker");
    waitIdle(*cache.manager);
    EXPECT_EQ(cache.loaders->loads("small"), 1);
    EXPECT_EQ(cache.manager->getBindCount(small), 1);
}

TEST(CSurfaceManagerTest, SynchronousRequestForTheNameBeingLoadedWaitsForIt)
{
    Cache cache(0);
    cache.loaders->hold("small");
    cache.manager->getSurface("small", true);
    cache.loaders->waitStarted("small");
    SurfacePtr got;
    std::thread frame([&] { got = cache.manager->getSurface("small"); });
    cache.loaders->open("small");
    frame.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(cache.manager->getBoundMap().at("small"), got);
    EXPECT_EQ(cache.manager->getBindCount(got), 2);
    EXPECT_EQ(cache.loaders->loads("small"), 1);
}

TEST(CSurfaceManagerTest, ReleasingByNameCancelsOrUndoesARequest)
{
    Cache cache(0);
    occupyLoadingThread(cache);
    cache.manager->getSurface("small", true);
    cache.manager->releaseSurface("small");
    EXPECT_FALSE(cache.manager->isQueued("small"));
    // Releasing the name under way waits for its load, then gives back the bind it made.
    std::thread frame([&] { cache.manager->releaseSurface("blocker"); });
    cache.loaders->open("blocker");
    frame.join();
    EXPECT_TRUE(cache.manager->getBoundMap().empty());
    EXPECT_EQ(cache.loaders->loads("small"), 0);
}

TEST(CSurfaceManagerTest, ClearingTheQueueLetsTheLoadUnderWayFinish)
{
    Cache cache(0);
    occupyLoadingThread(cache);
    for (const char* name : { "A", "B", "small" })
        cache.manager->getSurface(name, true);
    std::thread frame([&] { cache.manager->clearSurfaceLoadQueue(); });
    // The queue empties at once; the call then waits for "blocker", still held.
    while (cache.manager->isQueued("A") || cache.manager->isQueued("B") || cache.manager->isQueued("small"))
        std::this_thread::yield();
    EXPECT_TRUE(cache.manager->isLoadingSurface());
    cache.loaders->open("blocker");
    frame.join();
    EXPECT_FALSE(cache.manager->isLoadingSurface());
    const auto bound = cache.manager->getBoundMap();
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(cache.manager->getBindCount(bound.at("blocker")), 1);
    for (const char* name : { "A", "B", "small" })
        EXPECT_EQ(cache.loaders->loads(name), 0) << name;
}

TEST(CSurfaceManagerTest, ShutdownDoesNotWorkThroughTheQueue)
{
    Cache cache(0);
    occupyLoadingThread(cache);
    for (int i = 0; i < 50; ++i)
        cache.manager->getSurface("queued" + std::to_string(i), true);
    cache.manager->requestStop();
    cache.loaders->open("blocker");
    cache.manager.reset();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(cache.loaders->loads("queued" + std::to_string(i)), 0) << i;
}

TEST(CSurfaceManagerTest, FrameAndLoadingThreadsShareTheCache)
{
    // Many names bound and released from two threads while the loader works the queue:
    // the books must balance at the end (and ThreadSanitizer must stay quiet).
    Cache cache(3 * MB);
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i) {
        names.push_back("n" + std::to_string(i));
        cache.loaders->setSize(names.back(), 64 + i, 64);
    }
    cache.manager = std::make_unique<CSurfaceManager>(3 * MB, nullptr, cache.loaders);
    auto work = [&](int offset) {
        for (int round = 0; round < 6; ++round)
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::string& name = names[(i + std::size_t(offset)) % names.size()];
                if ((i + std::size_t(round)) % 3 == 0) {
                    cache.manager->getSurface(name, true);
                    cache.manager->releaseSurface(name);
                } else if (SurfacePtr surface = cache.manager->getSurface(name)) {
                    cache.manager->releaseSurface(surface);
                }
            }
    };
    std::thread other(work, 7);
    work(0);
    other.join();
    cache.manager->clearSurfaceLoadQueue();
    std::uint64_t inUse = 0;
    for (const auto& entry : cache.manager->getBoundMap())
        inUse += entry.second->getByteSize();
    for (const auto& entry : cache.manager->getCacheMap())
        inUse += entry.second->getByteSize();
    EXPECT_EQ(cache.manager->getTotal(), inUse);
}

TEST(CSurfaceManagerTest, GameFilesLoadThroughTheStageLoaders)
{
    // The whole road: game files on disk, the stage's loader set, the null renderer's
    // surfaces, a synchronous and an asynchronous bind.
    const auto folder = test::makeTempDir("surface_files");
    test::PngImage png;
    png.sample = [](int x, int y, int c) { return unsigned(x * 10 + y + c); };
    const Bytes pngBytes = test::makePng(png);
    const Bytes jpegBytes = test::makeJpeg(16, 8, 3, [](int, int, int) { return 100u; });
    test::writeFile(folder / "bg01.png", std::string(pngBytes.begin(), pngBytes.end()));
    test::writeFile(folder / "face.JPG", std::string(jpegBytes.begin(), jpegBytes.end()));
    auto loaders = createStageImageLoaders(std::make_shared<CVelmoraPackFileFactory>());
    CSurfaceManager manager(16 * MB, std::make_shared<CNullRenderer>(), loaders);

    SurfacePtr background = manager.getSurface(folder.string() + "/bg01");
    ASSERT_TRUE(background);
    EXPECT_EQ(background->getWidth(), png.width);
    EXPECT_EQ(background->getPixelBits(), ISurface::PIXEL_X8R8G8B8);

    const std::string face = folder.string() + "/face";
    EXPECT_EQ(manager.getSurface(face, true), nullptr);
    while (manager.isLoadingSurface())
        std::this_thread::yield();
    const auto bound = manager.getBoundMap();
    ASSERT_EQ(bound.count(face), 1u) << "the asynchronous load did not bind face.JPG";
    EXPECT_EQ(bound.at(face)->getWidth(), 16);
    EXPECT_EQ(manager.getBindCount(bound.at(face)), 1);
    EXPECT_EQ(manager.getSurface(folder.string() + "/missing"), nullptr);
}

} // namespace
} // namespace velmora
