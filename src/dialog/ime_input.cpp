// The in-game input: confirmed text, composition and candidates into a message layer.
#include "dialog/ime_input.h"

#include "dialog/dialog_text.h"
#include "input/key_codes.h"

namespace velmora {

// Ending first clears the previous text, composition and candidates; the initial text is cut at
// its first malformed character before the first print.
void CIme::begin(IImeView* target, const std::string& initial)
{
    end();
    view = target;
    confirmed = cutCharacters(initial, encoding, 0);
    finished = false;
    refresh();
}

void CIme::end()
{
    confirmed.clear();
    composition.clear();
    candidates.clear();
    selected = -1;
    view = nullptr;
}

// Redraws everything from scratch in order: confirmed text, composition, then either a trailing
// underscore or the candidate list; selected -1 marks no candidate.
void CIme::refresh()
{
    if (finished || !view)
        return;
    if (change)
        change(confirmed);
    view->clear();
    view->print(confirmed, IImeView::PLAIN);
    if (!composition.empty())
        view->print(composition, IImeView::COMPOSING);
    if (candidates.empty()) {
        view->print("_", IImeView::PLAIN);
        return;
    }
    for (size_t i = 0; i < candidates.size(); ++i)
        view->print(candidates[i] + " ",
            static_cast<int>(i) == selected ? IImeView::SELECTED_CANDIDATE : IImeView::CANDIDATE);
}

void CIme::pressKey(int key)
{
    if (!isActive())
        return;
    if (key == KEY_BACKSPACE) {
        if (confirmed.empty())
            return;
        // Every character but the last, counted whole in the game's encoding.
        size_t count = countCharacters(confirmed, encoding);
        // A limit of 0 means no limit, so the single-character case is cleared by hand below
        // instead.
        confirmed = cutCharacters(confirmed, encoding, count - 1);
        if (count == 1)
            confirmed.clear();
        refresh();
    } else if (key == KEY_ENTER) {
        if (change)
            change(confirmed);
        // Finishing stops further refreshes and key handling; the enter function is copied first
        // so it stays alive even if the callback replaces it.
        finished = true;
        Function done = enter;
        if (done)
            done(confirmed);
    }
}

void CIme::typeText(const std::string& utf8)
{
    if (!isActive())
        return;
    std::string kept;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 30 && c != 0x7F)
            kept.push_back(c);
    // Committed text ends the composition and is appended in the game's encoding.
    composition.clear();
    confirmed += utf8ToGameText(kept, encoding);
    refresh();
}

void CIme::compose(const std::string& utf8)
{
    if (!isActive())
        return;
    composition = utf8ToGameText(utf8, encoding);
    refresh();
}

// Not guarded by isActive; refresh then simply draws nothing.
void CIme::setCandidates(std::vector<std::string> list, int index)
{
    candidates = std::move(list);
    selected = index;
    refresh();
}

} // namespace velmora
