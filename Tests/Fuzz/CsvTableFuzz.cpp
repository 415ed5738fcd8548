// seeds: fuzz/csv
// Fuzz target for the CSV table reader. Whatever a file holds must load; the loaded table must
// save, and the saved bytes must load back into exactly the same table (the property users rely on
// when they exchange curves with other tools). Sorting must keep every row and order the keys,
// with rows of equal keys in their original order.
#include "Core/Base/CError.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CCSVTable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kel;

namespace {

const std::string& scratchPath() {
    static const std::string path = "/tmp/halmira-csv-fuzz-" + std::to_string(getpid()) + ".csv";
    return path;
}

void writeFile(const void* data, size_t size) {
    FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

bool sameRows(const CCSVTable& a, const CCSVTable& b) {
    if (a.rowCount() != b.rowCount()) return false;
    for (int32_t r = 0; r < a.rowCount(); ++r) {
        const CStringArray& x = a.row(r);
        const CStringArray& y = b.row(r);
        if (x.count() != y.count()) return false;
        for (int32_t c = 0; c < x.count(); ++c)
            if (!x[c].equals(y[c])) return false;
    }
    return true;
}

void loadOrDie(CCSVTable& table) {
    if (CError* error = table.load(CString(scratchPath().c_str()))) {
        CError::print(error);
        std::abort();
    }
}

double keyOf(const CStringArray& row, int32_t column) {
    if (column >= row.count()) return 0;
    bool ok = false;
    const double key = parseReal(row[column], &ok);
    return ok ? key : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeFile(data, size);
    CCSVTable first;
    loadOrDie(first);

    CWriteSeqBuffer saved;
    if (CError* error = first.save(saved)) {
        CError::print(error);
        std::abort();
    }
    std::vector<uint8_t> bytes(size_t(saved.getSize()));
    if (!bytes.empty()) saved.copyTo(bytes.data());
    writeFile(bytes.data(), bytes.size());
    CCSVTable second;
    loadOrDie(second);
    if (!sameRows(first, second)) std::abort();

    // Tag every row with its original index in an extra last cell, then sort.
    const int32_t column = size > 0 ? int32_t(data[0] % 3) : 0;
    const bool ascending = size > 1 ? (data[1] & 1) != 0 : true;
    CCSVTable tagged;
    for (int32_t r = 0; r < first.rowCount(); ++r) {
        CStringArray& row = tagged.addRowCopy(first.row(r));
        // Pad so that the tag never lands in the sorted column.
        while (row.count() <= column) row.addNew();
        row.add(CString::fromInt(r));
    }
    tagged.sortByColumn(column, ascending);
    if (tagged.rowCount() != first.rowCount()) std::abort();
    std::vector<bool> seen(size_t(first.rowCount()), false);
    for (int32_t r = 0; r < tagged.rowCount(); ++r) {
        const CStringArray& row = tagged.row(r);
        const int32_t index = row.last().toInt(-1);
        if (index < 0 || index >= first.rowCount() || seen[size_t(index)]) std::abort();
        seen[size_t(index)] = true;
        if (r == 0) continue;
        const CStringArray& previous = tagged.row(r - 1);
        const double a = keyOf(previous, column);
        const double b = keyOf(row, column);
        if (ascending ? a > b : a < b) std::abort();
        if (a == b && previous.last().toInt(-1) > index) std::abort();
    }
    return 0;
}
