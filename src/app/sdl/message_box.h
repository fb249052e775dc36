// Start-up message boxes: the one place before the main window that talks to the desktop.
#pragma once

#include <string>

namespace velmora {

enum MESSAGE_BOX_ICON { MESSAGE_BOX_PLAIN, MESSAGE_BOX_ERROR };

// Whether a desktop can show a box: a display is named and CI is not set (CI runs have no
// window even when an X server happens to be up).
bool isDisplayAvailable();

// Shows a modal box with an OK button (text and caption in UTF-8) and waits for it to
// close. Error flag: true when no box could be shown.
bool showMessageBox(const std::string& text, const std::string& caption, MESSAGE_BOX_ICON icon);

// A start-up message: in a box when windows are allowed and a display is there, otherwise
// (or when the box fails) the text alone on stderr.
void showStartupMessage(
    const std::string& text, const std::string& caption, MESSAGE_BOX_ICON icon, bool allowWindow);

} // namespace velmora
