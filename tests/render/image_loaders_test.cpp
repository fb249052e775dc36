// The loader set: extension first, content second, then names probed with each extension.
#include "image_fixtures.h"
#include "render/image_loaders.h"
#include "storage/file.h"

#include <gtest/gtest.h>
#include <map>

namespace velmora {
namespace {

using test::Bytes;

// Game files held in memory; every name the loaders try to open is recorded.
struct MemoryDisk {
    // Contents of each name; opened records, in order, every name an open was tried for, including
    // names that were missing.
    std::map<std::string, Bytes> files;
    std::vector<std::string> opened;
};

// Follows the false-on-success convention of CFile: open returns true when the name is missing.
class CMemoryFile : public CFile {
public:
    explicit CMemoryFile(MemoryDisk& disk)
        : disk_(disk)
    {
    }

    bool open(const std::string& name) override
    {
        disk_.opened.push_back(name);
        auto file = disk_.files.find(name);
        bytes_ = file == disk_.files.end() ? nullptr : &file->second;
        at_ = 0;
        return bytes_ == nullptr;
    }
    size_t read(void* buffer, size_t length) override
    {
        if (!bytes_ || at_ >= bytes_->size())
            return 0;
        // Reads are clamped to what remains, so reading at or past the end yields 0.
        length = std::min(length, bytes_->size() - at_);
        std::memcpy(buffer, bytes_->data() + at_, length);
        at_ += length;
        return length;
    }
    int seek(int64_t offset, int origin) override
    {
        if (!bytes_)
            return -1;
        // Origin 0 is the start, 1 the current position, and any other value the end; a position
        // past the end is accepted, and later reads return 0.
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(at_) : int64_t(bytes_->size());
        if (base + offset < 0)
            return -1;
        at_ = size_t(base + offset);
        return 0;
    }
    int64_t tell() override { return bytes_ ? int64_t(at_) : -1; }
    int64_t size() override { return bytes_ ? int64_t(bytes_->size()) : -1; }
    int close() override
    {
        // After close, reads return 0 and tell and size report -1 until the next open.
        bytes_ = nullptr;
        return 0;
    }

private:
    MemoryDisk& disk_;
    const Bytes* bytes_ = nullptr;
    size_t at_ = 0;
};

class CMemoryFileFactory : public CFileFactory {
public:
    explicit CMemoryFileFactory(MemoryDisk& disk)
        : disk_(disk)
    {
    }
    // Every file made here shares one disk, so the opened list covers all the names the loaders
    // try.
    CFilePtr create() override { return std::make_shared<CMemoryFile>(disk_); }

private:
    MemoryDisk& disk_;
};

Bytes pngFile()
{
    test::PngImage image;
    image.sample = [](int x, int y, int c) { return unsigned(x + y + c); };
    return test::makePng(image);
}

Bytes jpegFile()
{
    // Eight by eight grey image; the probing case expects it to load as an A8 surface.
    return test::makeJpeg(8, 8, 1, [](int, int, int) { return 77u; });
}

Bytes psdFile()
{
    test::PsdImage image;
    // Four by three raw PSD with three channels, which the cases expect to load as X8R8G8B8.
    image.planes = test::makePlanes(image.width, image.height, 3, [](int, int, int) { return 5u; });
    return test::makePsd(image);
}

struct LookupCase {
    const char* name;
    std::map<std::string, Bytes> files;
    std::string request;
    bool loads;
    int pixelBits;
    // The exact sequence of names expected to be passed to open.
    std::vector<std::string> opened;
};

TEST(CImageLoadersTest, FilesAreFoundByExtensionContentAndProbing)
{
    const Bytes png = pngFile(), jpeg = jpegFile(), psd = psdFile();
    const Bytes junk = { 'j', 'u', 'n', 'k' };
    // Probing tries the name as given, then appends png, PNG, jpg, jpeg, JPG, JPEG, psd and PSD in
    // that order, stopping at the first file that decodes; this is why bg01.psd is never opened,
    // and why pic.png.psd is reached after the junk pic.png fails.
    const std::vector<LookupCase> cases = {
        { "png under its name", { { "a.png", png } }, "a.png", true, ISurface::PIXEL_X8R8G8B8, { "a.png" } },
        { "a .jpg holding PNG data loads by content", { { "a.jpg", png } }, "a.jpg", true,
            ISurface::PIXEL_X8R8G8B8, { "a.jpg" } },
        { "extensions are case-sensitive but content still wins", { { "a.Psd", psd } }, "a.Psd", true,
            ISurface::PIXEL_X8R8G8B8, { "a.Psd" } },
        { "no extension: probed in loader and list order", { { "bg01.JPG", jpeg }, { "bg01.psd", psd } },
            "bg01", true, ISurface::PIXEL_A8,
            { "bg01", "bg01.png", "bg01.PNG", "bg01.jpg", "bg01.jpeg", "bg01.JPG" } },
        { "nothing there", {}, "bg01", false, 0,
            { "bg01", "bg01.png", "bg01.PNG", "bg01.jpg", "bg01.jpeg", "bg01.JPG", "bg01.JPEG", "bg01.psd",
                "bg01.PSD" } },
        { "an undecodable file falls back to probing", { { "pic.png", junk }, { "pic.png.psd", psd } },
            "pic.png", true, ISurface::PIXEL_X8R8G8B8,
            { "pic.png", "pic.png.png", "pic.png.PNG", "pic.png.jpg", "pic.png.jpeg", "pic.png.JPG",
                "pic.png.JPEG", "pic.png.psd" } },
    };
    for (const LookupCase& c : cases) {
        MemoryDisk disk;
        disk.files = c.files;
        auto loaders = createStageImageLoaders(std::make_shared<CMemoryFileFactory>(disk));
        CSurface surface;
        // loadFile returns false on success, hence the negation.
        EXPECT_EQ(!loaders->loadFile(surface, c.request), c.loads) << c.name;
        EXPECT_EQ(disk.opened, c.opened) << c.name;
        if (c.loads)
            EXPECT_EQ(surface.getPixelBits(), c.pixelBits) << c.name;
        else
            EXPECT_EQ(surface.getWidth(), 0) << c.name;
    }
}

// Decodes anything and remembers which loader did it.
class CRecordingLoader : public IImageLoader {
public:
    CRecordingLoader(std::string extension, std::vector<std::string>& calls, bool succeeds)
        : extension_(std::move(extension))
        , calls_(calls)
        , succeeds_(succeeds)
    {
    }

    void getExtensions(std::vector<std::string>& extensions) const override { extensions = { extension_ }; }
    // Records the call, then either makes a 1x1 A8 surface or reports failure with true, without
    // touching the surface.
    bool decode(ISurface& surface, const std::uint8_t*, std::size_t) override
    {
        calls_.push_back(extension_);
        return !succeeds_ || surface.create(1, 1, ISurface::PIXEL_A8, 0);
    }

private:
    std::string extension_;
    std::vector<std::string>& calls_;
    bool succeeds_;
};

TEST(CImageLoadersTest, TheClaimingLoaderIsTriedBeforeTheOthers)
{
    const struct {
        const char* request;
        bool secondSucceeds;
        std::vector<std::string> calls;
    } cases[] = {
        { "f.y", true, { "y" } }, // claimed by the second loader: it goes first
        { "f.Y", true, { "x" } }, // no claim (case-sensitive): plain order
        { "f.y", false, { "y", "x" } }, // the claimer fails: the content pass starts over
        { "f", true, { "x" } },
    };
    for (const auto& c : cases) {
        MemoryDisk disk;
        // Any bytes do here, because the recording loaders never read them.
        disk.files[c.request] = { 1, 2, 3 };
        std::vector<std::string> calls;
        CImageLoaders loaders(std::make_shared<CMemoryFileFactory>(disk));
        loaders.addLoader(std::make_shared<CRecordingLoader>("x", calls, true));
        loaders.addLoader(std::make_shared<CRecordingLoader>("y", calls, c.secondSucceeds));
        CSurface surface;
        EXPECT_FALSE(loaders.loadFile(surface, c.request)) << c.request;
        EXPECT_EQ(calls, c.calls) << c.request;
    }
}

TEST(CImageLoadersTest, AddLoaderKeepsOneOfEach)
{
    std::vector<std::string> calls;
    CImageLoaders loaders(nullptr);
    auto loader = std::make_shared<CRecordingLoader>("x", calls, true);
    // Adding the same loader twice returns false both times yet keeps one copy; a null loader is
    // refused with true.
    EXPECT_FALSE(loaders.addLoader(loader));
    EXPECT_FALSE(loaders.addLoader(loader));
    EXPECT_TRUE(loaders.addLoader(nullptr));
    EXPECT_EQ(loaders.getLoaders().size(), 1u);
    std::vector<std::string> extensions = { "stale" };
    // The stale entry shows the list is overwritten rather than appended to; it comes back empty
    // here.
    loaders.getExtensions(extensions);
    EXPECT_TRUE(extensions.empty());
    CSurface surface;
    // With a null factory no file can be opened, so loadFile reports failure.
    EXPECT_TRUE(loaders.loadFile(surface, "anything")) << "no factory: nothing opens";
}

TEST(CImageLoadersTest, LoadReadsTheOpenFileFromItsStart)
{
    MemoryDisk disk;
    disk.files["x.bin"] = pngFile();
    CMemoryFile file(disk);
    ASSERT_FALSE(file.open("x.bin"));
    // Moving the position to offset 10 before load checks that load rewinds and decodes from the
    // start of the file.
    file.seek(10, 0);
    auto loaders = createStageImageLoaders(nullptr);
    CSurface surface;
    EXPECT_FALSE(loaders->load(surface, file));
    EXPECT_EQ(surface.getWidth(), 4);
}

// A file whose reported length is wrong: only the bytes that arrive may count.
class CLyingFile : public CMemoryFile {
public:
    CLyingFile(MemoryDisk& disk, int64_t claimed)
        : CMemoryFile(disk)
        , claimed_(claimed)
    {
    }
    int64_t size() override { return claimed_; }

private:
    int64_t claimed_;
};

TEST(CImageLoadersTest, AWrongFileSizeNeitherTruncatesNorOverAllocates)
{
    MemoryDisk disk;
    disk.files["x.png"] = pngFile();
    auto loaders = createStageImageLoaders(nullptr);
    // Negative, zero, too small, huge and maximum sizes all still decode the full 4-pixel-wide
    // image, because only the bytes that are actually read are used.
    for (int64_t claimed : { int64_t(-1), int64_t(0), int64_t(10), int64_t(1) << 40, INT64_MAX }) {
        CLyingFile file(disk, claimed);
        ASSERT_FALSE(file.open("x.png"));
        CSurface surface;
        EXPECT_FALSE(loaders->load(surface, file)) << claimed;
        EXPECT_EQ(surface.getWidth(), 4) << claimed;
    }
}

} // namespace
} // namespace velmora
