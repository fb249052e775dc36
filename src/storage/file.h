// CFile: the read-only file on disk, the file-name encoding and the writing helpers.
#pragma once

#include "storage/memory.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// How byte strings that are file names are encoded (also the encoding of script text).
enum FILE_NAME_ENCODING { FILE_NAME_SJIS = 0, FILE_NAME_EUCJP = 1, FILE_NAME_UTF8 = 2 };

// Process-wide; every CFile and CFileName copies it when constructed.
int getFileNameEncoding();
void setFileNameEncoding(int encoding);

// Relative names resolve against this folder (an absolute UTF-8 path, no trailing '/');
// the process's own working directory is never changed. Initially the working directory.
std::string getCurrentFolder();

class CFile;
using CFilePtr = std::shared_ptr<CFile>;

// A read-only file on disk. Names keep the game's encoding and '\' separators; they are
// converted only at the OS boundary. Positions are the object's own: clones never share
// one, and the descriptor closes when the last clone lets go.
class CFile {
public:
    CFile();
    virtual ~CFile();

    // With copyState the new object shares the open descriptor and copies the position.
    virtual CFilePtr clone(bool copyState) const;
    virtual int getEncoding() const { return encoding_; }
    virtual void setEncoding(int encoding) { encoding_ = encoding; }
    // Error flag: false = opened. Closes first if already open.
    virtual bool open(const std::string& name);
    // Bytes read, 0 when not open or at the end.
    virtual size_t read(void* buffer, size_t length);
    // origin 0 from start, 1 from current, 2 from end; 0 on success, -1 when not open or
    // when the target would be negative.
    virtual int seek(int64_t offset, int origin);
    // -1 when not open.
    virtual int64_t tell();
    // Length in bytes; -1 when not open.
    virtual int64_t size();
    // 0, or -1 when not open.
    virtual int close();
    virtual std::string getName() const { return name_; }

    bool isOpen() const { return descriptor_ != nullptr; }
    // Reads from the position to the end into one memory (size checked against the
    // file); null on failure or when nothing remains.
    CMemoryPtr readRemaining();

protected:
    // The shared descriptor: closed once, when the last file object holding it goes.
    struct Descriptor {
        explicit Descriptor(int fd)
            : fd(fd)
        {
        }
        ~Descriptor();
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        int fd;
    };

    // Opens `name` relative to the current folder as a regular file (never a directory).
    bool openPlain(const std::string& name);
    void copyStateTo(CFile& other) const;
    // Small reads are served from a read-ahead buffer of the object's own (decoders read
    // a few bytes at a time); large ones go straight to pread.
    size_t readAt(void* buffer, size_t length, int64_t offset);
    size_t readDirect(void* buffer, size_t length, int64_t offset) const;
    void dropReadAhead() { readAheadSize_ = 0; }
    int64_t fileLength() const;

    int encoding_;
    std::shared_ptr<Descriptor> descriptor_;
    int64_t position_ = 0;
    std::string name_;

private:
    std::vector<uint8_t> readAhead_;
    int64_t readAheadStart_ = 0;
    size_t readAheadSize_ = 0;
};

// Hands decoders a way to open files (and their companion files) the engine's way.
class CFileFactory {
public:
    virtual ~CFileFactory() = default;
    virtual CFilePtr create();
};

struct FileCloser {
    void operator()(std::FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Turns '/' into '\', creates every folder on the way (existing ones are fine) and
// creates the file with mode "wb". With `handle` the open file is handed over; without,
// it is closed at once, leaving an empty file. Error flag: true when it cannot be created.
bool createFileForWriting(
    const std::string& path, FileHandle* handle = nullptr, int encoding = getFileNameEncoding());
// 0 on success, -1 on failure.
int removeFile(const std::string& path, int encoding = getFileNameEncoding());
// Makes `path` the folder relative names resolve against; 0, or -1 when it is no folder.
int setCurrentFolder(const std::string& path, int encoding = getFileNameEncoding());
// Last-write time as seconds since the epoch, 0 when the file cannot be opened; the local
// calendar time goes to `calendar` when given (daylight flag 0).
int64_t getFileModifiedTime(
    const std::string& path, std::tm* calendar = nullptr, int encoding = getFileNameEncoding());

// The OS path of an engine name: converted to UTF-8 from `encoding`, '\' -> '/', made
// absolute against the current folder.
std::string toOsPath(const std::string& name, int encoding);

} // namespace velmora
