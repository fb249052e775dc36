// CFileName: splits engine paths ('\' separators, game encoding) into their parts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

// Every search steps over multibyte characters in the captured encoding: a Shift_JIS
// name such as "表" ends in byte 0x5C, which must not be taken for a separator.
class CFileName {
public:
    explicit CFileName(std::string path = "");
    virtual ~CFileName() = default;

    const std::string& getPath() const { return path_; }
    // Before the last separator; "" when there is none.
    std::string getDirectory() const;
    // getDirectory plus the separator, or "" when the directory is empty.
    std::string getDirectoryWithSeparator() const;
    // After the last separator, cut before its last '.'.
    std::string getBaseName() const;
    // After the last '.' of the file part; "" when there is none.
    std::string getExtension() const;
    std::string getPathWithoutExtension() const;
    int getEncoding() const { return encoding_; }

private:
    std::string fileNamePart() const;

    std::string path_;
    char separator_ = '\\';
    int encoding_;
};

// Splits at '\' without ever cutting a multibyte character (a Shift_JIS trail byte can
// be 0x5C).
std::vector<std::string> splitPath(const std::string& path, int encoding);
// The byte length of the character starting with `lead` in `encoding` (1 for ASCII).
size_t characterLength(unsigned char lead, int encoding);

} // namespace velmora
