// What scripts ask of the game window: its title, a browser, full screen and minimizing.
#pragma once

#include "script/velmora_modules.h"

#include <functional>
#include <string>

namespace velmora {

class CGameWindow;

class CSdlWindowControl : public IWindowModule {
public:
    // toggleFullScreen is the window's own switch (the main window's refuses in software).
    CSdlWindowControl(CGameWindow& window, std::function<void()> toggleFullScreen);

    void setCaption(const std::string& utf8) override;
    // SDL hands the address to the desktop's opener without a shell.
    bool openUrl(const std::string& url) override;
    void toggleFullScreen() override;
    void toggleMinimized() override;

private:
    CGameWindow& window;
    std::function<void()> fullScreenSwitch;
};

} // namespace velmora
