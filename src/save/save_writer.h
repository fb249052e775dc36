// CSaveWriter: compresses and writes save files on a thread of its own, in the order queued.
#pragma once

#include "storage/memory.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

class CSaveWriter {
public:
    // Called on the writer thread after each file: true when it failed.
    using Done = std::function<void(bool failed)>;

    struct Job {
        std::string folder;
        std::string name;
        char kind = 0;
        CMemoryPtr bytes; // serializer bytes
        int encoding = 0;
        Done done;
    };

    CSaveWriter();
    ~CSaveWriter(); // writes what is queued, then stops
    CSaveWriter(const CSaveWriter&) = delete;
    CSaveWriter& operator=(const CSaveWriter&) = delete;

    void push(Job job);
    // Returns once every job queued before the call is on the disk (or failed).
    void flush();

    // The same work on the calling thread; error flag with the reason.
    static bool writeNow(const Job& job, std::string& error);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace velmora
