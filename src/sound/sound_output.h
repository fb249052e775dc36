// ISoundOutput: where the mixer's stream goes, and the backend table that picks one.
#pragma once

#include "sound/mixer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;
    virtual std::string getName() const = 0;
    virtual std::shared_ptr<CMixer> getMixer() = 0;
    // Outputs with a manual clock mix up to `now` (frame clock, ms); devices ignore it.
    virtual void advanceClock(uint32_t) { }
};

using SoundOutputPtr = std::shared_ptr<ISoundOutput>;

// One entry of the output table, in preference order; create returns null when the
// backend cannot start.
struct SoundOutputBackend {
    std::string name;
    std::function<SoundOutputPtr()> create;
};

} // namespace velmora
