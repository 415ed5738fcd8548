#include "Other/CCSVTable.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CTextReaderLine.h"
#include "Core/Streams/Utf8Sequence.h"

#include <algorithm>
#include <cstring>
#include <vector>

#define KEL_SOURCE "Other/CCSVTable"

namespace kel {

namespace {

constexpr char32_t kQuote = '"';
constexpr char32_t kByteOrderMark = 0xFEFF;

bool isEdgeBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes available), or 0 when the bytes
// there are not one: overlong forms, surrogates and values above U+10FFFF are refused.
int32_t wellFormedLength(const uint8_t* p, int32_t n) {
    const uint8_t b = p[0];
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return n >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (n < 3 || !isContinuation(p[1]) || !isContinuation(p[2])) return 0;
        if (b == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (b == 0xED && p[1] >= 0xA0) return 0; // surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (n < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3])) return 0;
        if (b == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (b == 0xF4 && p[1] >= 0x90) return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

// The characters of one line of bytes (each character of raw is one byte, 0..255): its UTF-8
// decoding when the whole line is well-formed UTF-8, otherwise the bytes themselves as Latin-1
// characters, so that a file from a tool that does not write UTF-8 loses nothing.
void decodeLine(const CString& raw, CString& line) {
    const int32_t n = raw.length();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(raw.narrowData());
    bool ascii = true;
    for (int32_t i = 0; i < n; ++i) {
        if (bytes[i] >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        line = raw;
        return;
    }
    int32_t count = 0;
    bool wide = false;
    for (int32_t i = 0; i < n;) {
        const int32_t length = wellFormedLength(bytes + i, n - i);
        if (length == 0) {
            line = raw;
            return;
        }
        if (length >= 3 || (length == 2 && (bytes[i] & 0x1F) > 3)) wide = true;
        i += length;
        ++count;
    }
    line.assignCStr(nullptr);
    if (wide && !line.makeWide(0)) storageExhausted(4);
    if (!line.setLength(count, false)) storageExhausted(size_t(count) * 4 + 4);
    int32_t out = 0;
    for (int32_t i = 0; i < n;) {
        const int32_t length = wellFormedLength(bytes + i, n - i);
        const char32_t c = utf8SequenceValue(bytes + i, length);
        i += length;
        if (wide)
            line.wideBuffer()[out++] = c;
        else
            line.narrowBuffer()[out++] = char(uint8_t(c));
    }
}

// Splits records into cells and appends one row per record. A record ends with its line: at a
// line feed, or at a carriage return that is not part of the line end (files from tools that end
// lines with CR alone). A quote that opened a cell keeps everything up to its closing quote, line
// ends included, so that cells holding CR or LF come back whole; a quote opened in the middle of
// unquoted text ends with its line.
//
// A quote that opened a cell and is still open when the input ends was a stray one: taken as
// spanning, it would swallow every later line into one cell. So the parser remembers where such
// a quote opened (the state of its record there and the lines from there on) and, at the end of
// the input, reads those lines again with that quote ending at its line end, as any other open
// quote does. Only the lines after the quote are kept, and only while it is open.
class CRecordParser {
public:
    explicit CRecordParser(CPtrArray<CStringArray>& rows) : m_rows(rows) {}

    // Takes the characters of one line; lineFeed tells whether a line feed ended it (false at
    // the end of the input, which ends any record).
    void feedLine(const CString& line, bool lineFeed) {
        if (m_stray.open) m_stray.lines.push_back({line, lineFeed});
        scanLine(line, 0, lineFeed);
        // Each pass starts after the previous one's quote, so this ends.
        while (!lineFeed && m_s.inQuotes && m_s.spanning) rereadStrayQuote();
    }

private:
    struct CLine {
        CString text;
        bool lineFeed;
    };
    // The state of the record being read, from one character to the next.
    struct CScan {
        CString cell;
        int32_t quotedFirst = -1; // first character of the cell that stood in quotes, or -1
        int32_t quotedEnd = -1;   // after the last such character
        bool inQuotes = false;
        bool justClosed = false;
        bool spanning = false;    // the open quote began its cell and may run over line ends
        bool cellHasText = false; // the cell has quoted text or unquoted text other than blanks
        bool inComment = false;   // after '#': the rest of the record is ignored
        bool hasContent = false;  // the record held anything but line ends
    };
    // Where the first quote of the current cell opened, while it may still run over line ends.
    struct CStrayQuote {
        bool open = false;
        int32_t at = 0;           // its index in lines[0]
        std::vector<CLine> lines; // its line and every line after it
        CScan before;             // the record's state just before the quote
    };

    void scanLine(const CString& line, int32_t from, bool lineFeed) {
        const int32_t n = line.length();
        // Carriage returns from here on are the line end itself.
        int32_t lineEnd = n;
        while (lineEnd > 0 && line.charAt(lineEnd - 1) == '\r') --lineEnd;
        for (int32_t i = from; i < n; ++i) {
            const char32_t c = line.charAt(i);
            if (c == '\r' && !(m_s.inQuotes && m_s.spanning)) {
                if (i >= lineEnd) break;
                endRecord();
                continue;
            }
            if (m_s.inComment) continue;
            if (c == kQuote) {
                if (m_s.inQuotes) {
                    m_s.hasContent = true;
                    m_s.inQuotes = false;
                    m_s.justClosed = true;
                    continue;
                }
                if (m_s.justClosed) {
                    appendQuoted(kQuote); // a doubled quote mark stands for itself
                } else if (m_endQuoteAtLine) {
                    m_endQuoteAtLine = false;
                    m_s.spanning = false;
                } else {
                    m_s.spanning = !m_s.cellHasText;
                    if (m_s.spanning) rememberQuote(line, i, lineFeed);
                }
                m_s.hasContent = true;
                markQuoted();
                m_s.inQuotes = true;
                m_s.justClosed = false;
                m_s.cellHasText = true;
                continue;
            }
            if (m_s.inQuotes) {
                appendQuoted(c);
                m_s.justClosed = false;
                continue;
            }
            m_s.justClosed = false;
            m_s.hasContent = true;
            if (c == '#') {
                m_s.inComment = true;
                continue;
            }
            if (c == ',' || c == ';') {
                finishCell();
                continue;
            }
            m_s.cell.appendChar(c);
            if (c != ' ' && c != '\t') m_s.cellHasText = true;
        }
        if (m_s.inQuotes && m_s.spanning) {
            if (lineFeed) appendQuoted('\n');
            return; // at the end of the input the caller reads the quote's lines again
        }
        // After the last line feed of a file the input ends with an empty line: no record.
        if (lineFeed || m_s.hasContent)
            endRecord();
        else
            resetRecord();
    }

    // The record's state just before a quote that may span lines; its line is the first one kept.
    void rememberQuote(const CString& line, int32_t at, bool lineFeed) {
        m_stray.open = true;
        m_stray.at = at;
        m_stray.lines.clear();
        m_stray.lines.push_back({line, lineFeed});
        m_stray.before = m_s;
    }
    void forgetQuote() {
        m_stray.open = false;
        m_stray.lines.clear();
    }

    // Goes back to the remembered quote and reads on from it with the quote ending at its line.
    // While the quote was open nothing ended a cell or a record, so the cells before it and the
    // rows before its record are as they were when it opened.
    void rereadStrayQuote() {
        std::vector<CLine> lines = std::move(m_stray.lines);
        const int32_t at = m_stray.at;
        m_s = m_stray.before;
        forgetQuote();
        m_endQuoteAtLine = true;
        scanLine(lines[0].text, at, lines[0].lineFeed);
        for (size_t k = 1; k < lines.size(); ++k) {
            if (m_stray.open) m_stray.lines.push_back(lines[k]);
            scanLine(lines[k].text, 0, lines[k].lineFeed);
        }
    }

    // Appends the record as a row: without cells when it held nothing, else with its cells.
    void endRecord() {
        CStringArray& row = m_rows.addNew();
        if (m_s.hasContent) {
            finishCell();
            row = std::move(m_row);
            m_row = CStringArray();
        }
        resetRecord();
    }
    void resetRecord() {
        m_row.clear();
        m_s = CScan();
        forgetQuote();
    }
    void markQuoted() {
        if (m_s.quotedFirst < 0) m_s.quotedFirst = m_s.cell.length();
        if (m_s.quotedEnd < m_s.cell.length()) m_s.quotedEnd = m_s.cell.length();
    }
    void appendQuoted(char32_t c) {
        if (m_s.quotedFirst < 0) m_s.quotedFirst = m_s.cell.length();
        m_s.cell.appendChar(c);
        m_s.quotedEnd = m_s.cell.length();
    }
    // Trims blanks, tabs, CR and LF from both ends, but never into text that stood in quotes.
    void finishCell() {
        const int32_t n = m_s.cell.length();
        const int32_t startLimit = m_s.quotedFirst >= 0 ? m_s.quotedFirst : n;
        const int32_t endLimit = m_s.quotedFirst >= 0 ? m_s.quotedEnd : 0;
        int32_t start = 0;
        while (start < startLimit && isEdgeBlank(m_s.cell.charAt(start))) ++start;
        int32_t end = n;
        while (end > start && end > endLimit && isEdgeBlank(m_s.cell.charAt(end - 1))) --end;
        if (start == 0 && end == n)
            m_row.add(m_s.cell);
        else
            m_row.add(CString::substring(m_s.cell, start, end - start));
        m_s.cell.assignCStr(nullptr);
        m_s.quotedFirst = -1;
        m_s.quotedEnd = -1;
        m_s.cellHasText = false;
        m_s.spanning = false;
        m_s.justClosed = false;
        forgetQuote();
    }

    CPtrArray<CStringArray>& m_rows;
    CStringArray m_row;
    CScan m_s;
    bool m_endQuoteAtLine = false; // the next opening quote is a stray one read again
    CStrayQuote m_stray;
};

bool needsQuotes(const CString& cell, bool onlyCell) {
    const int32_t n = cell.length();
    if (n == 0) return onlyCell; // keeps a row of one empty cell apart from a row without cells
    const char32_t first = cell.charAt(0);
    const char32_t last = cell.charAt(n - 1);
    if (first == ' ' || first == '\t' || last == ' ' || last == '\t' || first == kByteOrderMark) return true;
    for (int32_t i = 0; i < n; ++i) {
        const char32_t c = cell.charAt(i);
        if (c == kQuote || c == ',' || c == ';' || c == '#' || c == '\r' || c == '\n') return true;
    }
    return false;
}

// Appends the UTF-8 bytes of one character; characters that UTF-8 cannot carry (surrogates,
// values above U+10FFFF) give nothing, as everywhere text is written.
inline int32_t putChar(uint8_t* out, char32_t c) {
    return COutputStream::encodeWide(c, out);
}

} // namespace

CError* CCSVTable::load(const CString& path) {
    return load(path, INT32_MAX, nullptr);
}

CError* CCSVTable::load(const CString& path, int32_t maxRows, bool* truncated, int64_t maxBytes) {
    if (truncated) *truncated = false;
    const int32_t firstRow = m_rows.count();
    CTextReaderLine reader;
    // Carriage returns inside quoted cells are text, the others line ends: the parser tells them apart.
    reader.setKeepCarriageReturns(true);
    KEL_TRY(reader.open(path, CTextReaderLine::kEncodingASCII, kReadBufferSize, maxBytes < 0 ? 0 : maxBytes));

    CRecordParser parser(m_rows);
    CString raw;
    CString line;
    bool firstLine = true;
    for (;;) {
        int32_t terminator = 0;
        KEL_TRY(reader.readLine(raw, terminator));
        if (firstLine) {
            // A UTF-8 byte-order mark says how the file is encoded; it is no part of the first cell.
            firstLine = false;
            const char* bytes = raw.narrowData();
            if (raw.length() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB &&
                uint8_t(bytes[2]) == 0xBF)
                raw = CString::substring(raw, 3);
        }
        decodeLine(raw, line);
        const bool lineFeed = terminator == CTextReaderLine::kTerminatorLineFeed;
        parser.feedLine(line, lineFeed);
        if (!lineFeed) break;
        if (m_rows.count() - firstRow > maxRows) {
            while (m_rows.count() - firstRow > maxRows) m_rows.removeAt(m_rows.count() - 1);
            if (truncated) *truncated = true;
            break;
        }
    }
    return nullptr;
}

CError* CCSVTable::save(COutputStream& stream) const {
    CByteBuffer bytes;
    for (int32_t r = 0; r < m_rows.count(); ++r) {
        const CStringArray& row = m_rows[r];
        // Room for the worst case: every character 4 bytes or a doubled quote, two quotes and a
        // separator per cell, and the line end.
        int64_t room = 2;
        for (const CString& cell : row) room += int64_t(cell.length()) * 4 + 3;
        if (room > INT32_MAX) storageExhausted(size_t(room));
        if (bytes.size() < room && !bytes.allocate(int32_t(room))) storageExhausted(size_t(room));
        uint8_t* out = bytes.data();
        int32_t n = 0;
        for (int32_t i = 0; i < row.count(); ++i) {
            const CString& cell = row[i];
            if (i > 0) out[n++] = ';';
            const bool quoted = needsQuotes(cell, row.count() == 1);
            if (quoted) out[n++] = '"';
            for (int32_t k = 0; k < cell.length(); ++k) {
                const char32_t c = cell.charAt(k);
                if (c == kQuote) {
                    out[n++] = '"';
                    out[n++] = '"';
                } else {
                    n += putChar(out + n, c);
                }
            }
            if (quoted) out[n++] = '"';
        }
        out[n++] = '\r';
        out[n++] = '\n';
        KEL_TRY(stream.write(out, n));
    }
    return nullptr;
}

CStringArray& CCSVTable::addRow() {
    return m_rows.addNew();
}

CStringArray& CCSVTable::addRowCopy(const CStringArray& row) {
    return m_rows.add(row);
}

void CCSVTable::sortByColumn(int32_t column, bool ascending) {
    const int32_t count = m_rows.count();
    if (count == 0) return;
    struct CKey {
        int32_t index;
        double key;
    };
    std::vector<CKey> keys(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const CStringArray& row = m_rows[i];
        double key = 0;
        if (column >= 0 && column < row.count()) {
            bool ok = false;
            key = parseReal(row[column], &ok);
            if (!ok) key = 0;
        }
        keys[size_t(i)] = {i, key};
    }
    if (ascending)
        std::stable_sort(keys.begin(), keys.end(),
                         [](const CKey& a, const CKey& b) { return a.key < b.key; });
    else
        std::stable_sort(keys.begin(), keys.end(),
                         [](const CKey& a, const CKey& b) { return a.key > b.key; });
    CPtrArray<CStringArray> sorted;
    if (!sorted.setCapacity(count)) storageExhausted(size_t(count) * sizeof(void*));
    for (const CKey& k : keys) sorted.addNew(std::move(m_rows[k.index]));
    m_rows = std::move(sorted);
}

const CString& CCSVTable::getCell(int32_t row, int32_t column) const {
    if (row < 0 || row >= m_rows.count()) return CString::emptyString;
    const CStringArray& cells = m_rows[row];
    if (column < 0 || column >= cells.count()) return CString::emptyString;
    return cells[column];
}

void CCSVTable::setCell(int32_t row, int32_t column, const CString& text) {
    if (row < 0 || column < 0) return;
    while (m_rows.count() <= row) m_rows.addNew();
    CStringArray& cells = m_rows[row];
    while (cells.count() <= column) cells.addNew();
    cells[column] = text;
}

} // namespace kel
