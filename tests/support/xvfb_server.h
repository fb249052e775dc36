// A private Xvfb display for tests that open real windows; they skip when it cannot start.
#pragma once

#include <sys/types.h>

namespace velmora::test {

class CXvfbServer {
public:
    // Starts Xvfb on a display number from `displayBase` plus a share of the process id, so
    // parallel test binaries do not meet, with one screen of `screen` ("1280x720x24"); on
    // success points DISPLAY, the SDL drivers and the leak checker of child engines at it.
    bool start(int displayBase, const char* screen);
    void stop();
    bool isReady() const { return ready; }

private:
    bool waitForSocket();

    pid_t server = -1;
    int display = 0;
    bool ready = false;
};

}  // namespace velmora::test
