// What a renderer needs of the main window: its client area and a place to show pixels.
#pragma once

namespace velmora {

class ISurface;

class IRenderWindow {
public:
    virtual ~IRenderWindow() = default;

    virtual int getClientWidth() const = 0;
    virtual int getClientHeight() const = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    // Shows the rectangle (right and bottom inclusive) of a finished back buffer at the
    // same place of the client area; the software compositor's only way out.
    virtual void present(ISurface& backBuffer, int left, int top, int right, int bottom) = 0;
};

} // namespace velmora
