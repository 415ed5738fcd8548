/*
 * Keeps the table in two linked maps: one owns each name with its id, the other leads from an id
 * back to that stored name. Lines read by open and names first met by getId both go through
 * addEntry, which updates the maps and the highest id together. Call open before getId, since open
 * empties the table; save gives up the held file.
 */
#include "Core/App/CProfilerList.h"

#include "Core/Base/CError.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CTextReader.h"
#include "Core/Streams/CTextWriter.h"

#define KEL_SOURCE "Core/CProfilerList"

namespace kel {

namespace {

const char* const kNotLocked = "@kelstr_CProfilerList_open File was not locked.";

} // namespace

CProfilerList::~CProfilerList() {
    dropFile();
}

void CProfilerList::dropFile() {
    delete m_file;
    m_file = nullptr;
}

void CProfilerList::addEntry(int32_t id, const CString& name) {
    // The id map stores the address of this node's key, so a name must stay in m_idsByName as long
    // as an id refers to it.
    auto* byName = m_idsByName.findOrInsert(name);
    byName->value = id;
    m_namesById.findOrInsert(id)->value = &byName->key;
    if (id > m_highestId) m_highestId = id;
}

CError* CProfilerList::open(int32_t timeoutMs) {
    // Goes first because its values point at keys that the next line destroys.
    m_namesById.clear();
    m_idsByName.clear();
    m_highestId = -1;

    dropFile();
    m_file = new CFileReader();
    KEL_TRY(m_file->open(CString(kListPath), true));

    bool locked = false;
    KEL_TRY(m_file->lock(locked, timeoutMs, kLockPollInterval));
    if (!locked) {
        KEL_TRY(m_file->close());
        dropFile();
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNotLocked);
    }

    CTextReader reader;
    KEL_TRY(reader.open(*m_file, false, CTextReader::kEncodingUTF8));
    reader.setSkipNextLineFeed(false);
    reader.setLineFeedsSkipped(false);

    CString field;
    int32_t fieldCount = 0;
    int32_t id = 0;
    CString name;
    for (;;) {
        const char32_t c = reader.readRawChar();
        // Zero ends the text and closes the last line as a line feed does. "3;abc" yields id 3 at
        // the ';' and the name at the line end; a blank line has no field and adds nothing.
        if (c == ';' || c == 10 || c == 0) {
            if (!field.isEmpty() || c == ';') {
                if (fieldCount == 0)
                    id = field.toInt(0);
                else if (fieldCount == 1)
                    name = field;
                ++fieldCount;
            }
            field.assignCStr(nullptr);
            if (c != ';') {
                if (fieldCount > 0) addEntry(id, name);
                fieldCount = 0;
                id = 0;
                name.assignCStr(nullptr);
            }
            if (c == 0) break;
            continue;
        }
        field.appendChar(c);
    }

    if (timeoutMs < 0) {
        KEL_TRY(m_file->close());
        dropFile();
    }
    return nullptr;
}

int32_t CProfilerList::getId(const CString& name) {
    if (const auto* node = m_idsByName.find(name)) return node->value;
    // Wraps rather than overflowing in the (unreachable) case of a table at the top of the range.
    const int32_t id = int32_t(uint32_t(m_highestId) + 1u);
    addEntry(id, name);
    // addEntry only ever raises the highest id, so a wrapped one has to be stored here.
    m_highestId = id;
    return id;
}

CError* CProfilerList::save() {
    CTextWriter writer;
    if (m_file) {
        CError* error = writer.openTakeOver(*m_file);
        // Precedes the error test so that the reader is deleted on failure too.
        dropFile();
        if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    } else {
        KEL_TRY(writer.open(CString(kListPath)));
    }
    for (const auto& entry : m_namesById) {
        CString line = CString::fromInt(entry.key);
        line.append(";");
        line.append(*entry.value);
        KEL_TRY(writer.writeLine(line, true));
    }
    KEL_TRY(writer.close(true));
    return nullptr;
}

} // namespace kel
