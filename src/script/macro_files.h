// CMacroFiles: the ordered list of script files searched for macros (macroadd / macrodel).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CMacroFiles {
public:
    CMacroFiles() { reset(); }

    // Back to ["macro.iet"] (initialize).
    void reset() { files_.assign(1, "macro.iet"); }
    // Appends file unless an entry is byte-for-byte equal to it.
    void add(std::string_view file);
    // Removes the entry equal to file; nothing when there is none.
    void remove(std::string_view file);

    // Searched from the last entry to the first.
    const std::vector<std::string>& files() const { return files_; }
    std::vector<std::string>& files() { return files_; }

private:
    std::vector<std::string> files_;
};

} // namespace velmora
