// CVelmora::CCaret: the script position and its save form.
#include "script/velmora.h"

namespace velmora {

// Resets only the five wait flags and the deadline; status, position and the sound and video
// channel names stay as they are.
void CVelmora::CCaret::clearWaits()
{
    waitUntil = 0;
    waitTime = waitTextTween = waitTextClearTween = waitSound = waitVideo = false;
}

void CVelmora::CCaret::serialize(CSerializer& serializer) const
{
    int32_t saved = status;
    int32_t savedPrevious = previousStatus;
    // For example, a caret in TransWait with waitTime set is saved as Run, with TransWait as its
    // previous status.
    if (anyWait()) {
        // The wait itself is not stored; the loaded game resumes running the blocks after it.
        saved = Run;
        savedPrevious = status;
    } else if (status > Wait) {
        saved = previousStatus;
    }
    serializer.serialize(1, saved);
    serializer.serialize(2, savedPrevious);
    serializer.serialize(3, file);
    serializer.serialize(4, index);
    serializer.serialize(6, pending);
    serializer.serialize(8, current);
}

void CVelmora::CCaret::deserialize(CSerializer& serializer)
{
    int32_t saved = status;
    int32_t savedPrevious = previousStatus;
    serializer.deserialize(1, saved);
    serializer.deserialize(2, savedPrevious);
    status = static_cast<STATUS>(saved);
    previousStatus = static_cast<STATUS>(savedPrevious);
    serializer.deserialize(3, file);
    serializer.deserialize(4, index);
    serializer.deserialize(5, waitUntil);
    serializer.deserialize(6, pending);
    serializer.deserialize(8, current);
}

void CVelmora::CIconInfo::serialize(CSerializer& serializer) const
{
    serializer.serialize(1, enabled);
    serializer.serialize(2, layer);
}

void CVelmora::CIconInfo::deserialize(CSerializer& serializer)
{
    serializer.deserialize(1, enabled);
    serializer.deserialize(2, layer);
}

} // namespace velmora
