#pragma once

#include <scrivo/DataFile.h>
#include <scrivo/Exception.h>
#include <scrivo/Library.h>
#include <scrivo/Signature.h>
#include <scrivo/Signer.h>

#include <memory>
#include <string>
#include <vector>

namespace scrivo {

/// Asked before a container's file would be sent to the online validation service.
class ContainerOpenCB
{
public:
    virtual ~ContainerOpenCB();
    /// False refuses: the open then throws with a message containing "Online validation disabled".
    virtual bool validateOnline() const { return true; }
};

/// A signature container: ASiC-E ("application/vnd.etsi.asic-e+zip") or ASiC-S
/// ("application/vnd.etsi.asic-s+zip") with XAdES signatures, or ASiC-S with a time-stamp
/// token. A container is used by one thread at a time.
class Container
{
public:
    static const std::string MIMETYPE_ASIC_E;
    static const std::string MIMETYPE_ASIC_S;

    /// A new empty container to be saved at path: ASiC-S when the name ends in ".asics" or
    /// ".scs", else ASiC-E.
    static std::unique_ptr<Container> createPtr(const std::string &path);
    /// Opens and checks a container (also PDF and SCRV files, validated online, see
    /// OnlineValidation.h); throws Exception on a damaged or unsafe one.
    static std::unique_ptr<Container> openPtr(const std::string &path, ContainerOpenCB *cb = nullptr);
    /// Extends the signatures' validity (needs a time-stamping service; the signer gives the
    /// user agent). An ASiC-E container whose XAdES signatures include some of level T or
    /// above gets an archive time-stamp on each of those, in place (count: how many; the values
    /// of level LT are added first where missing); nothing is returned and the caller saves.
    /// Otherwise a new, unsaved ASiC-S container is returned that holds doc's file (which must
    /// be saved) and a time-stamp over it (META-INF/timestamp.tst); count is 0. On failure it
    /// throws and doc is left as it was.
    static std::unique_ptr<Container> extendContainerValidity(Container &doc, Signer *signer, unsigned int &count);

    virtual ~Container();

    /// Saves to path (the container's own path when empty) through a temporary file that
    /// replaces the target only when complete.
    virtual void save(const std::string &path = {}) = 0;
    virtual std::string path() const = 0;
    virtual std::string mediaType() const = 0;

    virtual void addDataFile(const std::string &path, const std::string &mediaType) = 0;
    virtual void addDataFile(const std::string &fileName, const std::vector<unsigned char> &data, const std::string &mediaType) = 0;
    virtual std::vector<DataFile *> dataFiles() const = 0;
    virtual void removeDataFile(unsigned int index) = 0;

    virtual std::vector<Signature *> signatures() const = 0;
    virtual void removeSignature(unsigned int index) = 0;
    /// Signs every data file with the signer (asks for its certificate, then one signature)
    /// and returns the new signature, owned by the container.
    virtual Signature *sign(Signer *signer) = 0;

    /// Findings about the container itself that leave its signatures' own status alone
    /// (warning codes of Exception.h), such as a "mimetype" entry that is missing, is not the
    /// first entry, is compressed or has an extra field (MimeTypeWarning). Empty for a sound
    /// container, and after a save, which writes the sound layout.
    virtual std::vector<Exception> warnings() const;

protected:
    Container();
};

} // namespace scrivo
