// velmora-tagref: writes docs/tags.md from the engine's tag registry and docs/tags/*.md.
#include "app/tag_reference.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Builds the tag reference from the engine's tag names and the prose under SOURCE_DIR/docs/tags,
// then writes it over docs/tags.md or, with --check, compares it byte for byte with the current
// file. Exit status is 0 on success or match, 1 on any failure or mismatch, and 2 on bad usage.
int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    // --check counts only as the first of exactly two arguments, so "velmora-tagref DIR --check"
    // gets the usage message.
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr,
            "usage: velmora-tagref [--check] SOURCE_DIR\n"
            "writes SOURCE_DIR/docs/tags.md (with --check: exit 1 when it is out of date)\n");
        return 2;
    }
    const fs::path source = argv[argc - 1];
    std::vector<velmora::CTagProse> prose;
    std::string error;
    if (velmora::readTagProse((source / "docs" / "tags").string(), prose, error)) {
        std::fprintf(stderr, "velmora-tagref: %s\n", error.c_str());
        return 1;
    }
    const std::string reference = velmora::formatTagReference(velmora::engineTagNames(), prose);
    const fs::path target = source / "docs" / "tags.md";
    if (check) {
        std::ifstream in(target, std::ios::binary);
        // A missing target reads as empty, so the check reports it as out of date rather than
        // failing to open it.
        const std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (current == reference)
            return 0;
        std::fprintf(stderr, "velmora-tagref: %s is out of date\n", target.string().c_str());
        return 1;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << reference;
    out.close();
    // Closing first flushes the buffer, so write errors show up in the stream state tested here.
    if (!out) {
        std::fprintf(stderr, "velmora-tagref: cannot write %s\n", target.string().c_str());
        return 1;
    }
    return 0;
}
