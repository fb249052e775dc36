// The tag reference docs/tags.md: the registry's tag names joined with the prose in docs/tags/.
#pragma once

#include <string>
#include <vector>

namespace velmora {

// The prose of one tag, or of a family of tags that work alike: the module file it sits in
// (docs/tags/<module>.md), the tags its heading names and its text. A module's introduction
// has no tags.
struct CTagProse {
    std::string module;
    std::vector<std::string> tags;
    std::string text;
};

// The anchor of a tag's section in docs/tags.md: "tag-" and the name, '/' spelt "end-",
// '@' spelt "at" (the checker links to it).
std::string tagAnchor(const std::string& tag);

// README-relative link to the tag's section.
std::string tagReferenceLink(const std::string& tag);

// Reads every docs/tags/*.md in folder: a line "## [name]" (or "## [a] [b] ...") starts
// the prose of those tags, which runs to the next such line; the text before the first is
// the module's introduction, its first line "# Title". Error flag.
bool readTagProse(const std::string& folder, std::vector<CTagProse>& prose, std::string& error);

// docs/tags.md: an index of the registered tags (internal ones, starting with a vertical
// tab, left out) with the module that documents each, then every module's tags with their
// prose. A registered tag without prose is listed as undocumented.
std::string formatTagReference(
    const std::vector<std::string>& registeredTags, const std::vector<CTagProse>& prose);

// Every tag a game can use: the interpreter's own and the ones the window adds (`mouse`).
// Until one game session assembles the engine for the window and the headless runner,
// this repeats the window's registrations with a cursor that does nothing.
std::vector<std::string> engineTagNames();

// The tags a reader may write (the registry less the internal ones).
std::vector<std::string> publicTags(const std::vector<std::string>& registeredTags);

} // namespace velmora
