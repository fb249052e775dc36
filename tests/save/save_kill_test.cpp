// A process killed at any point while writing saves leaves the old or the new save, never
// anything else: a child writes two states in turn until SIGKILL stops it.
#include "save/save_container.h"
#include "save/save_writer.h"
#include "support/game_runner.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {
namespace {

// Builds a deterministic state. Every 97th byte comes from mt19937 seeded with seed; the others
// are seed + (i & 15), so seed 2 at i = 5 gives 7. Different seeds and sizes make the two states
// unequal.
CMemoryPtr stateBytes(uint8_t seed, uint32_t size)
{
    auto memory = std::make_shared<CMemory>(size);
    std::mt19937 random(seed);
    for (uint32_t i = 0; i < size; ++i)
        memory->data()[i] = static_cast<uint8_t>(i % 97 == 0 ? random() : seed + (i & 15));
    return memory;
}

// Sizes are compared first, so std::equal never reads past either buffer.
bool equals(const std::vector<uint8_t>& data, const CMemoryPtr& memory)
{
    return data.size() == memory->size() && std::equal(data.begin(), data.end(), memory->data());
}

int trialCount()
{
    // CI runs a moderate number; VELMORA_KILL_TRIALS asks for a longer run.
    const char* asked = std::getenv("VELMORA_KILL_TRIALS");
    // A positive number in the variable sets the trial count; an unset variable, a non-number or a
    // value of zero or less falls back to 40.
    return asked && std::atoi(asked) > 0 ? std::atoi(asked) : 40;
}

TEST(SaveKill, EveryKillLeavesTheOldOrTheNewSave)
{
    const std::filesystem::path folder = makeTempDir("kill");
    const CMemoryPtr states[2] = { stateBytes(1, 300000), stateBytes(2, 200000) };
    CSaveWriter::Job job;
    job.folder = folder.string();
    job.name = "autosave.dat";
    job.kind = save_container::KIND_GAME;
    job.encoding = 2;
    job.bytes = states[0];
    std::string error;
    // writeNow returns false on success. This first write puts the old state on disk before any
    // child starts.
    ASSERT_FALSE(CSaveWriter::writeNow(job, error)) << error;
    std::mt19937 random(12345);
    int sawNew = 0;
    const int trials = trialCount();
    for (int trial = 0; trial < trials; ++trial) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child writes the new state first (round 1), then alternates forever. It exits with
        // status 3 only when a write reports failure.
        if (child == 0) {
            for (uint32_t round = 1;; ++round) {
                job.bytes = states[round % 2];
                std::string childError;
                if (CSaveWriter::writeNow(job, childError))
                    ::_exit(3);
            }
        }
        ::usleep(static_cast<useconds_t>(random() % 40000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WIFSIGNALED separates death by SIGKILL from the child's own _exit(3).
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
        const std::string bytes = readFile(folder / "autosave.dat");
        save_container::Decoded decoded;
        ASSERT_FALSE(save_container::decode(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoded, error))
            << "trial " << trial << ": " << error;
        // Since the child alternates, the last complete write may be either state; anything
        // decoding to neither state fails the trial.
        const bool isOld = equals(decoded.data, states[0]);
        const bool isNew = equals(decoded.data, states[1]);
        ASSERT_TRUE(isOld || isNew) << "trial " << trial;
        sawNew += isNew ? 1 : 0;
        // Killed writers leave their temporaries; the save folder is cleaned between trials.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename() != "autosave.dat")
                std::filesystem::remove(entry.path());
    }
    // sawNew is only recorded, not asserted; it shows how often a new save had completed before
    // the kill.
    RecordProperty("trials", trials);
    RecordProperty("new", sawNew);
}

} // namespace
} // namespace velmora::test
