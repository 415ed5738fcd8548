// A table of text cells read from a CSV file and written to an output stream. EQ curves, EQ areas
// and spectra are exchanged with other tools in this form, so a table must come back from a save
// and a load exactly as it was, and files written by spreadsheets must read as their authors see
// them. The dialect: ',' and ';' both separate cells when reading, ';' alone when writing; the
// double quote quotes (a doubled one inside stands for itself, and a quoted cell may span lines);
// '#' outside quotes starts a comment; text is UTF-8 both ways, with a line that is not UTF-8 read
// as Latin-1 and a leading byte-order mark dropped. Cells are text only; numbers are the users'
// business except for sorting. One thread at a time, normally the main thread.
#pragma once

#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"

#include <cstdint>

namespace kel {

class CError;
class COutputStream;

class CCSVTable {
public:
    // Read buffer of load.
    static constexpr int32_t kReadBufferSize = 16384;
    // Largest file load reads unless told otherwise: the tables exchanged here take well under a
    // megabyte (the largest spectrum, 32,769 rows, about 650 KB), and one line as long as this
    // still costs little memory.
    static constexpr int64_t kMaxFileBytes = int64_t(16) << 20;

    // No rows. [main thread]
    CCSVTable() = default;
    // Deep copies of every row and cell. [main thread]
    CCSVTable(const CCSVTable&) = default;
    // [main thread]
    CCSVTable& operator=(const CCSVTable&) = default;

    // Appends one row per record of the named file to the rows already held. A record ends at a
    // line feed, or at a carriage return that is not part of a CR LF (some tools end lines with
    // CR alone); a quoted cell holds line ends that stand inside its quotes, and the last record
    // counts also without a final line end. An empty line gives a row without cells; any other
    // record gives (separators outside quotes before its end or '#') + 1 cells, trimmed of blanks
    // and tabs except where they stood inside quotes. A zero byte is an ordinary character. Only
    // a regular file of at most kMaxFileBytes is read: a folder, a pipe, a device or a larger file
    // is refused with a message that says so (CFileReader::openRegular). On a read error the rows
    // appended before it stay. [main thread]
    CError* load(const CString& path);
    // The same, reading at most maxRows records of a file of at most maxBytes: when the file holds
    // more records, reading stops there and *truncated is set (else cleared), so an outside file
    // costs at most maxRows rows. [main thread]
    CError* load(const CString& path, int32_t maxRows, bool* truncated, int64_t maxBytes = kMaxFileBytes);

    // Writes every row as a line of cells separated by ';' and ended by CR LF, in UTF-8. A cell is
    // quoted (inner quotes doubled) when it holds a quote, ',', ';', '#', CR or LF, begins or
    // ends with a blank or tab, begins with U+FEFF, or is the only cell of its row and empty; so
    // load gives back exactly the same table. Returns the first failed write's error; the lines
    // before it were written. [main thread]
    CError* save(COutputStream& stream) const;

    // Appends a row without cells and returns it; the table keeps it. [main thread]
    CStringArray& addRow();
    // Appends a deep copy of row and returns the copy. [main thread]
    CStringArray& addRowCopy(const CStringArray& row);

    // Reorders the rows by the real number in the given column (parseReal of the cell; 0 when the
    // row has no such cell or the cell is not a number), smaller keys first when ascending. Rows
    // with equal keys keep their order. [main thread]
    void sortByColumn(int32_t column, bool ascending);

    // [main thread]
    int32_t rowCount() const { return m_rows.count(); }
    // The row at index, 0 to rowCount() - 1. [main thread]
    CStringArray& row(int32_t index) { return m_rows[index]; }
    // [main thread]
    const CStringArray& row(int32_t index) const { return m_rows[index]; }
    // Every row in order. [main thread]
    const CPtrArray<CStringArray>& rows() const { return m_rows; }

    // The cell, or the empty string when there is no such row or column. [main thread]
    const CString& getCell(int32_t row, int32_t column) const;
    // Appends empty rows and cells until the cell exists, then assigns the text. Negative
    // positions are ignored. [main thread]
    void setCell(int32_t row, int32_t column, const CString& text);

private:
    CPtrArray<CStringArray> m_rows;
};

} // namespace kel
