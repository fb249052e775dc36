// CTouchModule: the interpreter's touch seam, backed by the gesture machine that drives the
// interpreter's input.
#pragma once

#include "input/multi_touch.h"
#include "script/velmora_modules.h"

namespace velmora {

// Each override forwards to the owned CVelmoraTouch, built on the CInputBase given to the
// constructor.
class CTouchModule : public ITouchModule {
public:
    explicit CTouchModule(CInputBase& input)
        : touch(input)
    {
    }

    CVelmoraTouch& getTouch() { return touch; }

    void update(uint32_t now) override { touch.update(now); }
    // The shown flag becomes 1 or 0 for the touch machine.
    void setClickWaitShown(bool shown) override { touch.setClickWait(shown ? 1 : 0); }
    bool hasTouch() override { return touch.isSupported(); }
    int screenDirection() override { return touch.getScreenDirection(); }
    // Defined in the source file: copies the tracked points with their coordinates as floats.
    std::vector<CTouchPoint> touchPoints() override;
    void setUseMultiTouch(int32_t mode) override { touch.setMaxTouches(mode); }
    void setFlickSensitivity(int32_t sensitivity) override { touch.setFlickThreshold(sensitivity); }

private:
    CVelmoraTouch touch;
};

} // namespace velmora
