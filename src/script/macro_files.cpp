// CMacroFiles: macroadd appends a file once, macrodel removes it.
#include "script/macro_files.h"

#include <algorithm>

namespace velmora {

void CMacroFiles::add(std::string_view file)
{
    if (std::find(files_.begin(), files_.end(), file) == files_.end())
        files_.emplace_back(file);
}

void CMacroFiles::remove(std::string_view file)
{
    const auto it = std::find(files_.begin(), files_.end(), file);
    if (it != files_.end())
        files_.erase(it);
}

} // namespace velmora
