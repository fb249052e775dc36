// The save writer thread: deflate, write to a temporary, flush, rename, flush the folder.
#include "save/save_writer.h"

#include "base/log.h"
#include "save/save_container.h"
#include "storage/safe_write.h"

#include <vector>

namespace velmora {

// thread_ is the last member declared, so the mutex, both conditions and the queue are built
// before run starts on the new thread.
CSaveWriter::CSaveWriter()
    : thread_([this] { run(); })
{
}

CSaveWriter::~CSaveWriter()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so run cannot test its condition and then miss this change before it
        // sleeps.
        stopping_ = true;
    }
    wake_.notify_all();
    // run drains every queued job before it finds the queue empty and returns, so join waits for
    // pending writes.
    thread_.join();
}

void CSaveWriter::push(Job job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void CSaveWriter::flush()
{
    std::unique_lock lock(mutex_);
    // busy_ covers the job run has already taken off the queue, so an empty queue alone does not
    // end the wait.
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

bool CSaveWriter::writeNow(const Job& job, std::string& error)
{
    std::vector<uint8_t> file;
    const uint8_t* data = job.bytes ? static_cast<const uint8_t*>(job.bytes->data()) : nullptr;
    const std::size_t size = job.bytes ? job.bytes->size() : 0;
    // A true result from encode is treated as failure; a job without bytes is encoded from a null
    // pointer with size 0.
    if (save_container::encode(job.kind, data, size, file)) {
        error = "cannot compress the data";
        return true;
    }
    return writeFileInFolder(job.folder, job.name, file.data(), file.size(), error, job.encoding);
}

void CSaveWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // The lock is released for the write and the callback, so push can queue more jobs
        // meanwhile.
        lock.unlock();
        std::string error;
        const bool failed = writeNow(job, error);
        if (failed)
            logMessage(LOG_ERROR, "save: cannot write %s: %s", job.name.c_str(), error.c_str());
        if (job.done)
            job.done(failed);
        lock.lock();
        busy_ = false;
        if (jobs_.empty())
            idle_.notify_all();
    }
}

} // namespace velmora
