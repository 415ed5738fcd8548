// halmira-tool pack / unpack: wraps a file's bytes in a compressed block (zlib or QPAC) with a
// caller-chosen identifier, and takes one apart again. The build packs embedded data with it, so
// it goes through exactly the stream, block and file classes the plug-in reads them with; damaged
// or mismatched input ends with the framework's own error message and status 1.
#include "ToolCommand.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kel::tool {

namespace {

const char* const kPackUsage = "pack --zlib|--qpac --tag TAG IN OUT";
const char* const kUnpackUsage = "unpack --tag TAG [--zlib|--qpac] IN OUT";

enum class Kind { Unknown, Zlib, Qpac };

struct Args {
    Kind kind = Kind::Unknown;
    uint32_t id = 0;
    bool haveTag = false;
    const char* in = nullptr;
    const char* out = nullptr;
};

int usageError(const char* command, const char* usage, const char* what) {
    std::fprintf(stderr, "%s: %s\nusage: halmira-tool %s\n", command, what, usage);
    return 2;
}

// Four characters are a tag whose bytes in the file are those letters ("aprs"); anything else
// is a number, decimal or hexadecimal ("0", "0x73727061").
bool parseTag(const char* text, uint32_t& id) {
    if (std::strlen(text) == 4) {
        id = uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
             uint32_t(uint8_t(text[3])) << 24;
        return true;
    }
    bool ok = false;
    const int32_t value = CString(text).toInt(0, &ok);
    id = uint32_t(value);
    return ok;
}

bool parseArgs(int argc, char** argv, Args& args) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--zlib") == 0) {
            args.kind = Kind::Zlib;
        } else if (std::strcmp(a, "--qpac") == 0) {
            args.kind = Kind::Qpac;
        } else if (std::strcmp(a, "--tag") == 0) {
            if (++i >= argc || !parseTag(argv[i], args.id)) return false;
            args.haveTag = true;
        } else if (!args.in) {
            args.in = a;
        } else if (!args.out) {
            args.out = a;
        } else {
            return false;
        }
    }
    return args.in && args.out && args.haveTag;
}

// Prints every line of the error (message and locations) to standard error and destroys it.
int fail(const char* command, CError* error) {
    const CString text = CError::getText(error);
    const CByteBuffer utf8 = CByteBuffer::initUtf8(text);
    std::fprintf(stderr, "%s: %s", command, reinterpret_cast<const char*>(utf8.data()));
    CError::destroy(error);
    return 1;
}

// The whole content of a file ("*": standard input), read in pieces so that pipes work too.
CError* readWhole(const char* name, CByteBuffer& content) {
    CFileReader reader;
    if (CError* error = reader.open(CString(name))) return error;
    CWriteSeqBuffer collected;
    uint8_t piece[65536];
    for (;;) {
        int32_t count = int32_t(sizeof(piece));
        if (CError* error = reader.read(piece, &count)) return error;
        if (count <= 0) break;
        collected.write(piece, count);
    }
    collected.moveTo(content);
    return reader.close();
}

// Writes OUT through a writer in rewrite mode: the old file stays until everything succeeded.
template <class WriteContent>
CError* writeFile(const char* name, WriteContent writeContent) {
    CFileWriter writer;
    if (CError* error = writer.open(CString(name), false)) return error;
    if (CError* error = writeContent(writer)) {
        if (CError* ignored = writer.discard()) CError::destroy(ignored);
        return error;
    }
    return writer.close();
}

uint32_t loadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A block names neither its kind nor its length; the header check tells them apart: the zlib kind
// checks the 4 bytes at offset 4 at offset 8, the QPAC kind the 8 bytes at offset 4 at offset 12.
Kind detectKind(const CByteBuffer& block) {
    const uint8_t* p = block.data();
    const bool zlibCheck = block.size() >= 12 && uint32_t(adler32(1L, p + 4, 4)) == loadU32(p + 8);
    const bool qpacCheck = block.size() >= 16 && uint32_t(adler32(1L, p + 4, 8)) == loadU32(p + 12);
    return qpacCheck && !zlibCheck ? Kind::Qpac : Kind::Zlib;
}

int runPack(int argc, char** argv) {
    Args args;
    if (!parseArgs(argc, argv, args)) return usageError("pack", kPackUsage, "bad arguments");
    if (args.kind == Kind::Unknown) return usageError("pack", kPackUsage, "--zlib or --qpac is required");
    CByteBuffer content;
    if (CError* error = readWhole(args.in, content)) return fail("pack", error);
    CError* error = writeFile(args.out, [&](COutputStream& out) {
        return args.kind == Kind::Zlib ? out.writeCompressedData(content, args.id)
                                       : out.writeCompressedDataQPAC(content, args.id);
    });
    return error ? fail("pack", error) : 0;
}

int runUnpack(int argc, char** argv) {
    Args args;
    if (!parseArgs(argc, argv, args)) return usageError("unpack", kUnpackUsage, "bad arguments");
    CByteBuffer block;
    if (CError* error = readWhole(args.in, block)) return fail("unpack", error);
    const Kind kind = args.kind != Kind::Unknown ? args.kind : detectKind(block);
    CByteBuffer content;
    // The block stays in memory for the reader's whole life, so the QPAC kind decodes in place.
    CMemoryReaderStatic reader(block.data(), block.size());
    CError* error = kind == Kind::Zlib ? reader.readCompressedData(content, args.id)
                                       : reader.readCompressedDataQPAC(content, args.id);
    if (error) return fail("unpack", error);
    error =
        writeFile(args.out, [&](COutputStream& out) { return out.write(content.data(), content.size()); });
    return error ? fail("unpack", error) : 0;
}

const CToolCommand s_pack("pack", kPackUsage, runPack);
const CToolCommand s_unpack("unpack", kUnpackUsage, runUnpack);

} // namespace

} // namespace kel::tool
