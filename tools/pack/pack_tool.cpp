// velmora-pack's commands: folders into ".pfs" archives and back, patches, sub-archives.
#include "tools/pack/pack_tool.h"

#include "storage/encoding.h"
#include "storage/file.h"
#include "storage/ini.h"
#include "storage/pack_contents.h"
#include "storage/pack_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <unistd.h>

namespace velmora::pack_tool {
namespace {

namespace fs = std::filesystem;

// Printed by usage() after every invocation error. It covers the four commands that run()
// dispatches and the options parseOptions() accepts.
constexpr const char* kUsage
    = "usage: velmora-pack create [options] ARCHIVE FOLDER\n"
      "       velmora-pack list ARCHIVE\n"
      "       velmora-pack extract [--encoding sjis|utf8] ARCHIVE FOLDER\n"
      "       velmora-pack verify ARCHIVE\n"
      "options of create:\n"
      "  --version N        archive version 0-9 (default 8: content key and scrambling)\n"
      "  --encoding E       entry names in sjis or utf8 (default: CHARSET of FOLDER/system.ini)\n"
      "  --sub NAME         files below the folder NAME go into NAME.pfs beside ARCHIVE\n"
      "  --sub-all          every folder at the top of FOLDER becomes a sub-archive\n"
      "  --patch            write the next patch ARCHIVE.000-.999 with the files that differ\n"
      "                     from ARCHIVE and its patches\n"
      "  --patch-number N   the patch number to write instead of the next free one\n"
      "  --quiet            no progress on the terminal\n";

// Below this many files progress would only flicker.
constexpr size_t kProgressThreshold = 64;

// Filled by parseOptions(). positional holds the command word first and then its arguments, so
// create expects exactly three positional words: the command, ARCHIVE and FOLDER.
struct Options {
    std::vector<std::string> positional;
    int version = kDefaultPackVersion;
    bool versionGiven = false;
    int encoding = -1; // FILE_NAME_SJIS or FILE_NAME_UTF8; -1 = from system.ini / the names
    std::set<std::string> subFolders;
    bool subAll = false;
    bool patch = false;
    // -1 means the next free number after the highest existing patch. Giving --patch-number also
    // sets patch.
    int patchNumber = -1;
    bool quiet = false;
};

// A file found in the folder: its path below the folder ('/' separated, UTF-8).
struct FolderFile {
    // The '/' separated form is the sort key and, after conversion, the entry name. diskPath is
    // the native path used to read the bytes.
    std::string relative;
    std::string diskPath;
};

// Runtime failures exit with 1, while usage() exits with 2 for a wrong invocation.
int fail(const std::string& message)
{
    std::fprintf(stderr, "velmora-pack: %s\n", message.c_str());
    return 1;
}

int usage(const std::string& message)
{
    std::fprintf(stderr, "velmora-pack: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Returns true on failure, the reverse of what the name suggests. At most four digits are
// accepted, so std::stoi cannot overflow: "12345" is refused before conversion. An out-of-range
// number is still stored: "10" for 0-9 sets value to 10 and returns true, so callers must stop on
// true.
bool parseNumber(const std::string& text, int low, int high, int& value)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return true;
    value = std::stoi(text);
    return value < low || value > high;
}

// Accepts two spellings per encoding and returns true for anything else, leaving encoding
// untouched.
bool parseEncoding(const std::string& text, int& encoding)
{
    if (text == "sjis" || text == "shift_jis")
        encoding = FILE_NAME_SJIS;
    else if (text == "utf8" || text == "utf-8")
        encoding = FILE_NAME_UTF8;
    else
        return true;
    return false;
}

// Error flag with the message for usage().
bool parseOptions(const std::vector<std::string>& words, Options& options, std::string& error)
{
    // Options and positional words may be interleaved freely, in any order, before or after the
    // command word.
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Consumes the following word by advancing i, so an option's value is never also taken as
        // a positional word. It sets error only when the value is missing.
        auto value = [&](std::string& out) {
            if (i + 1 >= words.size()) {
                error = word + " needs a value";
                return true;
            }
            out = words[++i];
            return false;
        };
        std::string text;
        if (word == "--version") {
            if (value(text) || parseNumber(text, 0, 9, options.version)) {
                // Keeps the lambda's "needs a value" message if it set one; otherwise reports the
                // allowed range.
                error = error.empty() ? "--version takes a digit 0-9" : error;
                return true;
            }
            options.versionGiven = true;
        } else if (word == "--encoding") {
            if (value(text) || parseEncoding(text, options.encoding)) {
                error = error.empty() ? "--encoding takes sjis or utf8" : error;
                return true;
            }
        } else if (word == "--sub") {
            // The missing-value message was already set by the lambda.
            if (value(text))
                return true;
            options.subFolders.insert(text);
        } else if (word == "--sub-all") {
            options.subAll = true;
        } else if (word == "--patch") {
            options.patch = true;
        } else if (word == "--patch-number") {
            if (value(text) || parseNumber(text, 0, 999, options.patchNumber)) {
                error = error.empty() ? "--patch-number takes 0-999" : error;
                return true;
            }
            // A patch number implies --patch, so --patch itself is optional here.
            options.patch = true;
        } else if (word == "--quiet") {
            options.quiet = true;
        } else if (word.starts_with("--")) {
            error = "unknown option " + word;
            return true;
        } else {
            options.positional.push_back(word);
        }
    }
    return false;
}

// The game's encoding, as the engine decides it: UTF-8 when CHARSET says so, else Shift_JIS.
int folderEncoding(const fs::path& folder)
{
    // A missing system.ini leaves the stream empty, and the empty text is parsed as an empty file.
    std::ifstream in(folder / "system.ini", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CIni ini(FILE_NAME_UTF8);
    ini.parse(text);
    std::string charset = ini.getString("WINDOWS", "CHARSET");
    // Upper-cases ASCII only, so "utf-8" matches, but "UTF8" does not and yields Shift_JIS.
    for (char& c : charset)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return charset == "UTF-8" ? FILE_NAME_UTF8 : FILE_NAME_SJIS;
}

bool isValidUtf8(const std::string& text)
{
    // Counts text as valid UTF-8 only if a round trip through UTF-16 reproduces exactly the same
    // bytes.
    return utf16ToUtf8(utf8ToUtf16(text)) == text;
}

// A '/' separated UTF-8 path as an entry name: '\' separators, the game's encoding.
bool toEntryName(const std::string& relative, int encoding, std::string& name, std::string& error)
{
    std::string converted = relative;
    if (encoding == FILE_NAME_SJIS) {
        converted = utf8ToSjis(relative);
        // Refuses names that do not survive the conversion: the input must be valid UTF-8, and
        // decoding the Shift_JIS bytes must give back the original. With UTF-8 the bytes pass
        // through unchanged.
        if (!isValidUtf8(relative) || sjisToUtf8(converted) != relative) {
            error = "the file name " + relative + " cannot be written in Shift_JIS";
            return true;
        }
    }
    for (char& c : converted)
        if (c == '/')
            c = '\\';
    name = std::move(converted);
    return false;
}

// An entry name as a '/' separated UTF-8 path below the extraction folder; refuses names
// that would climb out of it.
bool toRelativePath(const std::string& name, int encoding, std::string& relative, std::string& error)
{
    // The backslash swap happens after Shift_JIS decoding. Otherwise a 0x5C trailing byte inside a
    // double-byte character would be mistaken for a separator.
    std::string text = encoding == FILE_NAME_SJIS ? sjisToUtf8(name) : name;
    for (char& c : text)
        if (c == '\\')
            c = '/';
    const fs::path path(text);
    // Refuses absolute paths, empty names and any "." or ".." component anywhere. For example,
    // "data\..\x" becomes "data/../x" and is refused, and so is "./a".
    bool climbs = path.is_absolute() || text.empty();
    for (const fs::path& part : path)
        climbs = climbs || part == ".." || part == ".";
    if (climbs) {
        error = "refusing the entry name \"" + text + "\": it points outside the folder";
        return true;
    }
    relative = std::move(text);
    return false;
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code failure;
    // weakly_canonical lets paths that do not exist yet, such as an archive not written so far,
    // still compare equal to a file found on disk.
    return fs::weakly_canonical(a, failure) == fs::weakly_canonical(b, failure);
}

// Every file below folder except the archives being written; sorted, so the walk order
// of the file system never shows in the output.
bool collectFolder(const fs::path& folder, const std::vector<fs::path>& excluded,
    std::vector<FolderFile>& files, std::string& error)
{
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) {
        error = "not a folder: " + folder.string();
        return true;
    }
    fs::recursive_directory_iterator it(folder, failure), end;
    // Incrementing with an error code stops the walk at the first failure instead of throwing; the
    // failure is reported after the loop.
    for (; !failure && it != end; it.increment(failure)) {
        std::error_code typeFailure;
        // is_directory returns false when the type cannot be read, so such an entry is collected
        // as a file.
        if (it->is_directory(typeFailure))
            continue;
        const fs::path path = it->path();
        bool skip = false;
        // Keeps the archive being written, and its ".part" file, out of its own contents when it
        // lies inside FOLDER.
        for (const fs::path& out : excluded)
            skip = skip || sameFile(path, out);
        if (skip)
            continue;
        // generic_string gives '/' separators whatever the platform.
        files.push_back({ fs::relative(path, folder, typeFailure).generic_string(), path.string() });
    }
    if (failure) {
        error = "cannot read the folder " + folder.string() + ": " + failure.message();
        return true;
    }
    // Plain byte-wise std::string ordering of the UTF-8 relative paths.
    std::sort(files.begin(), files.end(),
        [](const FolderFile& a, const FolderFile& b) { return a.relative < b.relative; });
    return false;
}

// Returns true on failure. Reaching end of file is not an error; only a bad stream is.
bool readDiskFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in)
        return true;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad();
}

// Progress callback handed to the writer. It prints only when quiet is off and stderr is a
// terminal. '\r' rewrites one line, and a newline ends it once done equals total.
class CProgress {
public:
    CProgress(bool quiet, const std::string& archive)
        : shown_(!quiet && isatty(2))
        , archive_(archive)
    {
    }
    void operator()(size_t done, size_t total, uint64_t bytes)
    {
        // Archives with fewer than kProgressThreshold files print nothing at all.
        if (!shown_ || total < kProgressThreshold)
            return;
        std::fprintf(stderr, "\r%s: %zu/%zu files, %.1f MiB", archive_.c_str(), done, total,
            static_cast<double>(bytes) / (1024.0 * 1024.0));
        if (done == total)
            std::fprintf(stderr, "\n");
    }

private:
    bool shown_;
    std::string archive_;
};

// Returns true with error set on failure. The entries are moved into the writer.
bool writeArchive(const Options& options, const std::string& archive, std::vector<CPackEntrySource> entries,
    int version, std::string& error)
{
    CPackWriter writer(version);
    if (!options.quiet)
        writer.setProgress(CProgress(options.quiet, archive));
    if (writer.write(archive, std::move(entries), error))
        return true;
    return false;
}

// The leading folder of a relative path, or "" for a file at the top.
std::string leadingFolder(const std::string& relative)
{
    // For example, "bgm/a.ogg" gives "bgm" and "a.ogg" gives "".
    const size_t slash = relative.find('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

int createArchives(const Options& options, const std::string& archive, const fs::path& folder, int encoding)
{
    // Sub-archive name (UTF-8 folder) -> its entries; "" is the archive itself.
    std::map<std::string, std::vector<CPackEntrySource>> groups;
    // Creating the "" key up front means the main archive is always written, even when it is empty
    // or every file goes to a sub-archive.
    groups[""];
    const fs::path archiveFolder = fs::path(archive).parent_path();
    std::vector<fs::path> excluded { fs::path(archive), fs::path(archive + ".part") };
    for (const std::string& sub : options.subFolders) {
        // Each named --sub gets its archive even if no file lies below that folder. Its output
        // names are excluded from collection.
        groups[sub];
        excluded.push_back(archiveFolder / fs::path(sub + ".pfs"));
        excluded.push_back(archiveFolder / fs::path(sub + ".pfs.part"));
    }
    std::vector<FolderFile> files;
    std::string error;
    if (collectFolder(folder, excluded, files, error))
        return fail(error);
    for (const FolderFile& file : files) {
        std::string group = leadingFolder(file.relative);
        // A file stays in the main archive unless its top folder is a chosen sub-archive. With
        // --sub-all, every top folder counts.
        if (!options.subAll && !options.subFolders.count(group))
            group.clear();
        // Strips "group/" from the path. With --sub bgm, "bgm/x.ogg" becomes the entry "x.ogg" in
        // bgm.pfs beside ARCHIVE.
        const std::string inside = group.empty() ? file.relative : file.relative.substr(group.size() + 1);
        std::string name;
        if (toEntryName(inside, encoding, name, error))
            return fail(error);
        groups[group].push_back({ name, file.diskPath });
    }
    // std::map iterates in key order, so the main archive ("") is written first, then the
    // sub-archives alphabetically.
    for (auto& [group, entries] : groups) {
        const std::string target
            = group.empty() ? archive : (archiveFolder / fs::path(group + ".pfs")).string();
        // The count is taken before the entries are moved away.
        const size_t count = entries.size();
        if (writeArchive(options, target, std::move(entries), options.version, error))
            return fail(error);
        std::printf("%s: %zu files, version %d\n", target.c_str(), count, options.version);
    }
    return 0;
}

std::string patchName(const std::string& archive, int number)
{
    char suffix[8];
    // For example, 7 gives "ARCHIVE.007". The 8-byte buffer holds the dot, three digits and the
    // terminator for any number from 0 to 999.
    std::snprintf(suffix, sizeof suffix, ".%03d", number);
    return archive + suffix;
}

// Entry name -> bytes as the engine sees them: the base archive with its patches laid over
// it, a later patch winning.
bool readEffectiveEntries(const std::string& archive, std::map<std::string, std::string>& entries,
    int& highestPatch, int& baseVersion, std::string& error)
{
    highestPatch = -1;
    // Number -1 stands for the base archive, which must open or the whole read fails; missing
    // patch files are skipped. Gaps are allowed: with .000 and .005 present, highestPatch ends as
    // 5.
    for (int number = -1; number <= 999; ++number) {
        const std::string name = number < 0 ? archive : patchName(archive, number);
        std::error_code failure;
        if (number >= 0 && !fs::exists(fs::path(name), failure))
            continue;
        CPackContents contents;
        if (contents.open(name, error))
            return true;
        if (number < 0)
            baseVersion = contents.getVersion();
        else
            highestPatch = number;
        // Assigning into entries[entry] replaces the earlier bytes, so a later patch overrides the
        // base and earlier patches.
        for (const std::string& entry : contents.getNames())
            if (contents.readEntry(entry, entries[entry], error))
                return true;
    }
    return false;
}

int createPatch(const Options& options, const std::string& archive, const fs::path& folder, int encoding)
{
    std::map<std::string, std::string> current;
    int highestPatch = -1;
    // A patch takes the base archive's version unless --version is given.
    int version = kDefaultPackVersion;
    std::string error;
    if (readEffectiveEntries(archive, current, highestPatch, version, error))
        return fail(error);
    if (options.versionGiven)
        version = options.version;
    // The next number follows the highest existing patch; gaps below it are never filled.
    const int number = options.patchNumber >= 0 ? options.patchNumber : highestPatch + 1;
    // This can only happen when patch 999 already exists and no number was given.
    if (number > 999)
        return fail(archive + " already has patch 999; no number is left");
    const std::string target = patchName(archive, number);
    std::vector<FolderFile> files;
    if (collectFolder(
            folder, { fs::path(archive), fs::path(target), fs::path(target + ".part") }, files, error))
        return fail(error);
    std::vector<CPackEntrySource> changed;
    for (const FolderFile& file : files) {
        std::string name;
        std::string bytes;
        // Names use the same encoding as the archive's entries, so the lookup below matches byte
        // for byte.
        if (toEntryName(file.relative, encoding, name, error))
            return fail(error);
        if (readDiskFile(file.diskPath, bytes))
            return fail("cannot read " + file.diskPath);
        const auto it = current.find(name);
        // Only new or changed files go into the patch. Entries whose files were removed from the
        // folder stay visible through the earlier archives.
        if (it == current.end() || it->second != bytes)
            changed.push_back({ name, file.diskPath });
    }
    // An unchanged folder is not an error: it exits with 0 and writes no file.
    if (changed.empty()) {
        std::printf("%s: nothing differs; no patch written\n", archive.c_str());
        return 0;
    }
    const size_t count = changed.size();
    if (writeArchive(options, target, std::move(changed), version, error))
        return fail(error);
    std::printf("%s: %zu files, version %d\n", target.c_str(), count, version);
    return 0;
}

int createCommand(const Options& options)
{
    if (options.positional.size() != 3)
        return usage("create takes ARCHIVE and FOLDER");
    // Patches hold a single archive's entries, so they cannot be combined with sub-archive
    // grouping.
    if (options.patch && (options.subAll || !options.subFolders.empty()))
        return usage("--patch and sub-archives do not go together");
    const std::string& archive = options.positional[1];
    const fs::path folder = fs::path(options.positional[2]);
    // An explicit --encoding overrides the CHARSET read from system.ini.
    const int encoding = options.encoding >= 0 ? options.encoding : folderEncoding(folder);
    if (options.patch)
        return createPatch(options, archive, folder, encoding);
    return createArchives(options, archive, folder, encoding);
}

int listCommand(const Options& options)
{
    if (options.positional.size() != 2)
        return usage("list takes ARCHIVE");
    CPackContents contents;
    std::string error;
    if (contents.open(options.positional[1], error))
        return fail(error);
    // Names that are valid UTF-8 are printed as they are; any other name is decoded from Shift_JIS
    // for display.
    for (const std::string& name : contents.getNames())
        std::printf("%10llu  %s\n", static_cast<unsigned long long>(contents.find(name)->size),
            (isValidUtf8(name) ? name : sjisToUtf8(name)).c_str());
    return 0;
}

// A single name that is not valid UTF-8 makes the whole archive Shift_JIS. All-ASCII names give
// UTF-8, which reads the same in both encodings.
int namesEncoding(const CPackContents& contents)
{
    for (const std::string& name : contents.getNames())
        if (!isValidUtf8(name))
            return FILE_NAME_SJIS;
    return FILE_NAME_UTF8;
}

int extractCommand(const Options& options)
{
    if (options.positional.size() != 3)
        return usage("extract takes ARCHIVE and FOLDER");
    CPackContents contents;
    std::string error;
    if (contents.open(options.positional[1], error))
        return fail(error);
    const int encoding = options.encoding >= 0 ? options.encoding : namesEncoding(contents);
    const fs::path folder = fs::path(options.positional[2]);
    // Extraction stops at the first bad name or entry; files already written are left in place.
    for (const std::string& name : contents.getNames()) {
        std::string relative;
        std::string bytes;
        if (toRelativePath(name, encoding, relative, error) || contents.readEntry(name, bytes, error))
            return fail(error);
        const fs::path path = folder / fs::path(relative);
        std::error_code failure;
        // A failure to create directories is ignored here and surfaces when writing the file
        // fails.
        fs::create_directories(path.parent_path(), failure);
        // Existing files in FOLDER are overwritten.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            return fail("cannot write " + path.string());
    }
    std::printf("%s: %zu files extracted\n", options.positional[1].c_str(), contents.getNames().size());
    return 0;
}

int verifyCommand(const Options& options)
{
    if (options.positional.size() != 2)
        return usage("verify takes ARCHIVE");
    CPackContents contents;
    std::string error;
    if (contents.open(options.positional[1], error))
        return fail(error);
    uint64_t total = 0;
    // Every entry is fully read, so any decoding failure shows up. total adds the decoded sizes.
    for (const std::string& name : contents.getNames()) {
        std::string bytes;
        if (contents.readEntry(name, bytes, error))
            return fail(options.positional[1] + ": " + error);
        total += bytes.size();
    }
    std::printf("%s: version %d%s, %zu entries, %llu bytes: OK\n", options.positional[1].c_str(),
        contents.getVersion(), contents.isScrambled() ? " (scrambled)" : "", contents.getNames().size(),
        static_cast<unsigned long long>(total));
    return 0;
}

} // namespace

// Returns 0 on success, 1 on failure and 2 on a usage error. The command is the first positional
// word.
int run(const std::vector<std::string>& words)
{
    Options options;
    std::string error;
    if (parseOptions(words, options, error))
        return usage(error);
    if (options.positional.empty())
        return usage("no command");
    const std::string& command = options.positional[0];
    if (command == "create")
        return createCommand(options);
    if (command == "list")
        return listCommand(options);
    if (command == "extract")
        return extractCommand(options);
    if (command == "verify")
        return verifyCommand(options);
    return usage("unknown command " + command);
}

} // namespace velmora::pack_tool
