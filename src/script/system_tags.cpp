// System and control tags: the window, the log and debugger, right-click, hide and avoid,
// exec, file operations, native plug-ins, save synchronisation and the full reset.
#include "script/escaped_split.h"
#include "script/velmora.h"
#include "storage/pack_file.h"
#include "storage/safe_write.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmora {
namespace {

constexpr const char* kMsgFileNotFound = "ファイルが見つかりません。";
constexpr const char* kMsgCannotCreate = "書き込み先ファイルが作成できません。";

bool flagOf(const CScriptBlock& block, const char* name)
{
    return block.getFlagOrOn(name);
}

int32_t intOf(const CScriptBlock& block, const char* name)
{
    return static_cast<int32_t>(std::atoi(block.getParam(name).c_str()));
}

// Names split at "," without an escape character; empty pieces name nothing.
std::set<std::string> nameSet(CVelmora& velmora, const std::string& text)
{
    std::set<std::string> names;
    for (std::string& name : splitEscaped(text, velmora.getEncoding(), ',', '\0'))
        if (!name.empty())
            names.insert(std::move(name));
    return names;
}

void debugTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    if (block.hasParam("mode"))
        velmora.setDebugMode(intOf(block, "mode"));
    if (block.hasParam("level"))
        velmora.setDebugLevel(intOf(block, "level"));
    if (velmora.getDebugMode() == 2)
        velmora.getModules().debug->openLink();
    if (!block.hasParam("server"))
        return;
    // Taken as a 16-bit number, as a port is; the range keeps the server off system ports.
    const auto port = static_cast<uint16_t>(std::atoi(block.getParam("server").c_str()));
    if (port >= 1024 && port <= 49151)
        (void)velmora.getModules().debug->startServer(port, block.getParam("server_root"));
}

void debugprintTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    velmora.log(intOf(block, "level"), "%s(%d): %s", velmora.getCaret().file.c_str(), block.getLine(),
        block.getParam("data").c_str());
}

void debugreloadTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    velmora.reloadScripts(block.getParam("dialog") != "0");
}

void captionTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    velmora.getModules().window->setCaption(velmora.toUtf8(block.getParam("data")));
}

// Only web and mail addresses reach the desktop: a leading "-" could pass as an option to
// the opener, and other schemes (file:, custom handlers) could start programs.
bool isOpenableUrl(const std::string& url)
{
    if (url.empty() || url.front() == '-')
        return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f)
            return false;
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

void openbrowserTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    const std::string url = velmora.toUtf8(block.getParam("url"));
    if (!isOpenableUrl(url)) {
        velmora.logTag(LOG_ERROR, block, "%s", "only http, https and mailto addresses are opened");
        return;
    }
    if (velmora.getModules().window->openUrl(url))
        velmora.logTag(LOG_NOTE, block, "%s", "the address could not be handed to the desktop");
}

void rclickTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    velmora.setRightClickEnabled(flagOf(block, "allow"));
    if (block.hasParam("file"))
        velmora.setRightClickFile(block.getParam("file"));
}

void avoidTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    velmora.setAvoidFile(block.getParam("file"));
    velmora.setAvoidWindowButtonMode(intOf(block, "windowbutton"));
}

void unisonTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    std::string error = velmora.getModules().http->synchronizeSaveFile(block.getParam("file"),
        block.getParam("server"), block.getParam("appname"), block.getParam("id"), block.getParam("pass"));
    if (error.empty())
        return;
    velmora.logTag(LOG_ERROR, block, "%s", error.c_str());
    velmora.getVariables().setString("s.result", error);
}

void resetTag(CVelmora& velmora, CScriptBlock&, bool)
{
    velmora.getModules().saveData->snapshot("", true);
    (void)velmora.initialize(true); // a boot script that fails to load is logged
    velmora.getVariables().clearForLoad();
}

void hideTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    velmora.setHideEnabled(flagOf(block, "allow"));
    if (block.hasParam("window"))
        velmora.hideLayers() = nameSet(velmora, block.getParam("window"));
}

void execTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    const std::string& command = block.getParam("command");
    IWindowModule& window = *velmora.getModules().window;
    if (command == "rclick") {
        // Asked from inside the menu it leaves the menu: a pending open request would
        // otherwise reopen the menu as soon as it closed.
        if (velmora.isRightClickMode())
            velmora.requestRightClickLeave();
        else
            velmora.requestRightClick();
        velmora.waitForRequest();
    } else if (command == "automode") {
        velmora.setAutoMode(flagOf(block, "mode"), true);
    } else if (command == "skip") {
        velmora.setCommandSkip(
            block.hasParam("mode") ? flagOf(block, "mode") : !velmora.isCommandSkip(), true);
    } else if (command == "hide") {
        velmora.requestHide();
        velmora.waitForRequest();
    } else if (command == "backlog") {
        velmora.requestBacklog();
        velmora.waitForRequest();
    } else if (command == "fullscreen") {
        window.toggleFullScreen();
    } else if (command == "minimize") {
        window.toggleMinimized();
    }
}

// Where a script-named file may be: a relative name is the game folder's; an absolute one
// (as `$s.savepath` gives) must lie in the game or the save folder. False when it is neither.
bool placeOf(CVelmora& velmora, std::string name, std::string& folder, std::string& relative)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const CVelmora::CStartup& startup = velmora.getStartup();
    for (const std::string* base : { &startup.saveDataPath, &startup.gameDataPath }) {
        std::string root = *base;
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        if (!root.empty() && name.size() > root.size() + 1 && name.compare(0, root.size(), root) == 0
            && name[root.size()] == '/') {
            folder = root;
            relative = name.substr(root.size() + 1);
            return CVelmora::isSafeScriptName(relative);
        }
    }
    folder = startup.gameDataPath;
    relative = name;
    return CVelmora::isSafeScriptName(relative);
}

void fileCopy(CVelmora& velmora, const CScriptBlock& block)
{
    std::string folder;
    std::string relative;
    std::string bytes;
    std::string error;
    bool missing = !placeOf(velmora, block.getParam("src"), folder, relative);
    if (!missing) {
        // Game data may sit in a pack archive; a file in the save folder is read directly.
        missing = folder == velmora.getStartup().gameDataPath
            ? readGameFile(relative, bytes)
            : readFileInFolder(folder, relative, bytes, error);
    }
    if (missing) {
        velmora.logTag(LOG_ERROR, block, "%s", velmora.engineText(kMsgFileNotFound).c_str());
        return;
    }
    if (!placeOf(velmora, block.getParam("dst"), folder, relative)
        || writeFileInFolder(folder, relative, bytes.data(), bytes.size(), error)) {
        velmora.logTag(LOG_ERROR, block, "%s", velmora.engineText(kMsgCannotCreate).c_str());
        return;
    }
}

void fileTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    const std::string& command = block.getParam("command");
    if (command == "copy") {
        fileCopy(velmora, block);
    } else if (command == "delete") {
        std::string folder;
        std::string relative;
        std::string error;
        // Failures go unreported, as a plain delete's do; a refused name is noted for the author.
        if (!placeOf(velmora, block.getParam("target"), folder, relative))
            velmora.logTag(LOG_NOTE, block, "%s", "only files of the game and save folders are deleted");
        else
            (void)removeFileInFolder(folder, relative, error);
    } else if (command == "clear_cache") {
        clearFileCaches();
    }
}

void callnativeTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    std::string result = velmora.getModules().native->call(
        block.getParam("module"), block.getParam("method"), block.getParam("param"));
    velmora.getVariables().setString(block.getParam("result"), result);
}

} // namespace

void registerSystemTags(CVelmora& velmora)
{
    velmora.registerTag("debug", debugTag);
    velmora.registerTag("debugprint", debugprintTag);
    velmora.registerTag("debugreload", debugreloadTag);
    velmora.registerTag("caption", captionTag);
    velmora.registerTag("openbrowser", openbrowserTag);
    velmora.registerTag("rclick", rclickTag);
    velmora.registerTag("avoid", avoidTag);
    velmora.registerTag("unison", unisonTag);
    velmora.registerTag("reset", resetTag);
    velmora.registerTag("hide", hideTag);
    velmora.registerTag("exec", execTag);
    velmora.registerTag("file", fileTag);
    velmora.registerTag("callnative", callnativeTag);
}

} // namespace velmora
