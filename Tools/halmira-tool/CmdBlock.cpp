// halmira-tool pack / unpack: wraps a file's bytes in a compressed block (zlib or QPAC) with a
// caller-chosen identifier, and takes one apart again. The build packs embedded data with it, so
// it goes through exactly the stream, block and file classes the plug-in reads them with; damaged
// or mismatched input ends with the framework's own error message and status 1.
#include "ToolCommand.h"

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kel::tool {

namespace {

// What a tag may be, in both commands' usage texts.
#define KEL_TAG_HELP                                                                                         \
    "\n    TAG: a number from 0 to 4294967295, decimal or hexadecimal after 0x (0x73727061), or\n"           \
    "    four characters, which are the identifier's bytes in the file (aprs)"

const char* const kPackUsage = "pack --zlib|--qpac --tag TAG IN OUT" KEL_TAG_HELP;
const char* const kUnpackUsage = "unpack --tag TAG [--zlib|--qpac] IN OUT" KEL_TAG_HELP;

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

// An identifier is an unsigned 32-bit value, so every notation covers 0 to 4294967295: decimal
// digits, or one to eight significant hexadecimal digits after "0x" or "0X". Text that is no such
// number and has four characters is a tag whose bytes in the file are those characters ("aprs").
// Numbers are tried first so that "0x12" is the number 18, not the characters '0', 'x', '1', '2';
// a tag of four digits is given as its number.
bool parseNumber(const char* text, uint32_t& id) {
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    if (!*digits) return false;
    uint64_t value = 0;
    for (const char* c = digits; *c; ++c) {
        int digit;
        if (*c >= '0' && *c <= '9')
            digit = *c - '0';
        else if (hex && *c >= 'a' && *c <= 'f')
            digit = *c - 'a' + 10;
        else if (hex && *c >= 'A' && *c <= 'F')
            digit = *c - 'A' + 10;
        else
            return false;
        value = value * (hex ? 16 : 10) + uint64_t(digit);
        if (value > UINT32_MAX) return false;
    }
    id = uint32_t(value);
    return true;
}

bool parseTag(const char* text, uint32_t& id) {
    if (parseNumber(text, id)) return true;
    if (std::strlen(text) != 4) return false;
    id = loadLE32(text);
    return true;
}

// What is wrong with the arguments, or null when they are complete.
const char* parseArgs(int argc, char** argv, Args& args) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--zlib") == 0) {
            args.kind = Kind::Zlib;
        } else if (std::strcmp(a, "--qpac") == 0) {
            args.kind = Kind::Qpac;
        } else if (std::strcmp(a, "--tag") == 0) {
            if (++i >= argc) return "--tag needs a value";
            if (!parseTag(argv[i], args.id))
                return "--tag needs a number from 0 to 4294967295 or four characters";
            args.haveTag = true;
        } else if (!args.in) {
            args.in = a;
        } else if (!args.out) {
            args.out = a;
        } else {
            return "too many arguments";
        }
    }
    if (!args.haveTag) return "--tag is required";
    return args.in && args.out ? nullptr : "IN and OUT are required";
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

// A block names neither its kind nor its length; the header check tells them apart: the zlib kind
// checks the 4 bytes at offset 4 at offset 8, the QPAC kind the 8 bytes at offset 4 at offset 12.
Kind detectKind(const CByteBuffer& block) {
    const uint8_t* p = block.data();
    const bool zlibCheck = block.size() >= 12 && uint32_t(adler32(1L, p + 4, 4)) == loadLE32(p + 8);
    const bool qpacCheck = block.size() >= 16 && uint32_t(adler32(1L, p + 4, 8)) == loadLE32(p + 12);
    return qpacCheck && !zlibCheck ? Kind::Qpac : Kind::Zlib;
}

int runPack(int argc, char** argv) {
    Args args;
    if (const char* what = parseArgs(argc, argv, args)) return usageError("pack", kPackUsage, what);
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
    if (const char* what = parseArgs(argc, argv, args)) return usageError("unpack", kUnpackUsage, what);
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
