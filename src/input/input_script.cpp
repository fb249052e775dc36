// The headless event file parser and the scripted device that replays it.
#include "input/input_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmora {
namespace {

// The finger a `touch` line uses: far above the numbers a file gives its own fingers.
constexpr int kTapFinger = 1000;

// Strips spaces, tabs and carriage returns from both ends, so lines of a file with CRLF ends parse
// too, since lines are split at '\n' only. An empty or all-blank view gives an empty view.
std::string_view trim(std::string_view s)
{
    const char* blanks = " \t\r";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // The last non-blank position always exists once a first one does. Example: "  ab " gives
    // first 2 and last 3, so substr(2, 2) is "ab".
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Splits off the next blank-separated word.
std::string_view nextWord(std::string_view& rest)
{
    // Leading blanks are trimmed first. Afterwards rest starts with the blank that ended the word,
    // and the next call trims it away.
    rest = trim(rest);
    size_t end = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, end);
    // With no blank after the word, the whole remainder is the word and rest becomes empty. An
    // empty rest yields an empty word.
    rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end);
    return word;
}

// Succeeds only when the whole word is the number: "12" passes, "12x" fails because from_chars
// stops at 'x', and "" fails. A value out of the type's range also fails. Serves both int and
// int64_t fields.
template <typename T> bool readNumber(std::string_view word, T& value)
{
    if (word.empty())
        return false;
    auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    return result.ec == std::errc() && result.ptr == word.data() + word.size();
}

// Names are compared whole, so "touch" never matches "touchdown" and the order of entries does not
// matter.
const struct {
    std::string_view name;
    CInputEvent::KIND kind;
} kEventNames[] = {
    { "click", CInputEvent::CLICK },
    { "rclick", CInputEvent::RCLICK },
    { "move", CInputEvent::MOVE },
    { "key", CInputEvent::KEY },
    { "down", CInputEvent::DOWN },
    { "up", CInputEvent::UP },
    { "wheel", CInputEvent::WHEEL },
    { "text", CInputEvent::TEXT },
    { "compose", CInputEvent::COMPOSE },
    { "touchdown", CInputEvent::TOUCHDOWN },
    { "touchmove", CInputEvent::TOUCHMOVE },
    { "touchup", CInputEvent::TOUCHUP },
    { "touch", CInputEvent::TAP },
    { "direction", CInputEvent::DIRECTION },
    { "close", CInputEvent::CLOSE },
};

// Leaves kind untouched when no name matches.
bool readKind(std::string_view word, CInputEvent::KIND& kind)
{
    for (const auto& entry : kEventNames)
        if (entry.name == word) {
            kind = entry.kind;
            return true;
        }
    return false;
}

// Reads the arguments after the kind; returns the problem, or empty when the line is good.
std::string readArguments(CInputEvent& event, std::string_view rest)
{
    // The meaning of event.x depends on the kind: a pointer x, a key code, a notch count or a
    // screen direction.
    switch (event.kind) {
    case CInputEvent::TEXT:
    case CInputEvent::COMPOSE:
        // The rest of the line, trimmed, is the text. It may be empty, which for COMPOSE ends the
        // composition. The early return skips the leftover-text check below.
        event.text = std::string(trim(rest));
        return {};
    case CInputEvent::TOUCHDOWN:
    case CInputEvent::TOUCHMOVE:
    case CInputEvent::TOUCHUP:
        // Finger numbers must not be negative, but coordinates may be. Evaluation stops at the
        // first failing word.
        if (!readNumber(nextWord(rest), event.id) || event.id < 0 || !readNumber(nextWord(rest), event.x)
            || !readNumber(nextWord(rest), event.y))
            return "expected a finger number >= 0 and two integer coordinates X Y";
        break;
    case CInputEvent::TAP:
    case CInputEvent::CLICK:
    case CInputEvent::RCLICK:
    case CInputEvent::MOVE:
        if (!readNumber(nextWord(rest), event.x) || !readNumber(nextWord(rest), event.y))
            return "expected two integer coordinates X Y";
        break;
    case CInputEvent::KEY:
    case CInputEvent::DOWN:
    case CInputEvent::UP:
        // The range is 0..KEY_CODE_LIMIT-1, which is 0..319 as the message says.
        if (!readNumber(nextWord(rest), event.x) || event.x < 0 || event.x >= KEY_CODE_LIMIT)
            return "expected a key code 0..319";
        break;
    case CInputEvent::WHEEL:
        // Zero notches are refused, and the count is at most 1000 in either direction.
        if (!readNumber(nextWord(rest), event.x) || event.x == 0 || std::abs(event.x) > 1000)
            return "expected a non-zero notch count -1000..1000";
        break;
    case CInputEvent::DIRECTION:
        if (!readNumber(nextWord(rest), event.x) || event.x < 0 || event.x > 3)
            return "expected a screen direction 0..3";
        break;
    case CInputEvent::CLOSE:
        break;
    }
    // Any word left after the expected arguments fails the line, so "5 click 10 20 30" is
    // rejected.
    if (!trim(rest).empty())
        return "unexpected text after the event";
    return {};
}

// Returns an empty string on success. Blank lines and lines whose first word starts with '#' add
// nothing. An event is appended only when its whole line is good.
std::string parseLine(std::string_view line, std::vector<CInputEvent>& events)
{
    std::string_view rest = line;
    std::string_view frameWord = nextWord(rest);
    if (frameWord.empty() || frameWord.front() == '#')
        return {};
    CInputEvent event;
    if (!readNumber(frameWord, event.frame) || event.frame < 0)
        return "expected a frame number >= 0";
    std::string_view kindWord = nextWord(rest);
    // A '#' stuck to the kind word, as in "3 close#done", cuts the word there and drops the rest
    // of the line.
    if (size_t hash = kindWord.find('#'); hash != std::string_view::npos) {
        kindWord = kindWord.substr(0, hash);
        rest = {};
    }
    if (!readKind(kindWord, event.kind))
        return "unknown event (expected click, rclick, move, key, down, up, wheel, text, compose, "
               "touchdown, touchmove, touchup, touch, direction or close)";
    // Committed and composed text is taken whole, '#' included; elsewhere '#' starts a comment.
    if (event.kind != CInputEvent::TEXT && event.kind != CInputEvent::COMPOSE)
        rest = rest.substr(0, rest.find('#'));
    std::string problem = readArguments(event, rest);
    if (problem.empty())
        events.push_back(std::move(event));
    return problem;
}

} // namespace

// Note the inverted result: true means failure. Because the loop runs while start <= size, a last
// line without '\n' is parsed, and so is the empty piece after a final '\n', which counts as
// blank. Empty source gives no events and false. Parsing stops at the first bad line, leaving the
// events before it in the vector unsorted.
bool parseInputScript(
    std::string_view source, std::vector<CInputEvent>& events, int& errorLine, std::string& errorMessage)
{
    events.clear();
    int lineNumber = 0;
    size_t start = 0;
    while (start <= source.size()) {
        ++lineNumber;
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos)
            end = source.size();
        std::string problem = parseLine(source.substr(start, end - start), events);
        if (!problem.empty()) {
            errorLine = lineNumber;
            errorMessage = problem;
            return true;
        }
        start = end + 1;
    }
    // A stable sort keeps file order among events of one frame, and beginFrame applies them in
    // that order.
    std::stable_sort(events.begin(), events.end(),
        [](const CInputEvent& a, const CInputEvent& b) { return a.frame < b.frame; });
    return false;
}

CInputSchedule::CInputSchedule(std::vector<CInputEvent> events)
    : events(std::move(events))
{
}

// Uses <= everywhere, so a caller that jumps from frame 2 to frame 5 gets everything due up to 5
// in one call. Releases come before events, so "0 key 13" then "1 key 13" releases Enter at frame
// 1 before pressing it again, and the new release goes to frame 2.
void CInputSchedule::beginFrame(int64_t frame, IScriptedInputSink& sink)
{
    // Multimaps are ordered by frame, so the loop stops at the first entry not yet due. erase
    // returns the next iterator.
    for (auto it = releases.begin(); it != releases.end() && it->first <= frame;) {
        sink.releaseKey(it->second);
        it = releases.erase(it);
    }
    for (auto it = lifts.begin(); it != lifts.end() && it->first <= frame;) {
        sink.touch(IScriptedInputSink::TOUCH_UP, it->second.id, it->second.x, it->second.y);
        it = lifts.erase(it);
    }
    // next only moves forward, which relies on the events being sorted by frame.
    for (; next < events.size() && events[next].frame <= frame; ++next)
        apply(events[next], sink);
    // Runs after the events, so the first notch that a WHEEL line schedules for its own frame goes
    // out in the same call. Example: "4 wheel 3" sends +1 at frames 4, 5 and 6.
    for (auto it = wheelNotches.begin(); it != wheelNotches.end() && it->first <= frame;) {
        sink.turnWheel(it->second);
        it = wheelNotches.erase(it);
    }
}

void CInputSchedule::apply(const CInputEvent& event, IScriptedInputSink& sink)
{
    switch (event.kind) {
    case CInputEvent::CLICK:
    case CInputEvent::RCLICK: {
        sink.movePointer(event.x, event.y);
        // The pointer moves before the press, so the edit event that pressKey records carries the
        // click point.
        int button = event.kind == CInputEvent::CLICK ? KEY_LBUTTON : KEY_RBUTTON;
        sink.pressKey(button);
        // The button is released on the next frame.
        releases.emplace(event.frame + 1, button);
        break;
    }
    case CInputEvent::MOVE:
        sink.movePointer(event.x, event.y);
        break;
    case CInputEvent::KEY:
        sink.pressKey(event.x);
        releases.emplace(event.frame + 1, event.x);
        break;
    case CInputEvent::DOWN:
        // DOWN schedules no release; the key stays held until an UP line.
        sink.pressKey(event.x);
        break;
    case CInputEvent::UP:
        sink.releaseKey(event.x);
        break;
    case CInputEvent::WHEEL:
        // The multimap keeps duplicates, so two overlapping wheel lines each send their notch on a
        // shared frame.
        for (int i = 0; i < std::abs(event.x); ++i)
            wheelNotches.emplace(event.frame + i, event.x > 0 ? 1 : -1);
        break;
    case CInputEvent::TEXT:
        sink.commitText(event.text);
        break;
    case CInputEvent::COMPOSE:
        sink.composeText(event.text);
        break;
    case CInputEvent::TOUCHDOWN:
        sink.touch(IScriptedInputSink::TOUCH_DOWN, event.id, event.x, event.y);
        break;
    case CInputEvent::TOUCHMOVE:
        sink.touch(IScriptedInputSink::TOUCH_MOVE, event.id, event.x, event.y);
        break;
    case CInputEvent::TOUCHUP:
        sink.touch(IScriptedInputSink::TOUCH_UP, event.id, event.x, event.y);
        break;
    case CInputEvent::TAP:
        // A finger of its own, lifted on the next frame like a click's button.
        sink.touch(IScriptedInputSink::TOUCH_DOWN, kTapFinger, event.x, event.y);
        // The lift reuses the tap's coordinates.
        lifts.emplace(event.frame + 1, CLift { kTapFinger, event.x, event.y });
        break;
    case CInputEvent::DIRECTION:
        sink.turnScreen(event.x);
        break;
    case CInputEvent::CLOSE:
        sink.closeWindow();
        break;
    }
}

// The headless device's own state, edited by the schedule.
class CScriptedInputDevice::CSink : public IScriptedInputSink {
public:
    // Built for each beginFrame call, so now is that frame's time stamp for touch calls.
    CSink(CScriptedInputDevice& device, CInputBase& input, uint32_t now)
        : device(device)
        , input(input)
        , now(now)
    {
    }

    // Stage pixels from the file become client pixels stored as the device's cursor.
    void movePointer(int x, int y) override { clientPoint(x, y, device.cursorX, device.cursorY); }
    void pressKey(int key) override
    {
        // pressed has KEY_CODE_LIMIT entries. Codes come from lines checked to 0..319, or are the
        // two mouse buttons.
        device.pressed[key] = true;
        CInputBase::CEditEvent event;
        event.key = key;
        event.point = { device.cursorX, device.cursorY };
        input.pushEditEvent(std::move(event));
    }
    // A release only clears the physical flag; unlike a press, it pushes no edit event.
    void releaseKey(int key) override { device.pressed[key] = false; }
    // One notch is scaled to the ±120 that onWheel takes as exactly one notch.
    void turnWheel(int notch) override { input.onWheel(notch * 120); }
    void commitText(const std::string& utf8) override { input.pushCommittedText(utf8); }
    void composeText(const std::string& utf8) override
    {
        CInputBase::CEditEvent event;
        event.kind = CInputBase::CEditEvent::COMPOSITION;
        event.text = utf8;
        input.pushEditEvent(std::move(event));
    }
    void touch(TOUCH_PHASE phase, int id, int x, int y) override
    {
        // Touch lines do nothing until setTouch has given a touch object.
        if (!device.touch)
            return;
        CMultiTouchBase::Point point;
        clientPoint(x, y, point.x, point.y);
        // Any phase other than down or move is handled as a lift.
        if (phase == TOUCH_DOWN)
            device.touch->touchDown(id, point, now);
        else if (phase == TOUCH_MOVE)
            device.touch->touchMove(id, point, now);
        else
            device.touch->touchUp(id, point, now);
    }
    void turnScreen(int direction) override
    {
        // Both window handlers are optional.
        if (device.onTurn)
            device.onTurn(direction);
    }
    void closeWindow() override
    {
        if (device.onClose)
            device.onClose();
    }

private:
    // The file speaks in stage pixels; the device reports client pixels.
    void clientPoint(int x, int y, int& clientX, int& clientY) const
    {
        // A zero scale is taken as 1 to avoid dividing by zero. Example: with scale 2 and x offset
        // 10, stage x 101 gives 101/2+10 = 60.5, and lround makes that 61.
        float scale = input.getMouseScale() == 0 ? 1.0f : input.getMouseScale();
        clientX = static_cast<int>(std::lround(static_cast<float>(x) / scale + input.getMouseOffsetX()));
        clientY = static_cast<int>(std::lround(static_cast<float>(y) / scale + input.getMouseOffsetY()));
    }

    CScriptedInputDevice& device;
    CInputBase& input;
    uint32_t now;
};

CScriptedInputDevice::CScriptedInputDevice(std::vector<CInputEvent> events)
    : schedule(std::move(events))
{
}

void CScriptedInputDevice::beginFrame(int64_t frame, CInputBase& input, uint32_t now)
{
    // A fresh sink per call carries this frame's time.
    CSink sink(*this, input, now);
    schedule.beginFrame(frame, sink);
}

void CScriptedInputDevice::setClientSize(int width, int height)
{
    clientWidth = width;
    clientHeight = height;
}

// With the default 800x600 size, the point (800, 600) still counts as inside.
bool CScriptedInputDevice::isClientPoint(int x, int y)
{
    // Edges included, like the real device's test.
    return x >= 0 && y >= 0 && x <= clientWidth && y <= clientHeight;
}

bool CScriptedInputDevice::isKeyPressed(int key)
{
    // The range check comes before indexing pressed, so codes outside 0..319 read as up.
    return key >= 0 && key < KEY_CODE_LIMIT && pressed[key];
}

bool CScriptedInputDevice::getCursorClientPoint(int& x, int& y)
{
    // Always succeeds. The cursor stays at 0,0 until a move or click line.
    x = cursorX;
    y = cursorY;
    return true;
}

} // namespace velmora
