// CIme: `ime` without a field: typed text and the input method's composition printed into
// the current message layer in the game's own text style.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora {

// Where the in-game input shows itself: the current message layer in the engine.
class IImeView {
public:
    virtual ~IImeView() = default;
    virtual void clear() = 0;
    // Game-encoding text; composing text is drawn underlined, the selected candidate marked.
    enum STYLE { PLAIN, COMPOSING, CANDIDATE, SELECTED_CANDIDATE };
    virtual void print(const std::string& text, STYLE style) = 0;
};

class CIme {
public:
    // Both take the confirmed text in the game's encoding.
    using Function = std::function<void(const std::string& text)>;

    explicit CIme(int encoding)
        : encoding(encoding)
    {
    }

    // Starts on the view with the initial text (game encoding); a running input ends first.
    void begin(IImeView* view, const std::string& initial);
    void setChangeFunction(Function function) { change = std::move(function); }
    void setEnterFunction(Function function) { enter = std::move(function); }
    // Reprints the text into the view and tells the change function.
    void refresh();
    void end();
    bool isFinished() const { return finished; }
    bool isActive() const { return view != nullptr && !finished; }

    void pressKey(int key);
    void typeText(const std::string& utf8);
    void compose(const std::string& utf8);
    // The candidate list (none on platforms whose input method keeps it to itself).
    void setCandidates(std::vector<std::string> candidates, int selected);

    const std::string& getConfirmed() const { return confirmed; }
    const std::string& getComposition() const { return composition; }

private:
    int encoding;
    IImeView* view = nullptr;
    std::string confirmed;
    std::string composition;
    std::vector<std::string> candidates;
    int selected = -1;
    Function change;
    Function enter;
    bool finished = false;
};

} // namespace velmora
