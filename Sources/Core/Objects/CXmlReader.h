// A small XML reader for the definition sources we author: elements, attributes, comments,
// processing instructions and the five predefined entities plus character references, in UTF-8.
// It builds a tree of elements with their line numbers and rejects everything a definition cannot
// hold (text content, CDATA, document types) with the line and the reason. Used at build time by
// the definition compiler and by tests; it is not part of what the plug-in runs.
// One thread at a time.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

struct CXmlAttribute {
    std::string name;
    std::string value; // entities replaced, white space normalised as XML prescribes
    int32_t line = 0;
};

struct CXmlElement {
    std::string name;
    int32_t line = 0;
    std::vector<CXmlAttribute> attributes; // in document order
    std::vector<std::unique_ptr<CXmlElement>> children;

    // The attribute of that name, or null. [main thread]
    const CXmlAttribute* findAttribute(const std::string& attributeName) const;
};

class CXmlReader {
public:
    // Elements nested deeper than this are refused (the stack is the limit of a recursive
    // reader).
    static constexpr int32_t kMaxDepth = 1000;

    // Reads one document. On failure root is null and the error's message reads
    // "<fileName>:<line>: <reason>". [main thread]
    static CError* parse(const char* text, size_t size, const CString& fileName,
                         std::unique_ptr<CXmlElement>& root);
    // Reads the file and parses it; the file's name is used in messages. [main thread]
    static CError* parseFile(const CString& path, std::unique_ptr<CXmlElement>& root);

    // The message of a failure at a line of a file, in the form parse reports; for the checks that
    // follow parsing (the definition compiler's). [main thread]
    static CError* makeError(const CString& fileName, int32_t line, const std::string& reason,
                             CErrorLoc where);
};

} // namespace kel
