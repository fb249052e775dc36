// CSingleInstanceLock: the named single-instance lock (an flock on a per-name lock file).
#pragma once

#include <string>

namespace velmora {

class CSingleInstanceLock {
public:
    enum RESULT {
        ACQUIRED, // this process holds the lock now
        HELD_ELSEWHERE, // another process holds a lock of that name
        UNAVAILABLE, // the lock file could not be made; the caller goes on unguarded
    };

    CSingleInstanceLock() = default;
    ~CSingleInstanceLock();
    CSingleInstanceLock(const CSingleInstanceLock&) = delete;
    CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;

    // Held until release or destruction; a second acquire first releases the first lock.
    RESULT acquire(const std::string& name);
    void release();

    // The lock file for a name: inside the user's runtime folder, named from the hex form of
    // the name's bytes, so no name can act as a path. Very long names keep a hex prefix and
    // add a hash of the whole name, to stay within the file-name limit.
    static std::string lockFilePath(const std::string& name);

private:
    int descriptor_ = -1;
};

} // namespace velmora
