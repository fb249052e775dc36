// Game-file opens on a 100,000-entry archive and scrambled-entry read throughput.
#include "../tests/storage/archive_writer.h"
#include "storage/pack_file.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

// Count of small entries in the archive; names are spread over 100 set folders, so each folder
// holds 1000 images.
constexpr int kEntries = 100000;
// 16 << 20 is 16,777,216 bytes, the size of the single large entry and of the memcpy source.
constexpr size_t kBigEntry = 16 << 20;

// One game folder for the whole run: a scrambled root archive with many small entries
// and one large entry, made once.
const std::filesystem::path& gameFolder()
{
    // Built once, on the first call; every benchmark calls gameFolder() before timing, so the
    // archive, current folder and root archive name are in place before any open.
    static const std::filesystem::path folder = [] {
        // The process id in the folder name gives each run its own folder.
        const auto dir = std::filesystem::temp_directory_path()
            / ("velmora_storage_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::vector<velmora::test::ArchiveEntry> entries;
        entries.reserve(kEntries + 1);
        for (int i = 0; i < kEntries; ++i)
            entries.push_back(
                { "cg\\set" + std::to_string(i % 100) + "\\image" + std::to_string(i) + ".png", "data" });
        std::string big(kBigEntry, '\0');
        // Each byte is the low 8 bits of i * 131, so the entry's bytes vary through its whole
        // length.
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i * 131);
        entries.push_back({ "movie\\big.bin", big });
        velmora::test::ArchiveOptions options;
        options.version = 8;
        std::ofstream(dir / "root.pfs", std::ios::binary)
            << velmora::test::buildArchive(entries, options).bytes;
        // Both settings are made inside the one-time setup, so every later CVelmoraPackFile opens
        // against this root archive.
        velmora::setCurrentFolder(dir.string());
        velmora::setRootArchiveName("root.pfs");
        // Calling gameFolder() here at exit only returns the already-built path, so the folder is
        // removed once the run ends.
        std::atexit([] { std::filesystem::remove_all(gameFolder()); });
        return dir;
    }();
    return folder;
}

void BM_OpenArchiveHit(benchmark::State& state)
{
    gameFolder();
    // A fixed seed gives the same 1024 names on every run, and building them here keeps string
    // formatting out of the timed loop.
    std::mt19937 random(1);
    std::vector<std::string> names;
    for (int i = 0; i < 1024; ++i) {
        const int n = static_cast<int>(random() % kEntries);
        names.push_back("cg\\set" + std::to_string(n % 100) + "\\image" + std::to_string(n) + ".png");
    }
    size_t i = 0;
    for (auto _ : state) {
        velmora::CVelmoraPackFile file;
        // A nonzero result from open means the entry was not found.
        if (file.open(names[i++ % names.size()]))
            state.SkipWithError("entry not found");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenArchiveHit);

void BM_OpenMissCacheHit(benchmark::State& state)
{
    gameFolder();
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i)
        names.push_back("voice\\absent" + std::to_string(i) + ".ogg");
    size_t i = 0;
    for (auto _ : state) {
        velmora::CVelmoraPackFile file;
        // None of these names is in the archive; after the first 64 iterations every name repeats,
        // so most timed opens are of names already missed.
        if (!file.open(names[i++ % names.size()]))
            state.SkipWithError("absent entry opened");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenMissCacheHit);

// Reads the large entry in pieces of range(0) bytes; range(1) = raw mode (no descrambling).
void BM_ReadBigEntry(benchmark::State& state)
{
    gameFolder();
    const size_t piece = static_cast<size_t>(state.range(0));
    velmora::CVelmoraPackFile file;
    if (file.open("movie\\big.bin")) {
        state.SkipWithError("entry not found");
        return;
    }
    file.setRawMode(static_cast<int>(state.range(1)));
    std::vector<uint8_t> buffer(piece);
    for (auto _ : state) {
        // A short read marks the end of the entry and rewinds it: with 65536-byte pieces, reads 1
        // to 256 are full and read 257 comes back short.
        if (file.read(buffer.data(), piece) != piece)
            file.seek(0, 0);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * piece));
}
BENCHMARK(BM_ReadBigEntry)
    ->ArgNames({ "piece", "raw" })
    ->Args({ 65536, 0 })
    ->Args({ 65536, 1 })
    ->Args({ 16, 0 })
    ->Args({ 16, 1 });

// The peer: copying the same amounts from memory already in cache.
void BM_Memcpy(benchmark::State& state)
{
    const size_t piece = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> source(kBigEntry, 1);
    std::vector<uint8_t> target(piece);
    size_t offset = 0;
    for (auto _ : state) {
        std::memcpy(target.data(), source.data() + offset, piece);
        // Wraps before the next piece could pass the end: with 65536-byte pieces the last copy
        // starts at 16,711,680 and ends exactly at 16,777,216.
        offset = offset + 2 * piece > source.size() ? 0 : offset + piece;
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * piece));
}
BENCHMARK(BM_Memcpy)->ArgName("piece")->Arg(65536)->Arg(16);

} // namespace

BENCHMARK_MAIN();
