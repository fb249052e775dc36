// The back-end list every text layer's CFontRenderer is made with.
#include "stage/font_back_ends.h"

#include "render/font_freetype.h"
#include "render/font_rendered.h"
#include "render/fontconfig/system_font.h"

namespace velmora {

std::vector<std::shared_ptr<CFont>> makeFontBackEnds(
    std::shared_ptr<CFileFactory> files, ImageLoaderPtr images)
{
    std::shared_ptr<IFontFileSource> source = makeFontFileSource(std::move(files));
    return { std::make_shared<CFreeTypeFont>(source),
        std::make_shared<CRenderedFont>(source, std::move(images)), std::make_shared<CSystemFont>() };
}

} // namespace velmora
