// The dialog module: tags, routing of typed input, completions and the overlay picture.
#include "dialog/dialog_module.h"

#include "base/log.h"
#include "base/matrix.h"
#include "dialog/dialog_text.h"
#include "dialog/touch_module.h"
#include "stage/font_property.h"
#include "stage/layer.h"
#include "stage/stage_module.h"
#include "stage/text_layer.h"
#include "storage/dynamic_variables.h"

#include <algorithm>
#include <cstdlib>

namespace velmora {
namespace {

// The stage size comes from ini.Width and ini.Height. If either is zero or negative, both fall
// back to 800x600, so a dialog never gets the empty parent area that show() reports as an error.
void stageSize(int& width, int& height)
{
    const CDynamicVariables& store = CDynamicVariables::getInstance();
    width = store.getInt("ini.Width");
    height = store.getInt("ini.Height");
    if (width <= 0 || height <= 0) {
        width = 800;
        height = 600;
    }
}

// Counts bytes, not characters, because the dialog's width is measured in the game's encoding. The
// loop runs while start <= size, so the part after the last newline is counted even when it is
// empty. For "ab\ncde" the parts are 2 and 3 bytes long and 3 is returned. Empty text has one part
// of length 0 and returns 0.
size_t longestLineBytes(const std::string& text)
{
    size_t longest = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}

} // namespace

// The in-game input prints into the stage's current message layer.
class CDialogModule::CMessageLayerView : public IImeView {
public:
    explicit CMessageLayerView(CStageModule& stage)
        : stage(stage)
    {
    }

    // With no current text layer, or one that is not a CTextLayer, nothing is cleared.
    void clear() override
    {
        if (std::shared_ptr<CTextLayer> layer = target())
            layer->clearText({});
    }

    // A marked style swaps in an underlined font, or an underlined and bold one for the selected
    // candidate, only for this one print. The layer's own font is put back afterwards, so the
    // script's later text does not inherit the marking. Empty text is never printed.
    void print(const std::string& text, STYLE style) override
    {
        std::shared_ptr<CTextLayer> layer = target();
        if (!layer || text.empty())
            return;
        CFontProperty font = layer->getFont();
        if (style != PLAIN) {
            CFontProperty marked = font;
            if (style == COMPOSING)
                marked.style |= CFontProperty::STYLE_UNDERLINE;
            else if (style == SELECTED_CANDIDATE)
                marked.style |= CFontProperty::STYLE_UNDERLINE | CFontProperty::STYLE_BOLD;
            layer->setFont(marked);
        }
        layer->printAll(text);
        if (style != PLAIN)
            layer->setFont(font);
        // Shown at once: typed text does not wait for the reveal of a page.
        layer->finishTextTweensAndRelayout();
    }

private:
    std::shared_ptr<CTextLayer> target()
    {
        // The dynamic cast gives null when the current layer is not a text layer. clear() and
        // print() then do nothing.
        return std::dynamic_pointer_cast<CTextLayer>(stage.getStage().getCurrentTextLayer());
    }

    CStageModule& stage;
};

CDialogModule::CDialogModule(CVelmora& velmora, CStageModule& stage, CVelmoraTouch& touch)
    : velmora(velmora)
    , stage(stage)
    , touch(touch)
    , view(std::make_unique<CMessageLayerView>(stage))
{
}

CDialogModule::~CDialogModule() = default;

// Sizes the box from the original game-encoded text, while it shows the UTF-8 conversion. There is
// no completion, no touch suspension and no status change. If a dialog is already open, the note
// is dropped.
void CDialogModule::messageBox(const std::string& title, const std::string& text)
{
    int width = 0;
    int height = 0;
    stageSize(width, height);
    int encoding = velmora.getEncoding();
    // A note only: the game goes on beneath it and Enter or OK takes it away.
    (void)dialog.show(width, height, gameTextToUtf8(title, encoding), gameTextToUtf8(text, encoding),
        longestLineBytes(text), false, false, nullptr, velmora.getNow());
}

// Drains every pending edit event in arrival order on each update. A text field that closed itself
// is dropped here, and closedGeneration is bumped so the overlay generation moves on and its
// picture is taken away.
void CDialogModule::update(uint32_t now)
{
    CInputBase::CEditEvent event;
    while (velmora.getInput().takeEditEvent(event))
        routeEvent(event, now);
    if (textField && textField->isClosed()) {
        textField.reset();
        ++closedGeneration;
    }
}

// Each event goes to exactly one receiver, in this priority: an open dialog, then a text field,
// then an active in-game input. With none of them, the event is dropped. The caret is followed
// after every event, whatever its kind.
void CDialogModule::routeEvent(const CInputBase::CEditEvent& event, uint32_t now)
{
    using Kind = CInputBase::CEditEvent::KIND;
    if (dialog.isOpen()) {
        if (event.kind == Kind::KEY) {
            CInputBase& input = velmora.getInput();
            // Client pixels to the stage, as the input maps the pointer.
            auto x = static_cast<int>(
                (static_cast<float>(event.point.x) - input.getMouseOffsetX()) * input.getMouseScale());
            auto y = static_cast<int>(
                (static_cast<float>(event.point.y) - input.getMouseOffsetY()) * input.getMouseScale());
            dialog.pressKey(event.key, x, y, now);
        } else if (event.kind == Kind::TEXT) {
            dialog.typeText(event.text);
        } else {
            dialog.compose(event.text);
        }
        dialog.followCaret(painter);
        return;
    }
    if (textField) {
        if (event.kind == Kind::KEY)
            textField->pressKey(event.key, now);
        else if (event.kind == Kind::TEXT)
            textField->typeText(event.text);
        else
            textField->compose(event.text);
        textField->followCaret(painter);
        return;
    }
    if (ime && ime->isActive()) {
        if (event.kind == Kind::KEY)
            ime->pressKey(event.key);
        else if (event.kind == Kind::TEXT)
            ime->typeText(event.text);
        else
            ime->compose(event.text);
    }
}

// Closing runs no completion, so no result variables are written. Touch resumes only when this
// module suspended it for a waiting dialog.
void CDialogModule::closeDialog()
{
    dialog.close();
    if (dialogWaits) {
        dialogWaits = false;
        touch.setSuspended(false);
    }
}

// Closes the dialog, drops the text field, and ends the in-game input before dropping it. The
// input wait flag is cleared here without a call to restoreStatus. closedGeneration is bumped so
// any overlay picture goes away.
void CDialogModule::reset()
{
    closeDialog();
    textField.reset();
    if (ime)
        ime->end();
    ime.reset();
    inputWaits = false;
    ++closedGeneration;
}

// The completion of a dialog opened by showDialog. The result variable gets 1 for OK and 0
// otherwise. The text is converted to the game's encoding and cut to maxCharacters, where 0 means
// no limit. dialogWaits is read before it is cleared. The status is restored only when this dialog
// set it and the interpreter is still in Dialog, so a status changed meanwhile is left alone.
void CDialogModule::finishDialog(bool ok, const std::string& utf8, const std::string& resultName,
    const std::string& textName, size_t maxCharacters)
{
    touch.setSuspended(false);
    CVelmoraVariables& variables = velmora.getVariables();
    if (!resultName.empty())
        variables.setInt(resultName, ok ? 1 : 0);
    if (!textName.empty()) {
        int encoding = velmora.getEncoding();
        // Cut by whole characters of the game's encoding, never inside one.
        variables.setString(textName, cutCharacters(utf8ToGameText(utf8, encoding), encoding, maxCharacters));
    }
    bool waited = dialogWaits;
    dialogWaits = false;
    if (waited && velmora.getStatus() == CVelmora::Dialog)
        velmora.restoreStatus();
}

void CDialogModule::showDialog(const CScriptBlock& block)
{
    int encoding = velmora.getEncoding();
    const std::string& message = block.getParam("message");
    // Having varname both names the result variable and adds a Cancel button. Having textfield
    // switches to input mode.
    std::string resultName = block.hasParam("varname") ? block.getParam("varname") : std::string();
    std::string textName = block.hasParam("textfield") ? block.getParam("textfield") : std::string();
    bool inputMode = block.hasParam("textfield");
    // A size that is zero, negative or not a number becomes 0, which means no limit. For example,
    // "8" keeps at most 8 characters.
    int limit = std::atoi(block.getParam("textfieldsize").c_str());
    size_t maxCharacters = limit > 0 ? static_cast<size_t>(limit) : 0;
    int width = 0;
    int height = 0;
    stageSize(width, height);
    // The names and the limit are captured by value, so the completion still works after the
    // script block is gone.
    auto done = [this, resultName, textName, maxCharacters](bool ok, const std::string& text) {
        finishDialog(ok, text, resultName, textName, maxCharacters);
    };
    // Only one dialog at a time: the second would leave the game waiting for an answer
    // nobody can give.
    if (dialog.show(width, height, gameTextToUtf8(block.getParam("title"), encoding),
            gameTextToUtf8(message, encoding), longestLineBytes(message), block.hasParam("varname"),
            inputMode, done, velmora.getNow())) {
        velmora.logTag(1, block, "dialog: a dialog is already open");
        return;
    }
    // The note is logged once for the module's life, on the first input dialog.
    if (inputMode && !keyboardNoted) {
        keyboardNoted = true;
        logMessage(LOG_NOTE, "dialog: there is no on-screen keyboard here; the input box takes the keyboard");
    }
    // The game is made to wait only after show() succeeded. Touch is suspended and dialogWaits
    // set, so closeDialog and finishDialog can undo exactly this.
    touch.setSuspended(true);
    dialogWaits = true;
    velmora.setStatus(CVelmora::Dialog);
}

void CDialogModule::enterInputWait()
{
    // A second `ime` while the first still waits keeps the one wait it started.
    if (inputWaits)
        return;
    inputWaits = true;
    velmora.setStatus(CVelmora::Wait);
}

// The flag makes a repeated Enter from the field or the in-game input restore the status only
// once. The status is restored only while it is still Wait.
void CDialogModule::finishInputWait()
{
    if (!inputWaits)
        return;
    inputWaits = false;
    if (velmora.getStatus() == CVelmora::Wait)
        velmora.restoreStatus();
}

// type=field makes a text field at left/top/width/height and replaces any in-game input. Any other
// type starts the in-game input in the message layer and replaces any field. Either way, every
// change writes the game-encoded text to varname (when it is not empty), and Enter ends the wait
// that enterInputWait starts below.
void CDialogModule::startInput(const CScriptBlock& block)
{
    int encoding = velmora.getEncoding();
    std::string name = block.getParam("varname");
    auto store = [this, name](const std::string& gameText) {
        if (!name.empty())
            velmora.getVariables().setString(name, gameText);
    };
    if (block.getParam("type") == "field") {
        if (ime)
            ime->end();
        ime.reset();
        textField = std::make_unique<CTextField>();
        textField->setChangeFunction(
            [store, encoding](const std::string& utf8) { store(utf8ToGameText(utf8, encoding)); });
        textField->setEnterFunction([this](const std::string&) { finishInputWait(); });
        textField->place(std::atoi(block.getParam("left").c_str()), std::atoi(block.getParam("top").c_str()),
            std::atoi(block.getParam("width").c_str()), std::atoi(block.getParam("height").c_str()),
            velmora.getNow());
    } else {
        if (textField) {
            // Dropping a field bumps closedGeneration so that its overlay is redrawn away.
            textField.reset();
            ++closedGeneration;
        }
        if (ime)
            ime->end();
        ime = std::make_unique<CIme>(encoding);
        ime->setChangeFunction(store);
        ime->setEnterFunction([this](const std::string&) { finishInputWait(); });
        ime->begin(view.get(), block.getParam("default"));
    }
    enterInputWait();
}

// closedGeneration moves in large steps, so a closing changes the sum even when another generation
// would make it up. For example, dialog 5 + field 7 = 12. After the field closes, the sum is 5 +
// 1000003 = 1000008.
uint64_t CDialogModule::getOverlayGeneration() const
{
    return dialog.getGeneration() + (textField ? textField->getGeneration() : 0) + closedGeneration * 1000003;
}

// True for an open dialog whose focus is on its text, for any text field, and for an active
// in-game input.
bool CDialogModule::wantsTextInput() const
{
    return (dialog.isOpen() && dialog.getFocus() == CDialog::FOCUS_TEXT) || textField
        || (ime && ime->isActive());
}

// Moves the dialog's client-area text box onto the stage by adding the box's origin and the
// caption height. A box at (100, 50) with its text box at (10, 10) gives (110, 84). Returns an
// empty box when nothing takes text.
CBox CDialogModule::getTextInputBox()
{
    if (dialog.isOpen()) {
        CBox box = dialog.getBoxOnStage();
        CBox text = dialog.getTextBox();
        return { box.left + text.left, box.top + CDialog::kCaptionHeight + text.top, text.width,
            text.height };
    }
    if (textField)
        return textField->caretBox(painter);
    return {};
}

// An empty box means there is no picture. The cached picture is reused while the renderer and the
// generation are unchanged. The surface is always made anew. The layer is reused only for the same
// renderer. create() reports failure with a non-zero value, and the layer is then dropped so the
// next call tries again.
template <typename Painted>
bool CDialogModule::refreshOverlay(
    COverlay& overlay, IGraphicsRenderer& renderer, Painted& painted, const CBox& box)
{
    if (box.width <= 0 || box.height <= 0)
        return false;
    if (overlay.layer && overlay.renderer == &renderer && overlay.generation == painted.getGeneration())
        return true;
    SurfacePtr surface = renderer.createSurface();
    std::shared_ptr<ILayer> layer
        = overlay.renderer == &renderer && overlay.layer ? overlay.layer : renderer.createLayer();
    // Opaque: the software compositor copies it without a blend.
    if (!surface || !layer || surface->create(box.width, box.height, ISurface::PIXEL_X8R8G8B8, 0)) {
        overlay.layer.reset();
        return false;
    }
    painted.paint(*surface, painter);
    layer->setSurface(std::move(surface));
    layer->setLeft(static_cast<float>(box.left));
    layer->setTop(static_cast<float>(box.top));
    overlay.layer = std::move(layer);
    overlay.renderer = &renderer;
    overlay.generation = painted.getGeneration();
    return true;
}

// The field is rendered first and the dialog after it. An absent overlay is reset, so its layer is
// released and its generation becomes ~0. That forces a repaint when it appears again.
void CDialogModule::renderOverlay(IGraphicsRenderer& renderer, const CMatrix2D& placement)
{
    if (textField) {
        CBox box { textField->getLeft(), textField->getTop(), textField->getWidth(), textField->getHeight() };
        if (refreshOverlay(fieldOverlay, renderer, *textField, box)) {
            fieldOverlay.layer->render(placement, 1.0f);
            fieldOverlay.layer->clearChangeFlags();
        }
    } else {
        fieldOverlay = COverlay();
    }
    if (dialog.isOpen()) {
        if (refreshOverlay(dialogOverlay, renderer, dialog, dialog.getBoxOnStage())) {
            dialogOverlay.layer->render(placement, 1.0f);
            dialogOverlay.layer->clearChangeFlags();
        }
    } else {
        dialogOverlay = COverlay();
    }
}

// The touch module is created first because the dialog module keeps a reference to its touch
// input. Both move into the interpreter's modules. The module's address does not change when the
// unique_ptr moves, so the reference the tags capture stays valid.
CDialogModule& installDialogModule(CVelmora& velmora, CStageModule& stage)
{
    auto touchModule = std::make_unique<CTouchModule>(velmora.getInput());
    CVelmoraTouch& touch = touchModule->getTouch();
    velmora.getModules().touch = std::move(touchModule);
    auto module = std::make_unique<CDialogModule>(velmora, stage, touch);
    CDialogModule& result = *module;
    velmora.getModules().dialog = std::move(module);
    velmora.registerTag("dialog", [&result](CVelmora&, CScriptBlock& block, bool replay) {
        // A restored game does not ask its questions again.
        if (!replay)
            result.showDialog(block);
    });
    velmora.registerTag("ime", [&result](CVelmora&, CScriptBlock& block, bool replay) {
        if (!replay)
            result.startInput(block);
    });
    return result;
}

} // namespace velmora
