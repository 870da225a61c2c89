/*
 * Builds exceptions that carry a source position, a message and a list of causes, and searches
 * that tree of causes for a code.
 */
#include <scrivo/Exception.h>

using namespace scrivo;

Exception::Exception(const std::string &file, int line, const std::string &msg)
    : m_file(file), m_line(line), m_msg(msg)
{}

Exception::Exception(const std::string &file, int line, const std::string &msg, const Exception &cause)
    : m_file(file), m_line(line), m_msg(msg), m_causes{cause}
{}

Exception::~Exception() = default;

void Exception::addCauses(const Causes &causes)
{
    m_causes.insert(m_causes.end(), causes.begin(), causes.end());
}

// Searches depth first: the own code, then each cause with its own causes, so a code nested at any
// depth is found.
bool Exception::hasCode(ExceptionCode code) const
{
    if(m_code == code)
        return true;
    for(const Exception &cause: m_causes)
        if(cause.hasCode(code))
            return true;
    return false;
}
