// The one way to write a script-named file: parent resolved inside the folder, temp + rename.
#include "storage/safe_write.h"

#include "storage/os_path.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

// Keeps files that scripts name inside one folder. Each public function converts the name to
// '/'-separated parts and refuses absolute names, folder names and names that climb with "..".
// Each parent folder is resolved with realpath, and any that lands outside the real root is
// rejected. Writing creates missing folders, writes a uniquely named temporary file in the opened
// parent, syncs it, renames it over the leaf and syncs the folder. Reading and removal only walk
// folders that already exist and act on the leaf relative to the parent's descriptor. Descriptor
// closes what it holds when it leaves scope, and all three functions return true on failure with
// the reason in error.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Resolves every link, "." and ".." in the path; the result is empty when a part is missing or
// cannot be resolved, and callers treat that as a refusal.
std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A shared prefix alone is not enough: with root "/a/b", "/a/bc" fails the '/' check while
// "/a/b/c" passes. Both arguments must already be real paths.
bool isInside(const std::string& path, const std::string& root)
{
    if (root == "/")
        return true;
    return path == root
        || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// The components of a relative file name; false when it is absolute, names a folder (a
// trailing separator) or climbs with "..".
bool splitName(const std::string& name, std::vector<std::string>& parts)
{
    if (name.empty() || name.front() == '/' || name.back() == '/')
        return false;
    size_t start = 0;
    // The loop runs until start passes size, so a final part with no trailing '/' is still taken.
    // Empty and "." parts are dropped, so "a//./b" gives {"a","b"}.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
    }
    // A name made only of "." parts and separators, such as "./.", leaves no parts and is refused.
    return !parts.empty();
}

void makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        return; // the realpath check that follows reports it
}

// Creates the folders of `parts` (all but the last) below `root` and returns the real path of
// the parent folder; "" when it does not resolve inside `root`.
std::string resolveParent(const std::string& root, const std::vector<std::string>& parts)
{
    std::string current = root;
    // Each folder is made and then resolved before the next step, so a link at any level is
    // checked against root before anything is created below it. For {"a","b","f.txt"} only a and b
    // are walked; the last part is the file.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        makeFolder(current + "/" + parts[i]);
        current = realPath(current + "/" + parts[i]);
        if (current.empty() || !isInside(current, root))
            return {};
    }
    return current;
}

bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    // write may store fewer bytes than asked, so the loop goes on from where it stopped. It
    // retries an interrupted call and treats a zero return as failure, so it cannot spin.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The leading dot hides the file, and the pid plus the process-wide counter keep names apart
// across processes and threads, e.g. ".save.dat.tmp1234_0" and then ".save.dat.tmp1234_1".
std::string temporaryName(const std::string& leaf)
{
    static std::atomic<unsigned> counter { 0 };
    return "." + leaf + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// Returns true to match the error-flag convention, so callers can write return fail(...).
bool fail(std::string& error, const std::string& reason)
{
    error = reason;
    return true;
}

// The real path of an existing folder below `root` holding the last part; "" when a part is
// missing or a link leads outside. Nothing is created.
std::string existingParent(const std::string& root, const std::vector<std::string>& parts)
{
    std::string current = root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        current = realPath(current + "/" + parts[i]);
        if (current.empty() || !isInside(current, root))
            return {};
    }
    return current;
}

// Opens the parent folder of an existing file named below `folder`; -1 with `error` set.
int openExistingParent(
    const std::string& folder, const std::string& name, int encoding, std::string& leaf, std::string& error)
{
    // Names arrive in the game's encoding with '\' separators; they are converted to UTF-8 and
    // switched to '/' before splitting.
    std::string relative = os_path::nameToUtf8(name, encoding);
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    std::vector<std::string> parts;
    if (!splitName(relative, parts)) {
        error = "the name must stay below its folder";
        return -1;
    }
    // An empty folder means the current directory. The root itself may be a link; comparisons use
    // its real path.
    const std::string root = realPath(toOsPath(folder.empty() ? std::string(".") : folder, encoding));
    const std::string parent = root.empty() ? std::string() : existingParent(root, parts);
    if (parent.empty()) {
        error = "no such folder below its folder";
        return -1;
    }
    // Later calls work relative to this descriptor, so the folder that was checked is the one
    // used.
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        error = std::string("the folder cannot be opened: ") + std::strerror(errno);
    leaf = parts.back();
    return fd;
}

} // namespace

bool removeFileInFolder(const std::string& folder, const std::string& name, std::string& error, int encoding)
{
    std::string leaf;
    Descriptor directory(openExistingParent(folder, name, encoding, leaf, error));
    if (directory.get() < 0)
        return true;
    // With flags 0, unlinkat removes a plain file or a link itself; a folder at the name makes it
    // fail with errno set.
    if (::unlinkat(directory.get(), leaf.c_str(), 0) != 0)
        return fail(error, std::string("cannot remove the file: ") + std::strerror(errno));
    return false;
}

bool readFileInFolder(
    const std::string& folder, const std::string& name, std::string& bytes, std::string& error, int encoding)
{
    std::string leaf;
    Descriptor directory(openExistingParent(folder, name, encoding, leaf, error));
    if (directory.get() < 0)
        return true;
    // O_NOFOLLOW makes the open fail when the leaf is a symbolic link, so the read never goes
    // through it.
    Descriptor file(::openat(directory.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0)
        return fail(error, std::string("cannot open the file: ") + std::strerror(errno));
    // The caller's buffer is cleared only once the file is open, so a failure before this point
    // leaves it untouched.
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(error, std::string("cannot read the file: ") + std::strerror(errno));
        if (got == 0)
            return false;
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

bool writeFileInFolder(const std::string& folder, const std::string& name, const void* data, std::size_t size,
    std::string& error, int encoding)
{
    std::string relative = os_path::nameToUtf8(name, encoding);
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    std::vector<std::string> parts;
    if (!splitName(relative, parts))
        return fail(error, "the name must stay below its folder");
    const std::string rootPath = toOsPath(folder.empty() ? std::string(".") : folder, encoding);
    // The folder itself comes from the engine, not the script: it may be a link, and is made
    // when missing.
    for (size_t slash = rootPath.find('/', 1); slash != std::string::npos;
         slash = rootPath.find('/', slash + 1))
        makeFolder(rootPath.substr(0, slash));
    // Makes the folder itself after the loop has made its ancestors: for "save/slot" the loop
    // makes "save" and this line makes "save/slot".
    makeFolder(rootPath);
    const std::string root = realPath(rootPath);
    if (root.empty())
        return fail(error, "the folder cannot be made");
    const std::string parent = resolveParent(root, parts);
    if (parent.empty())
        return fail(error, "a folder on the way leads outside");
    Descriptor directory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0)
        return fail(error, std::string("the folder cannot be opened: ") + std::strerror(errno));
    const std::string& leaf = parts.back();
    std::string temporary;
    int fd = -1;
    // O_EXCL makes creation fail instead of reusing an existing file or link. Only a name clash
    // (EEXIST) is retried, up to 100 names; any other error stops at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(leaf);
        fd = ::openat(
            directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(error, std::string("cannot create the file: ") + std::strerror(errno));
    Descriptor file(fd);
    // The data is synced before the rename, so the name never points at bytes that are not yet on
    // disk. On failure the temporary file is removed and the old file stays.
    if (!writeAll(file.get(), data, size) || ::fsync(file.get()) != 0) {
        const std::string reason = std::string("cannot write the file: ") + std::strerror(errno);
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        return fail(error, reason);
    }
    // Renaming within one folder descriptor replaces the leaf in one step; a link at the leaf is
    // replaced, not followed.
    if (::renameat(directory.get(), temporary.c_str(), directory.get(), leaf.c_str()) != 0) {
        const std::string reason = std::string("cannot replace the file: ") + std::strerror(errno);
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        return fail(error, reason);
    }
    // Without this the rename itself may be lost in a power cut, leaving the old file.
    if (::fsync(directory.get()) != 0)
        return fail(error, std::string("cannot flush the folder: ") + std::strerror(errno));
    return false;
}

} // namespace velmora
