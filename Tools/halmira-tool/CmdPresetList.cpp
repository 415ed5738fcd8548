// halmira-tool preset-list: writes a stored preset list (one zlib block tagged 'alst', the form of
// an application-data item) from a short text description, so that the product's default lists
// are authored as text and built with the same preset, bank and storage classes that read them.
//
// The description, one statement per line ('#' starts a comment line, blank lines are skipped):
//   bank [NAME]                 starts a bank (the name may be empty or hold blanks)
//   preset NAME                 appends a preset to the current bank
//   item KEY DEFINITION VALUES  one real parameter item of the current preset: its key (the
//                               parameter's name relative to the registry), the full name of its
//                               definition, and the elements of one group, separated by ',', in
//                               stored units
//   text KEY DEFINITION TEXTS   one text parameter item: its key and definition as above, then
//                               the rest of the line, the elements' texts separated by '|' (a
//                               text may hold blanks and commas; leading and trailing blanks of
//                               the line are dropped)
// A statement out of place, a value that is not a number or an unreadable file ends the command
// with "FILE:LINE: reason" (or the framework's message) and status 1, leaving OUT untouched.
#include "ToolCommand.h"
#include "ToolSupport.h"

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kel::tool {

namespace {

const char* const kUsage = "preset-list IN.txt OUT";

std::string trimmed(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t\r");
    if (a == std::string::npos) return std::string();
    const size_t b = text.find_last_not_of(" \t\r");
    return text.substr(a, b - a + 1);
}

// The item bytes a parameter writes for itself: its definition's name, then a data set of one
// group of real elements of one component each.
CError* writeItem(const std::string& definition, const std::vector<double>& values, CByteBuffer& out) {
    CAudioParamStorage storage;
    storage.setFormat(1, CAudioParamStorage::kDataReal, false, false);
    CAudioParamUpdate update;
    update.group = 0;
    update.elementCount = int32_t(values.size());
    update.replace = true;
    update.values = values.data();
    storage.applyUpdate(update);
    CWriteSeqBuffer buffer;
    if (CError* error = buffer.writeString(CString(definition.c_str()))) return error;
    if (CError* error = storage.save(buffer, -1)) return error;
    buffer.moveTo(out);
    return nullptr;
}

// The item bytes of a text parameter: its definition's name, then a data set of one group of
// string elements.
CError* writeTextItem(const std::string& definition, const std::vector<std::string>& texts,
                      CByteBuffer& out) {
    CAudioParamStorage storage;
    storage.setFormat(1, CAudioParamStorage::kDataString, false, false);
    CAudioParamData items;
    std::vector<double> ids;
    for (const std::string& text : texts) {
        CString decoded;
        decoded.setFromUtf8(text.data(), int32_t(text.size()));
        ids.push_back(double(items.addString(decoded)));
    }
    CAudioParamUpdate update;
    update.group = 0;
    update.elementCount = int32_t(ids.size());
    update.replace = true;
    update.dataType = CAudioParamStorage::kDataString;
    update.values = ids.data();
    update.items = &items;
    storage.applyUpdate(update);
    CWriteSeqBuffer buffer;
    if (CError* error = buffer.writeString(CString(definition.c_str()))) return error;
    if (CError* error = storage.save(buffer, -1)) return error;
    buffer.moveTo(out);
    return nullptr;
}

// The error's text as UTF-8; the error is taken.
std::string message(CError* error) {
    const CByteBuffer utf8 = CByteBuffer::initUtf8(CError::getText(error));
    CError::destroy(error);
    return std::string(reinterpret_cast<const char*>(utf8.data()));
}

int fail(const char* in, int line, const std::string& reason) {
    std::fprintf(stderr, "%s:%d: %s\n", in, line, reason.c_str());
    return 1;
}

int runPresetList(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "preset-list: expected IN and OUT\nusage: halmira-tool %s\n", kUsage);
        return 2;
    }
    const char* in = argv[1];
    const char* outName = argv[2];
    std::ifstream file(in);
    if (!file) return fail(in, 0, "cannot be read");

    CPtrArray<CAudioPresetBank> banks;
    CAudioPreset* preset = nullptr;
    std::string text;
    int line = 0;
    int status = 0;
    while (status == 0 && std::getline(file, text)) {
        ++line;
        text = trimmed(text);
        if (text.empty() || text[0] == '#') continue;
        const size_t blank = text.find_first_of(" \t");
        const std::string word = text.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : trimmed(text.substr(blank));
        if (word == "bank") {
            banks.addNew().setName(CString(rest.c_str()));
            preset = nullptr;
        } else if (word == "preset") {
            if (banks.count() == 0) {
                status = fail(in, line, "preset before any bank");
                break;
            }
            preset = &banks.last().addPreset();
            preset->setName(CString(rest.c_str()));
        } else if (word == "item") {
            std::istringstream fields(rest);
            std::string key, definition, list, surplus;
            fields >> key >> definition >> list;
            if (!preset) {
                status = fail(in, line, "item before any preset");
            } else if (list.empty() || (fields >> surplus)) {
                status = fail(in, line, "expected: item KEY DEFINITION VALUES");
            } else {
                std::vector<double> values;
                std::istringstream pieces(list);
                std::string piece;
                while (status == 0 && std::getline(pieces, piece, ',')) {
                    bool ok = false;
                    const double v = parseReal(piece.c_str(), &ok);
                    if (!ok) status = fail(in, line, "'" + piece + "' is not a number");
                    values.push_back(v);
                }
                if (status == 0) {
                    CByteBuffer& bytes = preset->items().findOrInsert(CString(key.c_str()))->value;
                    if (CError* error = writeItem(definition, values, bytes)) {
                        status = fail(in, line, message(error));
                    }
                }
            }
        } else if (word == "text") {
            std::istringstream fields(rest);
            std::string key, definition;
            fields >> key >> definition;
            std::string list;
            std::getline(fields, list);
            list = trimmed(list);
            if (!preset) {
                status = fail(in, line, "text before any preset");
            } else if (definition.empty()) {
                status = fail(in, line, "expected: text KEY DEFINITION TEXTS");
            } else {
                std::vector<std::string> texts;
                size_t from = 0;
                for (;;) {
                    const size_t bar = list.find('|', from);
                    texts.push_back(
                        list.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
                    if (bar == std::string::npos) break;
                    from = bar + 1;
                }
                CByteBuffer& bytes = preset->items().findOrInsert(CString(key.c_str()))->value;
                if (CError* error = writeTextItem(definition, texts, bytes))
                    status = fail(in, line, message(error));
            }
        } else {
            status = fail(in, line, "unknown statement '" + word + "'");
        }
    }
    if (status == 0) {
        CWriteSeqBuffer list;
        CError* error = CAudioPresetBank::savePresetList(banks, list);
        if (!error) error = tool::writeCompressedFile(outName, list, CAppData::kTagList);
        if (error) {
            std::fprintf(stderr, "preset-list: %s\n", message(error).c_str());
            status = 1;
        }
    }
    return status;
}

const CToolCommand s_presetList("preset-list", kUsage, runPresetList);

} // namespace

} // namespace kel::tool
