#pragma once

#include <string>
#include <vector>

namespace scrivo {

/// One file held by a container. The container owns it; its address stays valid for
/// the container's life.
class DataFile
{
public:
    virtual ~DataFile();
    virtual std::string id() const = 0;
    /// The name inside the container (UTF-8).
    virtual std::string fileName() const = 0;
    virtual unsigned long fileSize() const = 0;
    virtual std::string mediaType() const = 0;
    /// Writes the content to path (a temporary file renamed into place).
    virtual void saveAs(const std::string &path) const = 0;
    /// The digest of the content for a digest-method URI.
    virtual std::vector<unsigned char> calcDigest(const std::string &method) const = 0;

protected:
    DataFile();
};

} // namespace scrivo
