// The `video` tag: opens the file, picks the decoder that accepts it, builds the layer.
#include "video/video_tags.h"

#include "base/log.h"
#include "script/velmora.h"
#include "stage/display_properties.h"
#include "stage/layer_tags_common.h"
#include "stage/stage.h"
#include "storage/file.h"
#include "storage/pack_file.h"
#include "video/mja.h"
#include "video/movie_module.h"
#include "video/theora.h"

#include <cstdlib>

namespace velmora {
namespace {

constexpr const char* kMsgNotFound = "指定されたファイルは見つかりません。";
constexpr const char* kMsgUnsupported = "指定されたファイルは非対応形式です。";
constexpr const char* kMsgBadParameter = "不正なパラメータです。";

// The message goes through the engine's text lookup before it is logged against the tag.
void report(CVelmora& velmora, const CScriptBlock& tag, const char* message)
{
    velmora.logTag(LOG_ERROR, tag, "%s", velmora.engineText(message).c_str());
}

bool isFlagOn(const CScriptBlock& tag, const char* key)
{
    // Any value but "0" turns the flag on, including an empty one.
    return tag.hasParam(key) && tag.getParam(key) != "0";
}

// The file as named, else with ".mja", else with ".ogv"; null when none opens.
CFilePtr openVideoFile(const std::string& name)
{
    // open returns an error flag. For example, for "op" the files "op", "op.mja" and "op.ogv" are
    // tried in that order, and the first that opens is returned.
    for (const char* suffix : { "", ".mja", ".ogv" }) {
        CFilePtr file = std::make_shared<CVelmoraPackFile>();
        if (!file->open(name + suffix))
            return file;
    }
    return nullptr;
}

// Theora first, then .mja; null when neither takes the file.
VideoLayerPtr openVideo(CStage& stage, const SurfacePtr& surface, const CFilePtr& file, bool loop)
{
    std::shared_ptr<CAnimationClock> clock = stage.getAnimationClock();
    // The lambda holds the clock's shared pointer, so the clock lives as long as any video made
    // here.
    VideoClock now = [clock] { return clock->now(); };
    auto theora = std::make_shared<CTheora>(now);
    if (!theora->open(surface, file, loop))
        return theora;
    auto mja = std::make_shared<CMja>(now);
    if (!mja->open(surface, file, loop))
        return mja;
    return nullptr;
}

bool isLayerId(const std::string& id)
{
    // An id is refused if it is empty, is "!", starts with '~' or '.', or ends with '.'.
    return !id.empty() && id != "!" && id[0] != '~' && id.front() != '.' && id.back() != '.';
}

void playLayerVideo(CVelmora& velmora, CStage& stage, CScriptBlock& tag, bool replay)
{
    const std::string& id = tag.getParam("id");
    if (!isLayerId(id)) {
        report(velmora, tag, kMsgBadParameter);
        return;
    }
    // Any layer already under this id is removed first, so a failure below leaves the id free.
    layer_tags::removeLayerWithLogs(stage, id);
    if (velmora.isDebugSkipping()) {
        // Fast-forwarding decodes nothing: an empty layer keeps the id taken.
        stage.addLayer(id, std::make_shared<CVelmoraLayer>(stage.getRenderer()));
        return;
    }
    CFilePtr file = openVideoFile(tag.getParam("file"));
    if (!file) {
        report(velmora, tag, kMsgNotFound);
        return;
    }
    const RendererPtr& renderer = stage.getRenderer();
    SurfacePtr surface = renderer ? renderer->createSurface() : nullptr;
    VideoLayerPtr video = surface ? openVideo(stage, surface, file, isFlagOn(tag, "loop")) : nullptr;
    if (!video) {
        report(velmora, tag, kMsgUnsupported);
        return;
    }
    if (tag.hasParam("delaymargin"))
        video->setDelayMargin(std::atoi(tag.getParam("delaymargin").c_str()));
    std::shared_ptr<ILayer> image = layer_tags::makeImageLayer(stage, surface, nullptr);
    if (!image) {
        report(velmora, tag, kMsgUnsupported);
        return;
    }
    applyDisplayProperties(*image, tag);
    auto wrapper = std::make_shared<CVelmoraLayer>(renderer, image);
    wrapper->setVideo(std::move(video));
    // The layer counts as added only if addLayer succeeds and the id then finds this very wrapper.
    if (stage.addLayer(id, wrapper) || stage.findTreeLayer(id) != wrapper) {
        report(velmora, tag, kMsgBadParameter);
        return;
    }
    // Only a tag run for the first time is recorded in the stage log; a replayed tag is not
    // recorded again.
    if (!replay)
        stage.getStageLog().start(id, tag);
}

void playMovie(CVelmora& velmora, CMovieModule& movies, CScriptBlock& tag)
{
    if (velmora.isDebugSkipping())
        return;
    const std::string& name = tag.getParam("file");
    // The media library opens the file itself, so it must be a plain file of the game.
    CFile plain;
    if (name.empty() || plain.open(name)) {
        report(velmora, tag, kMsgNotFound);
        return;
    }
    plain.close();
    // The default skip of 1 matches the module's own initial skipMode_.
    const int skip = tag.hasParam("skip") ? std::atoi(tag.getParam("skip").c_str()) : 1;
    if (movies.play(toOsPath(name, getFileNameEncoding()), skip)) {
        report(velmora, tag, kMsgUnsupported);
        return;
    }
    // The interpreter waits in this status while CMovieModule::isPlaying advances the movie.
    velmora.setStatus(CVelmora::Video);
}

} // namespace

CMovieModule& installVideoModule(
    CVelmora& velmora, CStage& stage, MovieDecoderFactory movieDecoders, std::shared_ptr<CMixer> mixer)
{
    auto module = std::make_unique<CMovieModule>(
        stage, velmora.getVariables(), std::move(movieDecoders), std::move(mixer));
    CMovieModule& movies = *module;
    velmora.getModules().video = std::move(module);
    // The handler holds stage and movies by reference, so both must outlive the tag's
    // registration. A tag with an id makes a layer video; one without makes the full-window movie.
    velmora.registerTag("video", [&stage, &movies](CVelmora& v, CScriptBlock& tag, bool replay) {
        if (tag.hasParam("id"))
            playLayerVideo(v, stage, tag, replay);
        else
            playMovie(v, movies, tag);
    });
    return movies;
}

} // namespace velmora
