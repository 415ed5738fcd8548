// Turns a definition written as XML into the compact form the object loader reads: a table of all
// distinct texts (UTF-8, each ended by a zero byte, indexed from a table of offsets) followed by
// the tree of object records that refer to the texts by 16-bit index. The build compiles the
// definitions under Product/ with it; tests build their fixtures with it from readable XML.
//
// Source rules:
// - The root element stands for the object the definition is loaded into; its tag is free and it
//   may carry attributes, but no "name".
// - Every other element is an object: its tag is the object's type name, its "name" attribute the
//   object's name, every other attribute, in document order, an attribute of the object.
// - <template name="N"> holds a run-time template N: exactly one child element, the template's
//   root, whose tag is the template's type and which has no name.
// Texts are numbered in order of first appearance (tag, name, then each attribute's name and
// value), the empty text always being number 0. Build-time code; one thread at a time.
#pragma once

#include "Core/Base/CString.h"

#include <cstdint>
#include <vector>

namespace kel {

class CError;
struct CXmlElement;

class CDefinitionCompiler {
public:
    // Nesting the loader accepts, with room to spare; deeper sources are refused here.
    static constexpr int32_t kMaxDepth = 500;

    // Compiles a parsed document. fileName is used in messages ("file:line: reason").
    // [main thread]
    static CError* compile(const CXmlElement& root, const CString& fileName, std::vector<uint8_t>& out);
    // Parses and compiles XML text. [main thread]
    static CError* compileText(const char* text, size_t size, const CString& fileName,
                               std::vector<uint8_t>& out);
    // Reads, parses and compiles a file. [main thread]
    static CError* compileFile(const CString& path, std::vector<uint8_t>& out);
};

} // namespace kel
