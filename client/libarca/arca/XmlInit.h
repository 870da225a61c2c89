#pragma once

namespace libarca {

// Initialises libxml2 once for the whole process, before any thread parses or writes XML.
void initXml();

} // namespace libarca
