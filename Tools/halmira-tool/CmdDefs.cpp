// halmira-tool defs compile: turns a definition written as XML into the compact form the plug-in
// embeds and loads. A source that is not well-formed, or breaks a rule of definitions, ends with
// "FILE:LINE: reason" on standard error and status 1; the output file is then left untouched.
#include "ToolCommand.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Streams/CFileWriter.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kel::tool {

namespace {

const char* const kUsage = "defs compile IN.xml OUT";

// Prints the error's message line to standard error and destroys the error.
int fail(CError* error) {
    CString text;
    CError::takeText(error, text, false);
    const CByteBuffer utf8 = CByteBuffer::initUtf8(text);
    std::fprintf(stderr, "%s", reinterpret_cast<const char*>(utf8.data()));
    return 1;
}

CError* writeOutput(const char* name, const std::vector<uint8_t>& bytes) {
    CFileWriter writer;
    if (CError* error = writer.open(CString(name), false)) return error;
    if (CError* error = writer.write(bytes.data(), int32_t(bytes.size()))) {
        CError::destroy(writer.discard());
        return error;
    }
    return writer.close();
}

int runDefs(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "compile") != 0) {
        std::fprintf(stderr, "usage: halmira-tool %s\n", kUsage);
        return 2;
    }
    std::vector<uint8_t> compiled;
    if (CError* error = CDefinitionCompiler::compileFile(CString(argv[2]), compiled)) return fail(error);
    if (compiled.size() > size_t(INT32_MAX)) {
        std::fprintf(stderr, "%s: the compiled definition is too large\n", argv[2]);
        return 1;
    }
    if (CError* error = writeOutput(argv[3], compiled)) return fail(error);
    return 0;
}

const CToolCommand s_defs("defs", kUsage, runDefs);

} // namespace

} // namespace kel::tool
