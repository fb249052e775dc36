// CFile over POSIX descriptors read with pread, the process-wide name encoding and folder.
#include "storage/file.h"

#include "storage/os_path.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// Atomic so that any thread may read or change the encoding; each CFile copies the value when it
// is constructed, so a later change leaves existing objects on their old encoding.
std::atomic<int> fileNameEncoding { FILE_NAME_UTF8 };

std::mutex& folderMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Filled once, on first use, from the process working directory, and "/" when getcwd fails. Every
// read and write of it goes through folderMutex, as getCurrentFolder and setCurrentFolder do.
std::string& currentFolder()
{
    static std::string folder = [] {
        char buffer[PATH_MAX];
        return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
    }();
    return folder;
}

} // namespace

int getFileNameEncoding()
{
    return fileNameEncoding.load();
}

void setFileNameEncoding(int encoding)
{
    fileNameEncoding.store(encoding);
}

std::string getCurrentFolder()
{
    std::lock_guard lock(folderMutex());
    // Returns a copy taken under the lock, so a caller never holds a reference that
    // setCurrentFolder could rewrite.
    return currentFolder();
}

std::string toOsPath(const std::string& name, int encoding)
{
    // Convert first: a Shift_JIS trail byte may be 0x5C and is no separator.
    std::string path = os_path::nameToUtf8(name, encoding);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // Absolute names are returned unchanged and never see the current folder.
    if (!path.empty() && path[0] == '/')
        return path;
    const std::string folder = getCurrentFolder();
    // The root folder is handled on its own to avoid a doubled slash: folder "/" with "a/b" gives
    // "/a/b", and folder "/game" gives "/game/a/b".
    return folder == "/" ? "/" + path : folder + "/" + path;
}

// ---- CFile ------------------------------------------------------------------------------

CFile::Descriptor::~Descriptor()
{
    // A descriptor of -1 is never passed to close.
    if (fd >= 0)
        ::close(fd);
}

CFile::CFile()
    : encoding_(getFileNameEncoding())
{
}

CFile::~CFile() = default;

CFilePtr CFile::clone(bool copyState) const
{
    auto file = std::make_shared<CFile>();
    // Without copyState the new object is closed and uses the process-wide encoding that its
    // constructor read.
    if (copyState)
        copyStateTo(*file);
    return file;
}

void CFile::copyStateTo(CFile& other) const
{
    other.encoding_ = encoding_;
    // The descriptor is shared, not duplicated. The read-ahead buffer is not copied, so the clone
    // fills its own on its first small read.
    other.descriptor_ = descriptor_;
    other.position_ = position_;
    other.name_ = name_;
}

bool CFile::open(const std::string& name)
{
    if (isOpen())
        close();
    return openPlain(name);
}

bool CFile::openPlain(const std::string& name)
{
    // Everything is dropped before the open, so a failed open leaves the object closed with
    // position 0. On failure the error flag is true.
    descriptor_.reset();
    readAheadSize_ = 0;
    position_ = 0;
    const int fd = os_path::openRegularFile(toOsPath(name, encoding_));
    if (fd < 0)
        return true;
    descriptor_ = std::make_shared<Descriptor>(fd);
    name_ = name;
    return false;
}

size_t CFile::readAt(void* buffer, size_t length, int64_t offset)
{
    constexpr size_t kSmallRead = 4096;
    constexpr size_t kReadAhead = 65536;
    // Reads of 4096 bytes or more, reads on a closed file and negative offsets bypass the buffer;
    // readDirect returns 0 for the last two.
    if (length >= kSmallRead || !descriptor_ || offset < 0)
        return readDirect(buffer, length, offset);
    // Hit test: with a buffer holding 65536 bytes from offset 1000, 100 bytes at 60000 end at
    // 60100, which is at most 66536, so the read is served from memory.
    const bool inside = readAheadSize_ > 0 && offset >= readAheadStart_
        && offset + static_cast<int64_t>(length) <= readAheadStart_ + static_cast<int64_t>(readAheadSize_);
    if (!inside) {
        readAhead_.resize(kReadAhead);
        readAheadStart_ = offset;
        // Refills from the requested offset. Near the end of the file fewer than 65536 bytes
        // arrive, and none at or past the end.
        readAheadSize_ = readDirect(readAhead_.data(), kReadAhead, offset);
    }
    const int64_t skip = offset - readAheadStart_;
    const size_t available
        = readAheadSize_ > static_cast<size_t>(skip) ? readAheadSize_ - static_cast<size_t>(skip) : 0;
    // A short result means the buffer reached the end of the file. For a 1000-byte file, 10 bytes
    // at 995 give 5.
    const size_t got = std::min(length, available);
    if (got > 0)
        std::memcpy(buffer, readAhead_.data() + skip, got);
    return got;
}

size_t CFile::readDirect(void* buffer, size_t length, int64_t offset) const
{
    if (!descriptor_ || offset < 0)
        return 0;
    auto* target = static_cast<char*>(buffer);
    size_t total = 0;
    // pread may return fewer bytes than asked, so it loops. EINTR is retried, and end of file or
    // an error stops with the bytes gathered so far.
    while (total < length) {
        const ssize_t got = ::pread(descriptor_->fd, target + total, length - total,
            static_cast<off_t>(offset + static_cast<int64_t>(total)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<size_t>(got);
    }
    return total;
}

int64_t CFile::fileLength() const
{
    // fstat runs on each call, so the length follows the file as it is now.
    struct stat info { };
    if (!descriptor_ || ::fstat(descriptor_->fd, &info) != 0)
        return -1;
    return info.st_size;
}

size_t CFile::read(void* buffer, size_t length)
{
    const size_t got = readAt(buffer, length, position_);
    position_ += static_cast<int64_t>(got);
    return got;
}

int CFile::seek(int64_t offset, int origin)
{
    if (!isOpen())
        return -1;
    int64_t base = 0;
    if (origin == 1)
        base = position_;
    else if (origin == 2)
        base = fileLength();
    else if (origin != 0)
        return -1;
    // Rejects a failed fileLength, a negative target and a sum past INT64_MAX. A target past the
    // end is allowed, and reads from there return 0.
    if (base < 0 || (offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        return -1;
    position_ = base + offset;
    return 0;
}

int64_t CFile::tell()
{
    return isOpen() ? position_ : -1;
}

int64_t CFile::size()
{
    return isOpen() ? fileLength() : -1;
}

int CFile::close()
{
    if (!isOpen())
        return -1;
    // Clones that share the descriptor keep it open; only this object lets go of it.
    descriptor_.reset();
    readAheadSize_ = 0;
    position_ = 0;
    name_.clear();
    return 0;
}

CMemoryPtr CFile::readRemaining()
{
    const int64_t length = size();
    const int64_t position = tell();
    // Returns null when nothing remains or when the remainder does not fit the 32-bit size of a
    // CMemory.
    if (length < 0 || position < 0 || position >= length || length - position > UINT32_MAX)
        return nullptr;
    auto memory = std::make_shared<CMemory>(static_cast<uint32_t>(length - position));
    const size_t got = read(memory->data(), memory->size());
    if (got == 0)
        return nullptr;
    // Trims the view to the bytes really read, in case the file shrank after size() was taken.
    memory->shrink(static_cast<uint32_t>(got));
    return memory;
}

CFilePtr CFileFactory::create()
{
    return std::make_shared<CFile>();
}

// ---- writing helpers --------------------------------------------------------------------

bool createFileForWriting(const std::string& path, FileHandle* handle, int encoding)
{
    // Turning '/' into '\' and back in toOsPath means both separators are accepted, and any '/'
    // bytes are converted from the name's encoding together with the rest.
    std::string name = path;
    for (char& c : name) {
        if (c == '/')
            c = '\\';
    }
    const std::string osPath = toOsPath(name, encoding);
    // Every folder on the way; the ones that exist already just fail quietly.
    for (size_t slash = osPath.find('/', 1); slash != std::string::npos; slash = osPath.find('/', slash + 1))
        ::mkdir(osPath.substr(0, slash).c_str(), 0777);
    FileHandle file(std::fopen(osPath.c_str(), "wb"));
    if (!file)
        return true;
    // Without a handle, the FileHandle goes out of scope here and closes the new empty file.
    if (handle)
        *handle = std::move(file);
    return false;
}

int removeFile(const std::string& path, int encoding)
{
    return ::unlink(toOsPath(path, encoding).c_str()) == 0 ? 0 : -1;
}

int setCurrentFolder(const std::string& path, int encoding)
{
    std::string folder = toOsPath(path, encoding);
    // Removes trailing slashes but keeps a lone "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat info { };
    // Checked before the lock is taken. stat follows symbolic links, so a link to a folder is
    // accepted.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return -1;
    std::lock_guard lock(folderMutex());
    currentFolder() = folder;
    return 0;
}

int64_t getFileModifiedTime(const std::string& path, std::tm* calendar, int encoding)
{
    // Uses the same case-tolerant open as CFile, so a directory or a missing file yields 0.
    const int fd = os_path::openRegularFile(toOsPath(path, encoding));
    if (fd < 0)
        return 0;
    struct stat info { };
    const bool failed = ::fstat(fd, &info) != 0;
    ::close(fd);
    if (failed)
        return 0;
    const time_t seconds = info.st_mtime;
    if (calendar) {
        std::tm local {};
        ::localtime_r(&seconds, &local);
        // The daylight flag is forced to 0 even when localtime_r set it.
        local.tm_isdst = 0;
        *calendar = local;
    }
    return static_cast<int64_t>(seconds);
}

} // namespace velmora
