// CDialogModule: the `dialog` and `ime` tags, the open dialog, text field and in-game input,
// the picture they add over the stage, and the touch input; installed with one call.
#pragma once

#include "dialog/dialog_box.h"
#include "dialog/dialog_painter.h"
#include "dialog/ime_input.h"
#include "dialog/text_field.h"
#include "input/multi_touch.h"
#include "render/renderer.h"
#include "script/velmora.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class CMatrix2D;
class CStageModule;
class ILayer;

class CDialogModule : public IDialogModule {
public:
    CDialogModule(CVelmora& velmora, CStageModule& stage, CVelmoraTouch& touch);
    ~CDialogModule() override;

    // IDialogModule. Committed text arrives with the edit events, in order with the keys.
    void commitText(const std::string&) override { }
    void messageBox(const std::string& title, const std::string& text) override;
    void update(uint32_t now) override;
    void closeDialog() override;
    void reset() override;

    // The tags.
    void showDialog(const CScriptBlock& block);
    void startInput(const CScriptBlock& block);

    // Draws the dialog and the text field over the stage (stage placement as the stage's).
    void renderOverlay(IGraphicsRenderer& renderer, const CMatrix2D& placement);
    // Changes whenever the overlay looks different.
    uint64_t getOverlayGeneration() const;
    // Whether typed text is wanted now, and the stage box of the caret for the input
    // method's window.
    bool wantsTextInput() const;
    CBox getTextInputBox();

    CDialog& getDialog() { return dialog; }
    CTextField* getTextField() { return textField.get(); }
    CIme* getIme() { return ime.get(); }
    CVelmoraTouch& getTouch() { return touch; }

private:
    class CMessageLayerView;
    struct COverlay {
        std::shared_ptr<ILayer> layer;
        const IGraphicsRenderer* renderer = nullptr;
        uint64_t generation = ~uint64_t(0);
    };

    void routeEvent(const CInputBase::CEditEvent& event, uint32_t now);
    void enterInputWait();
    void finishInputWait();
    void finishDialog(bool ok, const std::string& utf8, const std::string& resultName,
        const std::string& textName, size_t maxCharacters);
    // Remakes the overlay's picture when its generation moved on; false when there is none.
    template <typename Painted>
    bool refreshOverlay(COverlay& overlay, IGraphicsRenderer& renderer, Painted& painted, const CBox& box);

    CVelmora& velmora;
    CStageModule& stage;
    CVelmoraTouch& touch;
    CDialogPainter painter;
    CDialog dialog;
    bool dialogWaits = false; // the interpreter is in Dialog for this dialog
    std::unique_ptr<CTextField> textField;
    std::unique_ptr<CIme> ime;
    std::unique_ptr<CMessageLayerView> view;
    bool inputWaits = false; // the interpreter is in Wait for the field or the in-game input
    bool keyboardNoted = false;
    COverlay dialogOverlay;
    COverlay fieldOverlay;
    uint64_t closedGeneration = 0; // counts overlays that went away
};

// The one install call: the tags, the dialog module and the touch input of the interpreter.
CDialogModule& installDialogModule(CVelmora& velmora, CStageModule& stage);

} // namespace velmora
