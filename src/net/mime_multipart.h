// CMimeMultiPart: the multipart/form-data body of a POST.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora {

class CMimeMultiPart {
public:
    // Draws boundary candidates; the default reads std::random_device. Tests pass their own
    // to show that a candidate found in the content is never used.
    using BoundarySource = std::function<std::string()>;

    explicit CMimeMultiPart(BoundarySource source = {});

    // header: the part's header line(s) without the final CR LF.
    void addPart(std::string header, std::string content);
    // A form field: Content-Disposition with the name.
    void addField(const std::string& name, std::string value);
    // A file field: Content-Disposition with the name and the file name, then `extraHeader`
    // lines when given.
    void addFile(const std::string& name, const std::string& fileName, std::string bytes,
        const std::string& extraHeader = "");

    bool empty() const { return parts_.empty(); }
    // Chooses the boundary (one that appears in no part) and writes the body.
    std::string build();
    // Valid after build().
    const std::string& getBoundary() const { return boundary_; }
    std::string getContentType() const { return "multipart/form-data; boundary=" + boundary_; }

private:
    struct CPart {
        std::string header;
        std::string content;
    };
    bool occursInParts(const std::string& candidate) const;

    BoundarySource source_;
    std::vector<CPart> parts_;
    std::string boundary_;
};

} // namespace velmora
