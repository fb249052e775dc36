// A private Xvfb display for tests that open real windows; they skip when it cannot start.
#pragma once

#include <sys/types.h>

namespace velmora::test {

class CXvfbServer {
public:
    // Starts Xvfb on a free display that the server picks (so parallel test binaries never
    // meet; `displayBase` is no longer used), with one screen of `screen` ("1280x720x24"); on
    // success points DISPLAY, the SDL drivers and the leak checker of child engines at it.
    bool start(int displayBase, const char* screen);
    void stop();
    bool isReady() const { return ready; }

private:
    bool readDisplayNumber(int fd);
    bool waitForSocket();

    pid_t server = -1;
    int display = 0;
    bool ready = false;
};

} // namespace velmora::test
