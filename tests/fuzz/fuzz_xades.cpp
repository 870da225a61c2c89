// The XAdES signature document alone, in a fixed ASiC-E container with two data files.
#include "FuzzScrivo.h"

#include <cstddef>
#include <cstdint>

namespace {
const char MANIFEST[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.etsi.asic-e+zip\"/>"
    "<manifest:file-entry manifest:full-path=\"first.txt\" manifest:media-type=\"text/plain\"/>"
    "<manifest:file-entry manifest:full-path=\"second.bin\" manifest:media-type=\"application/octet-stream\"/>"
    "</manifest:manifest>\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz::workDir() + "/xades.asice";
    if(fuzz::writeZip(path, {{"mimetype", "application/vnd.etsi.asic-e+zip"}, {"META-INF/manifest.xml", MANIFEST},
                             {"first.txt", "first file\n"}, {"second.bin", std::string("\x00\x01\x02 second", 10)},
                             {"META-INF/signatures0.xml", std::string(reinterpret_cast<const char *>(data), size)}},
                      {true}))
        fuzz::exercise(path);
    return 0;
}
