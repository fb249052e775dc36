// CProcessCommunication: shm_open/mmap for the mapping, sem_open for the two events.
#include "net/posix/process_communication.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

// Implements a one-slot request/reply channel between two processes over a shared mapping and two
// named semaphores. The debugger side creates the objects; the engine side opens them only after
// checking owner and mode, and takes the mapping's size from the object itself. The engine's send
// writes the length and bytes, posts the server semaphore and sets waiting_. Further sends are
// queued until poll finds the client semaphore posted, hands the reply to the handler and sends
// the oldest queued message. On the debugger side, receive waits on the server semaphore and reply
// answers through the client one. Every bool result is an error flag.
struct CProcessCommunication::CEvents {
    sem_t* server = SEM_FAILED;
    sem_t* client = SEM_FAILED;
};

namespace {

// The leading slash is what shm_open and sem_open expect in a name. Base "Velmora_Debug" with
// suffix "_map" gives "/Velmora_Debug_map".
std::string objectName(const std::string& base, const char* suffix)
{
    return "/" + base + suffix;
}

// glibc keeps named semaphores as files under /dev/shm with this prefix.
std::string semaphoreFile(const std::string& base, const char* suffix)
{
    return "/dev/shm/sem." + base + suffix;
}

bool isPrivateToUs(const struct stat& info)
{
    // Requires a regular file owned by the effective user with no group or other bits. For
    // example, 0600 passes, while 0640 fails because 0640 & 077 is 040.
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// The clock is CLOCK_REALTIME because sem_timedwait takes an absolute realtime deadline. For
// example, 1500 ms adds 1 s and 500,000,000 ns; if tv_nsec was 700,000,000 it reaches
// 1,200,000,000 and carries to 200,000,000 with one more second.
timespec deadlineAfter(int timeoutMs)
{
    timespec deadline {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

// false when the semaphore was taken before the deadline.
bool waitUntil(sem_t* event, const timespec& deadline)
{
    // An interrupted wait retries against the same absolute deadline, so signals do not lengthen
    // the total wait. Any other failure, such as a timeout, returns true.
    for (;;) {
        if (sem_timedwait(event, &deadline) == 0)
            return false;
        if (errno != EINTR)
            return true;
    }
}

} // namespace

CProcessCommunication::CProcessCommunication(ROLE role, std::string baseName, std::size_t mappingSize)
    : role_(role)
    , baseName_(std::move(baseName))
    , size_(mappingSize)
    , events_(std::make_unique<CEvents>())
{
    // Open and create failures are not thrown. They leave error_ set and memory_ null, so
    // isConnected reports them.
    if (role_ == ROLE_ENGINE)
        openObjects();
    else
        createObjects();
}

CProcessCommunication::~CProcessCommunication()
{
    closeObjects();
    // Only the creating side removes the names. An engine that goes away leaves the objects for
    // the debugger.
    if (role_ == ROLE_DEBUGGER) {
        shm_unlink(objectName(baseName_, "_map").c_str());
        sem_unlink(objectName(baseName_, "_server").c_str());
        sem_unlink(objectName(baseName_, "_client").c_str());
    }
}

// fail returns true so that callers can return it directly as their error flag, and it releases
// whatever was opened before the failure.
bool CProcessCommunication::fail(std::string error)
{
    error_ = std::move(error);
    closeObjects();
    return true;
}

void CProcessCommunication::closeObjects()
{
    // Each handle is reset after closing, so a second call, as from the destructor after fail,
    // releases nothing twice.
    if (memory_)
        munmap(memory_, size_);
    memory_ = nullptr;
    if (events_->server != SEM_FAILED)
        sem_close(events_->server);
    if (events_->client != SEM_FAILED)
        sem_close(events_->client);
    events_->server = events_->client = SEM_FAILED;
}

bool CProcessCommunication::openObjects()
{
    const std::string map = objectName(baseName_, "_map");
    int fd = shm_open(map.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0)
        return fail("no debugger: " + map + " does not exist");
    struct stat info { };
    // Another user could have made the objects first to read the game's log or feed it.
    if (fstat(fd, &info) != 0 || !isPrivateToUs(info) || info.st_size < 8
        || static_cast<uint64_t>(info.st_size) > kMaxMappingSize) {
        close(fd);
        return fail(map + " is not a mapping of this user with mode 0600");
    }
    size_ = static_cast<std::size_t>(info.st_size);
    void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (memory == MAP_FAILED)
        return fail(map + " cannot be mapped: " + std::strerror(errno));
    memory_ = static_cast<uint8_t*>(memory);
    for (const char* suffix : { "_server", "_client" }) {
        struct stat semInfo { };
        // lstat does not follow links, so a symbolic link in place of the semaphore file fails the
        // regular-file test.
        if (lstat(semaphoreFile(baseName_, suffix).c_str(), &semInfo) != 0 || !isPrivateToUs(semInfo))
            return fail(objectName(baseName_, suffix) + " is not a semaphore of this user with mode 0600");
        // An oflag of 0 only opens an existing semaphore and never creates one.
        sem_t* event = sem_open(objectName(baseName_, suffix).c_str(), 0);
        if (event == SEM_FAILED)
            return fail(objectName(baseName_, suffix) + " cannot be opened: " + std::strerror(errno));
        (suffix[1] == 's' ? events_->server : events_->client) = event;
    }
    return false;
}

bool CProcessCommunication::createObjects()
{
    // The engine has already checked that the objects belong to this user with mode 0600.
    if (size_ < 8 || size_ > kMaxMappingSize)
        return fail("mapping size out of range");
    const std::string map = objectName(baseName_, "_map");
    // Unlinking first lets O_EXCL succeed while still guaranteeing that the mapping is a fresh
    // object made by this call.
    shm_unlink(map.c_str());
    int fd = shm_open(map.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(map + " cannot be created: " + std::strerror(errno));
    // fchmod sets exactly 0600, whatever the umask took from shm_open's mode.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size_)) != 0) {
        close(fd);
        return fail(map + " cannot be sized: " + std::strerror(errno));
    }
    void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (memory == MAP_FAILED)
        return fail(map + " cannot be mapped: " + std::strerror(errno));
    memory_ = static_cast<uint8_t*>(memory);
    for (const char* suffix : { "_server", "_client" }) {
        const std::string name = objectName(baseName_, suffix);
        sem_unlink(name.c_str());
        // Each semaphore starts at 0, so the first wait blocks until the other side posts.
        sem_t* event = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
        if (event == SEM_FAILED)
            return fail(name + " cannot be created: " + std::strerror(errno));
        (suffix[1] == 's' ? events_->server : events_->client) = event;
    }
    return false;
}

bool CProcessCommunication::write(const void* bytes, std::size_t length)
{
    if (!isConnected() || length > getCapacity())
        return true;
    const uint32_t value = static_cast<uint32_t>(length);
    // The length is little-endian in bytes 0 to 3. For example, 300 (0x12C) is written as 0x2C,
    // 0x01, 0, 0, and the payload follows at offset 4.
    for (int i = 0; i < 4; ++i)
        memory_[i] = static_cast<uint8_t>(value >> (8 * i));
    if (length)
        std::memcpy(memory_ + 4, bytes, length);
    return false;
}

bool CProcessCommunication::readMessage(std::string& message)
{
    message.clear();
    // The length is read once: the other process could change it while we copy.
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(memory_[i]) << (8 * i);
    // A length beyond this side's own capacity is refused, but the link stays connected.
    if (length > getCapacity()) {
        error_ = "refused a message claiming " + std::to_string(length) + " bytes";
        return true;
    }
    message.assign(reinterpret_cast<const char*>(memory_ + 4), length);
    return false;
}

bool CProcessCommunication::send(const void* bytes, std::size_t length)
{
    if (!isConnected() || length > getCapacity())
        return true;
    // The queued string holds a copy of the bytes, so the caller's buffer may be reused at once.
    if (waiting_) {
        queue_.emplace_back(static_cast<const char*>(bytes), length);
        return false;
    }
    write(bytes, length);
    sem_post(events_->server);
    waiting_ = true;
    return false;
}

void CProcessCommunication::takeReply()
{
    std::string reply;
    // waiting_ is cleared before reading, so even a refused reply ends the wait and lets the queue
    // move on. Trailing zeros are stripped, so "print(1)\0" reaches the handler as "print(1)".
    waiting_ = false;
    if (readMessage(reply))
        return;
    while (!reply.empty() && reply.back() == '\0')
        reply.pop_back();
    if (replyHandler_)
        replyHandler_(reply);
}

void CProcessCommunication::poll()
{
    if (!isConnected() || role_ != ROLE_ENGINE)
        return;
    // sem_trywait never blocks. At most one queued message goes per poll, and sending it sets
    // waiting_ again.
    if (waiting_ && sem_trywait(events_->client) == 0)
        takeReply();
    if (!waiting_ && !queue_.empty()) {
        std::string next = std::move(queue_.front());
        queue_.pop_front();
        send(next.data(), next.size());
    }
}

bool CProcessCommunication::flush(int timeoutMs)
{
    if (!isConnected() || role_ != ROLE_ENGINE)
        return queue_.empty() && !waiting_;
    // One deadline covers every round trip, so three queued messages must all be answered within
    // the same timeoutMs.
    const timespec deadline = deadlineAfter(timeoutMs);
    while (waiting_ || !queue_.empty()) {
        if (waiting_) {
            if (waitUntil(events_->client, deadline))
                return false;
            takeReply();
        }
        poll();
    }
    return true;
}

bool CProcessCommunication::receive(std::string& message, int timeoutMs)
{
    message.clear();
    if (!isConnected() || role_ != ROLE_DEBUGGER || waitUntil(events_->server, deadlineAfter(timeoutMs)))
        return true;
    waiting_ = true; // the engine now waits for our reply
    return readMessage(message);
}

bool CProcessCommunication::reply(const void* bytes, std::size_t length)
{
    // A message too long for the mapping is refused before the engine is signalled.
    if (!isConnected() || role_ != ROLE_DEBUGGER || write(bytes, length))
        return true;
    waiting_ = false;
    sem_post(events_->client);
    return false;
}

void CProcessCommunication::writeRawLength(uint32_t length)
{
    if (!isConnected())
        return;
    for (int i = 0; i < 4; ++i)
        memory_[i] = static_cast<uint8_t>(length >> (8 * i));
    // The peer's semaphore is posted, and waiting_ is updated as a real send or reply would update
    // it, so a test can make the other side read the forged length.
    sem_post(role_ == ROLE_ENGINE ? events_->server : events_->client);
    if (role_ == ROLE_ENGINE)
        waiting_ = true;
    else
        waiting_ = false;
}

} // namespace velmora
