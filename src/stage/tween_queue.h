// A sequence of tweens run one after another as a single tween.
#pragma once

#include "stage/tween.h"

#include <cstddef>
#include <deque>
#include <memory>

namespace velmora {

class CTweenQueue : public ITween {
public:
    void add(std::unique_ptr<ITween> tween);
    std::size_t size() const { return tweens_.size(); }
    bool empty() const { return tweens_.empty(); }

    // Runs the front tween; when it ends the next one starts in the same frame, its
    // delay counted from now.
    bool update(std::uint32_t now) override;
    // Both end every queued tween from the front and leave the queue empty.
    void stop() override { end(false); }
    void finish() override { end(true); }

private:
    void end(bool finishing);

    std::deque<std::unique_ptr<ITween>> tweens_;
    // A completion run from inside update may end this queue (a handler finishing the
    // tweens of its layer); the front tween is then still on the call stack and is
    // dropped only once its update has returned.
    bool updating_ = false;
    bool ending_ = false;
    bool endedWhileUpdating_ = false;
};

} // namespace velmora
