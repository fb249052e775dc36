// The GPU renderer: context, back buffer, shader variants, quads and presentation.
#include "render/gl/gpu_renderer.h"

#include "base/log.h"
#include "render/gl/gpu_layer.h"
#include "render/gl/gpu_surface.h"
#include "render/render_window.h"
#include "render/renderer_note.h"
#include "render/target_loss.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <epoxy/gl.h>
#include <string>

namespace velmora {
namespace {

// Maps pixel positions to clip space. With a 640 x 480 target, x 0 gives -1, x 320 gives 0 and x
// 640 gives +1. y is treated the same way, so target row 0 lands at clip -1.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
uniform vec2 targetSize;
out vec2 uv;
void main()
{
    // Target row 0 is texture row 0 of the framebuffer object: no flip until presented.
    gl_Position = vec4(position / targetSize * 2.0 - 1.0, 0.0, 1.0);
    uv = texCoord;
}
)";

// The variant is chosen by defines; every one computes the source colour the same way and
// differs in how it meets the target.
const char* const kFragmentShader = R"(
in vec2 uv;
out vec4 outColor;
uniform sampler2D textureFore;
uniform sampler2D textureMask;
uniform sampler2D textureBack;
uniform float alpha;
uniform float maskTransitionVague;
uniform float maskTransitionStep;
uniform vec3 colorMultiply;
void main()
{
    vec4 f = texture(textureFore, uv);
#if MASK == 1
    f.a *= texture(textureMask, uv).a;
#elif MASK == 2
    float m = texture(textureMask, uv).a;
    if (maskTransitionVague > 0.0)
        f.a *= clamp((maskTransitionStep + maskTransitionVague - m) / (2.0 * maskTransitionVague), 0.0, 1.0);
    else
        // vague 0: a hard threshold; a mask byte equal to the step still shows.
        f.a *= floor(m * 255.0 + 0.5) <= floor(maskTransitionStep * 255.0 + 0.5) ? 1.0 : 0.0;
#endif
    f.a *= alpha;
#if NEGATIVE
    f.rgb = 1.0 - f.rgb;
#endif
#if GRAYSCALE
    f.rgb = vec3(dot(f.rgb, vec3(0.298912, 0.586611, 0.114478)));
#endif
#if MULTIPLY
    f.rgb *= colorMultiply;
#endif
#if FAMILY == 0
    outColor = f;
#elif FAMILY == 1
    outColor = vec4(f.rgb * f.a, 0.0);
#elif FAMILY == 2
    outColor = vec4(f.rgb + (1.0 - f.rgb) * (1.0 - f.a), 1.0);
#else
    vec4 b = texelFetch(textureBack, ivec2(gl_FragCoord.xy), 0);
#if FAMILY == 3
    vec3 x = f.rgb;
#elif FAMILY == 4
    vec3 x = clamp(b.rgb + f.rgb, 0.0, 1.0);
#elif FAMILY == 5
    vec3 x = 1.0 - (1.0 - b.rgb) * (1.0 - f.rgb);
#else
    vec3 x = b.rgb * f.rgb;
#endif
    float a = b.a * (1.0 - f.a) + f.a;
    vec3 rgb = x * b.a * f.a + b.rgb * b.a * (1.0 - f.a) + f.rgb * f.a * (1.0 - b.a);
    // Straight colour; nothing at all shows where both are fully transparent.
    outColor = a > 0.0 ? vec4(rgb / a, a) : vec4(0.0);
#endif
}
)";

// One int per shader variant. maskKind stays below 3 and the three flags add at most 7, so the
// value below each family step of 24 is unique. For example, family 3 with mask 1 and negative
// gives 72 + 8 + 4 = 84.
int variantKey(const GpuDrawParams& p)
{
    return 24 * p.family + 8 * p.maskKind + 4 * int(p.negative) + 2 * int(p.grayscale) + int(p.multiply);
}

// Debug builds check GL after every draw; a failure is logged, never fatal. True when the
// driver says the context is lost.
bool checkGl([[maybe_unused]] const char* what)
{
#ifndef NDEBUG
    // Drains every queued error so a later check does not report an old one, and stops at once on
    // a lost context. Release builds skip all of it and always answer false.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        if (error == GL_CONTEXT_LOST)
            return true;
        logMessage(LOG_ERROR, "gpu renderer: GL error 0x%04x after %s", unsigned(error), what);
    }
#endif
    return false;
}

// Returns the shader name, or 0 with the shader deleted and the driver's log, cut to 1023
// characters, in log.
GLuint compileStage(GLenum kind, const std::string& source, std::string& log)
{
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buffer[1024] = {};
        glGetShaderInfoLog(shader, sizeof(buffer) - 1, nullptr, buffer);
        log = buffer;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// The context may be null here; initialize then asks the window for one. The device is shared with
// every surface made later.
CGpuRenderer::CGpuRenderer(GlContextPtr context, int width, int height)
    : context_(std::move(context))
    , device_(std::make_shared<CGpuDevice>())
    , width_(width)
    , height_(height)
{
}

// Deletes what it can while the context lives, then tells the device so that later releases from
// surviving surfaces are dropped.
CGpuRenderer::~CGpuRenderer()
{
    releaseGl();
    // Surfaces that outlive the renderer have nothing left to delete their names in.
    device_->markGone();
}

// Drops targets and bar pictures first so their names reach the device queue. Queued names,
// programs and buffers are deleted only if the context is usable and not lost; otherwise they are
// just forgotten. Either way every GL name field ends at 0.
void CGpuRenderer::releaseGl()
{
    target_.reset();
    backBuffer_.reset();
    releaseBars();
    if (context_ && !lost_ && !context_->makeCurrent()) {
        device_->deleteReleased();
        for (auto& [key, name] : programs_)
            glDeleteProgram(name);
        if (vertexBuffer_)
            glDeleteBuffers(1, &vertexBuffer_);
        if (vertexArray_)
            glDeleteVertexArrays(1, &vertexArray_);
    }
    programs_.clear();
    vertexBuffer_ = 0;
    vertexArray_ = 0;
}

// Error flag. Every failure except a window without a context reports its reason through
// noteRendererStart. A window sized 0 is restored once from minimised before initialize gives up.
// Calling it again starts over from releaseGl.
bool CGpuRenderer::initialize(IRenderWindow* window)
{
    releaseGl();
    if (window) {
        if (window->getClientWidth() <= 0 || window->getClientHeight() <= 0) {
            if (window->isMinimized())
                window->restore();
            if (window->getClientWidth() <= 0 || window->getClientHeight() <= 0)
                return true;
        }
        width_ = window->getClientWidth();
        height_ = window->getClientHeight();
        // An existing context, whether given to the constructor or kept from an earlier call, is
        // reused.
        if (!context_) {
            auto* glWindow = dynamic_cast<IGlWindow*>(window);
            context_ = glWindow ? glWindow->createGlContext() : nullptr;
        }
    }
    if (!context_) {
        // A window that could not make one has said why already.
        if (!window)
            noteRendererStart("no OpenGL context");
        return true;
    }
    if (context_->makeCurrent() || width_ <= 0 || height_ <= 0) {
        noteRendererStart("the OpenGL context cannot be used");
        return true;
    }
    // epoxy_gl_version gives tens and units, so 4.6 is 46 and the message prints 4.6. An OpenGL ES
    // context fails the desktop test.
    if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
        noteRendererStart("OpenGL " + std::to_string(epoxy_gl_version() / 10) + "."
            + std::to_string(epoxy_gl_version() % 10) + " is below 3.3 core");
        return true;
    }
    if (setUpContext())
        return true;
    if (resizeBackBuffer(width_, height_)) {
        noteRendererStart("no back buffer of " + std::to_string(width_) + "x" + std::to_string(height_));
        return true;
    }
    noteRendererStart("OpenGL " + std::to_string(epoxy_gl_version() / 10) + "."
        + std::to_string(epoxy_gl_version() % 10) + ", GL_RENDERER " + deviceName_);
    checkGl("initialize");
    return false;
}

// Error flag. Makes the per-context objects (vertex array, buffer and first programs) and decides
// whether loss is polled. recoverContext calls it again for each new context.
bool CGpuRenderer::setUpContext()
{
    const GLubyte* name = glGetString(GL_RENDERER);
    deviceName_ = name ? reinterpret_cast<const char*>(name) : "unknown";
    // A reset (the driver lost the device) is only told to a context made to hear of it.
    GLint strategy = 0;
    // The strategy can only be queried from GL 4.5 or with GL_KHR_robustness. Otherwise it stays
    // 0, and the context counts as not robust.
    if (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_KHR_robustness"))
        glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
    robust_ = strategy == GL_LOSE_CONTEXT_ON_RESET;
    // Only before any recovery: recoveries_ grows with each new context, so the note is not
    // repeated.
    if (!robust_ && recoveries_ == 0)
        logMessage(LOG_NOTE,
            "gpu renderer: the OpenGL context gives no reset notification; a lost context is noticed when "
            "the driver fails a call");
    glGenVertexArrays(1, &vertexArray_);
    glGenBuffers(1, &vertexBuffer_);
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    // Room for the four vertices drawQuad streams, each x, y, u, v: 16 floats, rewritten per quad
    // with glBufferSubData.
    glBufferData(GL_ARRAY_BUFFER, 16 * sizeof(float), nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    // Attribute 0 is the position, the first two floats of each 16-byte vertex. Attribute 1, the
    // texture coordinate, starts 8 bytes in.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(
        1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // The common variants at start: a driver that cannot compile them cannot compose at all.
    for (const GpuDrawParams& common : { GpuDrawParams { 0, 0 }, GpuDrawParams { 3, 0 } }) {
        // program returns 0 for a variant that failed and leaves the reason in failure_.
        if (!program(common)) {
            noteRendererStart(failure_);
            return true;
        }
    }
    return false;
}

// Only the first notice of a loss is logged. Later notices just keep lost_ set until
// recoverContext clears it.
void CGpuRenderer::noteLoss(const char* how)
{
    if (!lost_)
        logMessage(LOG_ERROR, "gpu renderer: the OpenGL context was lost (%s); a new one is made", how);
    lost_ = true;
}

// True when the context is lost. Only a robust context is asked for its reset status; other
// contexts are found lost through failed calls that reach noteLoss.
bool CGpuRenderer::pollContextLoss()
{
    if (!lost_ && robust_ && context_ && !context_->makeCurrent()) {
        const GLenum status = glGetGraphicsResetStatus();
        if (status != GL_NO_ERROR)
            noteLoss(status == GL_INNOCENT_CONTEXT_RESET ? "reset by another program"
                                                         : "the driver reset the device");
    }
    return lost_;
}

void CGpuRenderer::loseContextForTest()
{
    noteLoss("a test");
}

// Error flag. Names are abandoned before the new context exists, so nothing later deletes a number
// the new context hands out again.
bool CGpuRenderer::recoverContext()
{
    // Not one name of the dead context is used again or deleted: the new context hands out
    // the same numbers for its own objects.
    device_->abandonContext();
    programs_.clear();
    vertexArray_ = 0;
    vertexBuffer_ = 0;
    target_.reset();
    std::string why;
    // A failure is logged once until a recovery succeeds. lost_ stays set, so every beginFrame
    // tries again and returns 1.
    if (!context_ || context_->recreate(why)) {
        if (!recoveryFailureLogged_)
            logMessage(LOG_ERROR,
                "gpu renderer: no new OpenGL context (%s); frames are skipped until one can be made",
                why.c_str());
        recoveryFailureLogged_ = true;
        return true;
    }
    if (setUpContext()) {
        logMessage(LOG_ERROR, "gpu renderer: the new OpenGL context cannot compose: %s", failure_.c_str());
        // Whatever setUpContext made before failing is abandoned too, leaving the same clean state
        // for the next try.
        device_->abandonContext();
        programs_.clear();
        vertexArray_ = 0;
        vertexBuffer_ = 0;
        return true;
    }
    // The back buffer and every render target come back cleared; images send their CPU
    // copies again when next drawn.
    if (backBuffer_)
        backBuffer_->getFramebuffer();
    {
        std::lock_guard<std::mutex> hold(layersMutex_);
        std::vector<std::weak_ptr<CGpuLayer>> alive;
        // Prunes dead layers and marks each layer showing a render target as changed, since that
        // target's pixels went with the old context.
        for (const std::weak_ptr<CGpuLayer>& weak : layers_) {
            const std::shared_ptr<CGpuLayer> layer = weak.lock();
            if (!layer)
                continue;
            alive.push_back(weak);
            const SurfacePtr surface = layer->getSurface();
            if (surface && (surface->getFlags() & ISurface::FLAG_RENDER_TARGET))
                layer->addChangeFlags(IDisplayObject::CHANGE_APPEARANCE);
        }
        layers_.swap(alive);
    }
    noteRenderTargetsLost();
    lost_ = false;
    recoveryFailureLogged_ = false;
    // Also keeps setUpContext from repeating the note about missing reset notification.
    ++recoveries_;
    logMessage(
        LOG_NOTE, "gpu renderer: a new OpenGL context (%s) took the lost one's place", deviceName_.c_str());
    checkGl("making a new context");
    return false;
}

// Takes ownership of the pictures. Empty ones and PIXEL_A8 ones are dropped, since drawBars
// uploads four bytes per pixel.
void CGpuRenderer::setBarPictures(std::vector<GpuBarPicture> bars)
{
    releaseBars();
    for (GpuBarPicture& bar : bars)
        if (bar.picture && bar.picture->getWidth() > 0 && bar.picture->getHeight() > 0
            && bar.picture->getPixelBits() != ISurface::PIXEL_A8)
            bars_.push_back(Bar { std::move(bar) });
}

void CGpuRenderer::releaseBars()
{
    for (Bar& bar : bars_) {
        device_->releaseFramebuffer(bar.framebuffer, bar.generation);
        device_->releaseTexture(bar.texture, bar.generation);
    }
    bars_.clear();
}

// Textures and framebuffers are made on first draw and then kept. Each picture is copied to the
// window's default framebuffer without scaling.
void CGpuRenderer::drawBars(int drawableHeight)
{
    for (Bar& bar : bars_) {
        ISurface& picture = *bar.bar.picture;
        const int width = picture.getWidth();
        const int height = picture.getHeight();
        // Names of a lost context are forgotten, not deleted, and the picture is uploaded again
        // below.
        if (bar.texture && bar.generation != device_->getGeneration()) {
            bar.texture = 0;
            bar.framebuffer = 0;
        }
        if (!bar.texture) {
            bar.generation = device_->getGeneration();
            picture.lock();
            const std::uint8_t* rows = picture.getLine(0);
            // No pixels: the bar is skipped this time and tried again next frame, as its texture
            // stays 0.
            if (!rows)
                continue;
            glGenTextures(1, &bar.texture);
            glBindTexture(GL_TEXTURE_2D, bar.texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            // Row length in pixels, from a pitch in bytes. A pitch of 1024 reads rows of 256
            // pixels, so any padding at a row's end is skipped.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.getPitch() / 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, rows);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glGenFramebuffers(1, &bar.framebuffer);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, bar.framebuffer);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bar.texture, 0);
        }
        // The bar's top row goes to the top of its place, as the stage's picture does.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, bar.framebuffer);
        // Destination rows are swapped. With a drawable 600 high and a bar 40 high at y 0, source
        // rows 0 to 40 go to 600 down to 560, so the picture's first row lands at the window's
        // top.
        glBlitFramebuffer(0, 0, width, height, bar.bar.x, drawableHeight - bar.bar.y, bar.bar.x + width,
            drawableHeight - bar.bar.y - height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
}

// Error flag. On failure the old back buffer and size stay as they were.
bool CGpuRenderer::resizeBackBuffer(int width, int height)
{
    if (!context_ || context_->makeCurrent())
        return true;
    auto buffer = std::make_shared<CGpuSurface>(device_);
    if (buffer->create(width, height, ISurface::PIXEL_X8R8G8B8, ISurface::FLAG_RENDER_TARGET))
        return true;
    backBuffer_ = std::move(buffer);
    width_ = width;
    height_ = height;
    return false;
}

// A width or height of 0 or less makes drawWindowPicture fill the whole drawable.
void CGpuRenderer::setPresentRect(int x, int y, int width, int height)
{
    presentX_ = x;
    presentY_ = y;
    presentWidth_ = width;
    presentHeight_ = height;
}

// Error flag, with the reason in failure_. The defines go between #version, which must come first,
// and the fragment source, so one source text yields every variant.
bool CGpuRenderer::compile(const GpuDrawParams& params, unsigned& result)
{
    std::string defines = "#version 330 core\n";
    defines += "#define FAMILY " + std::to_string(params.family) + "\n";
    defines += "#define MASK " + std::to_string(params.maskKind) + "\n";
    defines += "#define NEGATIVE " + std::to_string(int(params.negative)) + "\n";
    defines += "#define GRAYSCALE " + std::to_string(int(params.grayscale)) + "\n";
    defines += "#define MULTIPLY " + std::to_string(int(params.multiply)) + "\n";
    std::string log;
    GLuint vertex = compileStage(GL_VERTEX_SHADER, kVertexShader, log);
    GLuint fragment = vertex ? compileStage(GL_FRAGMENT_SHADER, defines + kFragmentShader, log) : 0;
    if (!vertex || !fragment) {
        if (vertex)
            glDeleteShader(vertex);
        // Kept to one line so the reason fits one log entry.
        std::replace(log.begin(), log.end(), '\n', ' ');
        failure_ = "shader variant " + std::to_string(variantKey(params)) + " does not compile: " + log;
        return true;
    }
    GLuint linked = glCreateProgram();
    glAttachShader(linked, vertex);
    glAttachShader(linked, fragment);
    glLinkProgram(linked);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(linked, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buffer[1024] = {};
        glGetProgramInfoLog(linked, sizeof(buffer) - 1, nullptr, buffer);
        failure_ = "shader variant " + std::to_string(variantKey(params)) + " does not link: " + buffer;
        glDeleteProgram(linked);
        return true;
    }
    // Sampler units are fixed per program: fore on unit 0, mask on 1 and the copied target on 2,
    // matching drawQuad's glActiveTexture calls.
    glUseProgram(linked);
    glUniform1i(glGetUniformLocation(linked, "textureFore"), 0);
    glUniform1i(glGetUniformLocation(linked, "textureMask"), 1);
    glUniform1i(glGetUniformLocation(linked, "textureBack"), 2);
    result = linked;
    return false;
}

// Cached by variantKey, including failures as 0. Outside a frame a failure is not logged here,
// because setUpContext reports it itself.
unsigned CGpuRenderer::program(const GpuDrawParams& params)
{
    const int key = variantKey(params);
    auto it = programs_.find(key);
    if (it != programs_.end())
        return it->second;
    unsigned made = 0;
    // A variant that failed is remembered as 0 and not tried again every frame.
    if (compile(params, made) && drawing_)
        logMessage(LOG_ERROR, "gpu renderer: %s", failure_.c_str());
    programs_[key] = made;
    return made;
}

// Returns 0 when a frame may be drawn and 1 when not: no context or back buffer, or a lost context
// that could not be replaced. A context that cannot be made current counts as lost.
int CGpuRenderer::beginFrame()
{
    if (!context_ || !backBuffer_)
        return 1;
    if (!lost_ && context_->makeCurrent())
        noteLoss("it cannot be made current");
    if (pollContextLoss() && recoverContext())
        return 1;
    device_->deleteReleased();
    // Discards counts made between frames, so the frame's stats hold only its own draws.
    device_->takeFrame();
    drawing_ = true;
    // Each frame starts drawing into the back buffer.
    target_.reset();
    bindTarget();
    return 0;
}

// Stats are kept in lastFrame_ before presenting. After a loss nothing is presented, and the next
// beginFrame recovers.
void CGpuRenderer::endFrame()
{
    if (!drawing_)
        return;
    drawing_ = false;
    lastFrame_ = device_->takeFrame();
    if (!lost_)
        present();
}

// Error flag: true without a window, a context or a back buffer. Clears the whole drawable to
// black, draws the bar pictures, then blits the back buffer into the present rectangle.
bool CGpuRenderer::drawWindowPicture()
{
    if (!context_ || !context_->hasWindow() || !backBuffer_)
        return true;
    const int drawableWidth = context_->getDrawableWidth();
    const int drawableHeight = context_->getDrawableHeight();
    int x = presentX_, y = presentY_, w = presentWidth_, h = presentHeight_;
    if (w <= 0 || h <= 0) {
        x = 0;
        y = 0;
        w = drawableWidth;
        h = drawableHeight;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, drawableWidth, drawableHeight);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawBars(drawableHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, backBuffer_->getFramebuffer());
    // The window's rows run bottom-up: the picture's top row goes to the drawable's top.
    const bool same = w == width_ && h == height_;
    // The vertical flip comes from the swapped destination rows. A 640 x 480 picture shown at 640
    // x 480 copies pixel for pixel; shown at 1280 x 960 it is filtered linearly.
    glBlitFramebuffer(0, 0, width_, height_, x, drawableHeight - y, x + w, drawableHeight - y - h,
        GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    if (checkGl("present"))
        noteLoss("presenting failed");
    return false;
}

// Headless contexts only flush. With a window the target binding is restored after the swap,
// because drawWindowPicture left the default framebuffer bound with its viewport.
void CGpuRenderer::present()
{
    if (drawWindowPicture()) {
        glFlush();
        return;
    }
    context_->swapBuffers();
    bindTarget();
}

// Error flag. Shows the last back buffer again without drawing a frame, as long as the context is
// usable.
bool CGpuRenderer::presentAgain()
{
    if (!context_ || !backBuffer_ || lost_ || context_->makeCurrent())
        return true;
    present();
    return false;
}

// The target from setRenderTarget, which lets only CGpuSurface targets through, or else the back
// buffer. Null only without a back buffer.
CGpuSurface* CGpuRenderer::getCurrentTarget() const
{
    if (target_)
        return dynamic_cast<CGpuSurface*>(target_.get());
    return backBuffer_.get();
}

void CGpuRenderer::bindTarget()
{
    CGpuSurface* target = getCurrentTarget();
    if (!target)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, target->getFramebuffer());
    glViewport(0, 0, target->getWidth(), target->getHeight());
}

// A target made by another renderer, or one without FLAG_RENDER_TARGET, is dropped, so drawing
// falls back to the back buffer. During a frame the change is bound at once.
void CGpuRenderer::setRenderTarget(SurfacePtr target)
{
    if (target && !dynamic_cast<CGpuSurface*>(target.get())) {
        logMessage(LOG_ERROR, "gpu renderer: a render target of another renderer is ignored");
        target.reset();
    }
    if (target && !(target->getFlags() & ISurface::FLAG_RENDER_TARGET))
        target.reset();
    target_ = std::move(target);
    if (drawing_)
        bindTarget();
}

void CGpuRenderer::clear()
{
    if (CGpuSurface* target = getCurrentTarget())
        target->clear();
}

// Error flag. Reads the back buffer in its own row order, which needs no flip because target row 0
// is framebuffer row 0, then puts the read binding back.
bool CGpuRenderer::captureScreen(ISurface& surface)
{
    if (!backBuffer_ || !context_ || lost_ || context_->makeCurrent()
        || surface.create(width_, height_, ISurface::PIXEL_X8R8G8B8, 0))
        return true;
    surface.lock();
    // One tightly packed copy (pack alignment 1), so row y starts at y * width * 4.
    std::vector<std::uint8_t> rows(std::size_t(width_) * std::size_t(height_) * 4);
    GLint bound = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, backBuffer_->getFramebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(bound));
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* to = surface.getLine(y);
        if (!to)
            return true;
        std::memcpy(to, rows.data() + std::size_t(y) * std::size_t(width_) * 4, std::size_t(width_) * 4);
        // The back buffer has no alpha: whatever the blends left there is not part of it.
        for (int x = 0; x < width_; ++x)
            to[x * 4 + 3] = 0xFF;
    }
    return false;
}

// Error flag. Reads the window's back buffer after drawing the picture into it once more. Only the
// draw target binding is restored afterwards.
bool CGpuRenderer::captureWindow(ISurface& picture)
{
    if (!context_ || !context_->hasWindow() || lost_ || context_->makeCurrent())
        return true;
    const int width = context_->getDrawableWidth();
    const int height = context_->getDrawableHeight();
    if (width <= 0 || height <= 0 || picture.create(width, height, ISurface::PIXEL_X8R8G8B8, 0))
        return true;
    // Drawn again into the back buffer and read before it is swapped (a swap leaves the back
    // buffer undefined): what the last present showed. The window keeps showing that present.
    if (drawWindowPicture())
        return true;
    std::vector<std::uint8_t> rows(std::size_t(width) * std::size_t(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    bindTarget();
    picture.lock();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* to = picture.getLine(y);
        if (!to)
            return true;
        // Window rows run bottom-up: with a drawable 600 high, picture row 0 takes read row 599.
        std::memcpy(
            to, rows.data() + std::size_t(height - 1 - y) * std::size_t(width) * 4, std::size_t(width) * 4);
        for (int x = 0; x < width; ++x)
            to[x * 4 + 3] = 0xFF;
    }
    return false;
}

// The renderer keeps only weak references, so recoverContext can reach live layers without keeping
// any alive.
std::shared_ptr<ILayer> CGpuRenderer::createLayer()
{
    auto layer = std::make_shared<CGpuLayer>(weak_from_this());
    std::lock_guard<std::mutex> hold(layersMutex_);
    // Layers that died are swept out whenever the list doubles.
    if (layers_.size() >= 64 && layers_.size() == layers_.capacity()) {
        layers_.erase(std::remove_if(layers_.begin(), layers_.end(),
                          [](const std::weak_ptr<CGpuLayer>& weak) { return weak.expired(); }),
            layers_.end());
    }
    layers_.push_back(layer);
    return layer;
}

SurfacePtr CGpuRenderer::createSurface()
{
    return std::make_shared<CGpuSurface>(device_);
}

// Error flag. Picks the variant, sets up blending or a copy of the target, binds the source on
// unit 0 and the mask on unit 1, fills the four vertices and draws one triangle fan.
bool CGpuRenderer::drawQuad(const Quad& quad, CGpuSurface& source, CGpuSurface* mask, int layerMode,
    float alpha, float vague, float step, std::uint32_t colorMultiply, const GpuDrawParams& params)
{
    CGpuSurface* target = getCurrentTarget();
    if (!drawing_ || lost_ || !target)
        return true;
    const unsigned shader = program(params);
    if (!shader)
        return true;
    // Families 3 and up blend in the shader from a copy of the target on unit 2, so fixed-function
    // blending is off for them.
    if (params.family >= 3) {
        // Only the target pixels under the quad are copied for the shader to read.
        float left = quad.x[0], right = quad.x[0], top = quad.y[0], bottom = quad.y[0];
        for (int i = 1; i < 4; ++i) {
            left = std::min(left, quad.x[i]);
            right = std::max(right, quad.x[i]);
            top = std::min(top, quad.y[i]);
            bottom = std::max(bottom, quad.y[i]);
        }
        // Bounds are widened to whole pixels and clamped to the target. A quad from x 10.4 to 50.6
        // gives x0 10 and x1 51, copying columns 10 to 50.
        const int x0 = std::max(0, int(std::floor(std::max(left, -1.0f))));
        const int y0 = std::max(0, int(std::floor(std::max(top, -1.0f))));
        const int x1
            = std::min(target->getWidth(), int(std::ceil(std::min(right, float(target->getWidth())))));
        const int y1
            = std::min(target->getHeight(), int(std::ceil(std::min(bottom, float(target->getHeight())))));
        // A quad wholly outside the target draws nothing and is not an error.
        if (x1 <= x0 || y1 <= y0)
            return false;
        glActiveTexture(GL_TEXTURE2);
        if (!target->copyForReading(x0, y0, x1 - x0, y1 - y0))
            return true;
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        // The target's own alpha is kept: on a target without alpha it means nothing.
        switch (layerMode) {
        case 1: // add
            // Add: the source times its alpha, plus the target. The alpha factors GL_ZERO and
            // GL_ONE leave the target's alpha as it was, here and in every mode below.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            break;
        case 2: // multiply
            // Multiply: the target times the source colour. The source alpha factor plays no part.
            glBlendFuncSeparate(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE);
            break;
        case 4: // screen
            // Screen: the source times one minus the target, plus the target.
            glBlendFuncSeparate(GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_ZERO, GL_ONE);
            break;
        default:
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
            break;
        }
    }
    glActiveTexture(GL_TEXTURE0);
    if (!source.bindableTexture())
        return true;
    if (mask) {
        glActiveTexture(GL_TEXTURE1);
        if (!mask->bindableTexture())
            return true;
        glActiveTexture(GL_TEXTURE0);
    }
    glUseProgram(shader);
    glUniform2f(
        glGetUniformLocation(shader, "targetSize"), float(target->getWidth()), float(target->getHeight()));
    glUniform1f(glGetUniformLocation(shader, "alpha"), alpha);
    glUniform1f(glGetUniformLocation(shader, "maskTransitionVague"), vague);
    glUniform1f(glGetUniformLocation(shader, "maskTransitionStep"), step);
    // Splits 0xRRGGBB into three factors: 0xFF8000 gives 1.0, about 0.502 and 0.0.
    glUniform3f(glGetUniformLocation(shader, "colorMultiply"), float((colorMultiply >> 16) & 0xFF) / 255.0f,
        float((colorMultiply >> 8) & 0xFF) / 255.0f, float(colorMultiply & 0xFF) / 255.0f);
    float vertices[16];
    for (int i = 0; i < 4; ++i) {
        vertices[i * 4 + 0] = quad.x[i];
        vertices[i * 4 + 1] = quad.y[i];
        vertices[i * 4 + 2] = quad.u[i];
        vertices[i * 4 + 3] = quad.v[i];
    }
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(vertices), vertices);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // Counted only for quads that reached the draw call.
    device_->countDraw();
    // In debug builds a reported context loss marks the renderer lost; release builds never notice
    // it here.
    if (checkGl("a layer's quad"))
        noteLoss("a draw failed");
    return false;
}

} // namespace velmora
