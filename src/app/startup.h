// The process start-up: command line, system.ini, lock, folders, then the main window.
#pragma once

#include "app/command_line.h"

#include <functional>
#include <string>
#include <vector>

namespace velmora {

enum MAIN_WINDOW_STATUS {
    MAIN_WINDOW_RAN, // created, booted and ran until it closed
    MAIN_WINDOW_NOT_CREATED, // no window could be made
    MAIN_WINDOW_BOOT_FAILED, // the window exists but the boot failed: the boot report follows
};

struct MainWindowResult {
    MAIN_WINDOW_STATUS status = MAIN_WINDOW_RAN;
    int exitCode = 0; // the process's exit status after MAIN_WINDOW_RAN
};

// Creates the main window (or the headless runner), runs it to its end and reports how it
// went. Everything start-up decided is in CDynamicVariables by then.
using CreateMainWindow = std::function<MainWindowResult(const LaunchOptions& options)>;

// The whole process: words are argv without the program name. Returns the exit status:
// 1 for a failed start, 0 for the silent second instance and the screen-saver exits.
int runApplication(const std::vector<std::string>& words, const CreateMainWindow& createMainWindow);

// The root archive (absolute UTF-8 path): <executable base>.pfs in the game folder, else
// root.pfs there, else the executable itself (an archive appended to it).
std::string chooseRootArchive(const std::string& gameFolder, const std::string& executablePath);

// The save folder in the current file-name encoding, '/'-separated, without a trailing
// separator. gameFolder is in that encoding too. An empty savePath gives the game folder;
// a negative csidl puts savePath below the game folder, any other below that special
// folder, or below the game folder when the lookup fails. '\' in savePath separates folders.
std::string resolveSaveFolder(const std::string& gameFolder, const std::string& savePath, int csidl);

// Creates the folder chain (error flag, logged).
bool createSaveFolder(const std::string& folder);

// What the boot report says, in UTF-8.
struct BootReport {
    std::string rootArchive;
    bool rootArchiveOpens = false;
    std::vector<int> patches; // numbers n whose "<root>.%03d" opens
    std::string gameDataPath;
    std::string saveDataPath;
    std::string boot;
};
std::string formatBootReport(const BootReport& report);

// Gathers the report from the store and the disk (root archive and patches).
BootReport collectBootReport();

} // namespace velmora
