// The process start-up: command line, system.ini, lock, folders, then the main window.
#include "app/startup.h"

#include "app/posix/executable_path.h"
#include "app/posix/folders.h"
#include "app/posix/lock_file.h"
#include "app/sdl/message_box.h"
#include "app/startup_messages.h"
#include "app/system_ini.h"
#include "base/log.h"
#include "storage/dynamic_variables.h"
#include "storage/encoding.h"
#include "storage/file.h"
#include "storage/file_name.h"
#include "storage/pack_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace velmora {
namespace {

// What start-up learns on the way, as UTF-8 paths the OS understands.
struct StartupState {
    ApplicationArguments arguments;
    LaunchOptions options;
    std::string executablePath;
    std::string gameFolder;
    std::string rootArchive;
};

// The OS speaks UTF-8; names kept in the store and handed to the file layer are in the
// game's file-name encoding.
std::string fromUtf8(const std::string& text)
{
    switch (getFileNameEncoding()) {
    case FILE_NAME_SJIS:
        return utf8ToSjis(text);
    case FILE_NAME_EUCJP:
        return utf16ToEucjp(utf8ToUtf16(text));
    default:
        return text;
    }
}

std::string toUtf8(const std::string& text)
{
    switch (getFileNameEncoding()) {
    case FILE_NAME_SJIS:
        return sjisToUtf8(text);
    case FILE_NAME_EUCJP:
        return utf16ToUtf8(eucjpToUtf16(text));
    default:
        return text;
    }
}

bool opensAsPlainFile(const std::string& name)
{
    CFile file;
    return !file.open(name);
}

// Absolute, normalised, without a trailing '/' (except for the root itself).
std::string absoluteFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(folder, error);
    if (error)
        path = folder;
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool locateGame(StartupState& state, std::string& error)
{
    state.executablePath = getExecutablePath();
    if (state.executablePath.empty()) {
        error = "velmora: cannot find the path of the executable";
        return true;
    }
    std::string folder = state.options.gameFolder;
    if (folder.empty())
        folder = std::filesystem::path(state.executablePath).parent_path().string();
    state.gameFolder = absoluteFolder(folder);
    if (setCurrentFolder(state.gameFolder, FILE_NAME_UTF8) != 0) {
        error = "velmora: the game folder " + state.gameFolder + " cannot be opened";
        return true;
    }
    return false;
}

// True when another process already holds the game's lock (ini.PreventMultipleProcess).
bool anotherInstanceRuns(CSingleInstanceLock& lock)
{
    std::string name = CDynamicVariables::getInstance().getString("ini.PreventMultipleProcess");
    return !name.empty() && lock.acquire(name) == CSingleInstanceLock::HELD_ELSEWHERE;
}

// From here on names are in the game's encoding: the file layer converts them back to
// UTF-8 at the OS boundary, and scripts see them as the game's own text.
void storePaths(const StartupState& state)
{
    CDynamicVariables& store = CDynamicVariables::getInstance();
    setRootArchiveName(fromUtf8(state.rootArchive));
    store.setString("ApplicationPath", fromUtf8(state.executablePath));
    store.setString("GameDataPath", fromUtf8(state.gameFolder));
}

bool hasKey(const ApplicationArguments& arguments, const char* lower, const char* upper)
{
    return arguments.count(lower) || arguments.count(upper);
}

// Screen-saver mode: true when start-up ends here, quietly (preview, or the settings box).
bool screenSaverEnds(const StartupState& state)
{
    CDynamicVariables& store = CDynamicVariables::getInstance();
    if (!store.getBool("ini.ScreenSaver"))
        return false;
    if (hasKey(state.arguments, "p", "P"))
        return true;
    if (hasKey(state.arguments, "s", "S"))
        return false;
    showStartupMessage(
        toUtf8(store.getString("ini.ScreenSaverTitle")), "", MESSAGE_BOX_PLAIN, !state.options.headless);
    return true;
}

// The save folder is made before the window, so the first save never finds it missing.
void setUpSaveFolder()
{
    CDynamicVariables& store = CDynamicVariables::getInstance();
    std::string folder = resolveSaveFolder(
        store.getString("GameDataPath"), store.getString("ini.SavePath"), store.getInt("ini.SavePathCSIDL"));
    if (!store.getString("ini.SavePath").empty() && !store.getBool("ini.NoSave"))
        createSaveFolder(folder);
    store.setString("SaveDataPath", folder);
}

int reportWindowResult(const MainWindowResult& result, const LaunchOptions& options)
{
    switch (result.status) {
    case MAIN_WINDOW_RAN:
        return result.exitCode;
    case MAIN_WINDOW_NOT_CREATED:
        showStartupMessage(
            kWindowCreationFailedText, kStartupErrorCaption, MESSAGE_BOX_ERROR, !options.headless);
        return 1;
    case MAIN_WINDOW_BOOT_FAILED:
        showStartupMessage(formatBootReport(collectBootReport()), kStartupErrorCaption, MESSAGE_BOX_ERROR,
            !options.headless);
        return 1;
    }
    return 1;
}

// Command line, game folder, root archive and system.ini; error flag, with the text to
// show in error.
bool configure(const std::vector<std::string>& words, StartupState& state, std::string& error)
{
    state.arguments = parseCommandLine(words);
    CDynamicVariables::getInstance().setMap("ApplicationArguments", state.arguments);
    if (readLaunchOptions(state.arguments, state.options, error)) {
        error = "velmora: " + error;
        return true;
    }
    setFileNameEncoding(FILE_NAME_UTF8);
    if (locateGame(state, error))
        return true;
    state.rootArchive = chooseRootArchive(state.gameFolder, state.executablePath);
    setRootArchiveName(state.rootArchive);
    loadSystemIni(CDynamicVariables::getInstance());
    return false;
}

} // namespace

int runApplication(const std::vector<std::string>& words, const CreateMainWindow& createMainWindow)
{
    CDynamicVariables& store = CDynamicVariables::getInstance();
    StartupState state;
    std::string error;
    if (configure(words, state, error)) {
        showStartupMessage(error, kStartupErrorCaption, MESSAGE_BOX_ERROR, !state.options.headless);
        store.clear();
        return 1;
    }
    // Held until the process ends; a second instance leaves without a word or a trace.
    CSingleInstanceLock lock;
    if (anotherInstanceRuns(lock)) {
        store.clear();
        return 0;
    }
    storePaths(state);
    if (screenSaverEnds(state)) {
        store.clear();
        return 0;
    }
    setUpSaveFolder();
    int status = reportWindowResult(createMainWindow(state.options), state.options);
    store.clear();
    return status;
}

std::string chooseRootArchive(const std::string& gameFolder, const std::string& executablePath)
{
    std::string named = gameFolder + "/" + std::filesystem::path(executablePath).stem().string() + ".pfs";
    if (opensAsPlainFile(named))
        return named;
    std::string root = gameFolder + "/root.pfs";
    if (opensAsPlainFile(root))
        return root;
    return executablePath;
}

std::string resolveSaveFolder(const std::string& gameFolder, const std::string& savePath, int csidl)
{
    if (savePath.empty())
        return gameFolder;
    std::string folder = gameFolder;
    std::string special;
    if (csidl >= 0 && getSpecialFolder(csidl, special))
        logMessage(LOG_ERROR, "no folder for SAVEPATH_CSIDL=%d; saves go below the game folder", csidl);
    else if (csidl >= 0)
        folder = fromUtf8(special);
    // Split multibyte-aware: a Shift_JIS trail byte may be 0x5C and is no separator.
    for (const std::string& part : splitPath(savePath, getFileNameEncoding()))
        if (!part.empty())
            folder += "/" + part;
    return folder;
}

bool createSaveFolder(const std::string& folder)
{
    std::string dummy = folder + "/dummy";
    if (createFileForWriting(dummy)) {
        logMessage(LOG_ERROR, "cannot create the save folder %s", toUtf8(folder).c_str());
        return true;
    }
    removeFile(dummy);
    return false;
}

std::string formatBootReport(const BootReport& report)
{
    std::string text
        = kBootReportHeading + report.rootArchive + (report.rootArchiveOpens ? " <OK>" : " <NG>");
    text += kBootReportPatches;
    for (int patch : report.patches)
        text += std::to_string(patch) + " ";
    text += kBootReportHome + report.gameDataPath;
    text += kBootReportSave + report.saveDataPath;
    text += kBootReportBoot + report.boot + "\n";
    return text;
}

BootReport collectBootReport()
{
    CDynamicVariables& store = CDynamicVariables::getInstance();
    std::string root = getRootArchiveName();
    BootReport report;
    report.rootArchive = toUtf8(root);
    report.rootArchiveOpens = opensAsPlainFile(root);
    for (int patch = 0; patch <= 999; ++patch) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", patch);
        if (opensAsPlainFile(root + suffix))
            report.patches.push_back(patch);
    }
    report.gameDataPath = toUtf8(store.getString("GameDataPath"));
    report.saveDataPath = toUtf8(store.getString("SaveDataPath"));
    report.boot = toUtf8(store.getString("ini.Boot"));
    return report;
}

} // namespace velmora
