// Fuzz target for the EQ curve table reader, both layouts, applied to a layer of parameters that
// count their elements the way a load writes them (the count, then n elements of each). The first
// byte picks the layout (odd: points, even: bands) and the second the layer's maximum (0 to 63);
// the rest is the file. Whatever the file holds, a load must never write more elements than the
// layer holds, every applied frequency must lie in the layout's range in ascending order (points
// at least 0.1 Hz apart, with both ends present), and every number must be finite.
#include "Core/Base/CError.h"
#include "Other/CCSVTable.h"
#include "UI/ControlSurface/CEqCurveTable.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kel;

namespace {

const std::string& eqFuzzPath() {
    static const std::string path = "/tmp/halmira-eqcurve-fuzz-" + std::to_string(getpid()) + ".csv";
    return path;
}

// A parameter of the layer: element storage bounded by the layer's maximum.
struct CountingParam {
    int32_t capacity = 0;
    std::vector<double> elements;
    void setElements(int32_t count, const double* values) {
        if (count < 0 || count > capacity) std::abort();
        elements.assign(values, values + count);
    }
};

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t format = (data[0] & 1) ? CEqCurveTable::kFormatPoints : CEqCurveTable::kFormatBands;
    const int32_t maximum = data[1] % 64;
    FILE* f = std::fopen(eqFuzzPath().c_str(), "wb");
    if (!f) std::abort();
    if (size > 2 && std::fwrite(data + 2, 1, size - 2, f) != size - 2) std::abort();
    std::fclose(f);

    CCSVTable table;
    if (CError* error = table.load(CString(eqFuzzPath().c_str()))) {
        CError::destroy(error);
        return 0;
    }
    CEqCurveTable::COptions options;
    options.maxRows = maximum;
    options.defaultDynamics = 100.0;
    CEqCurveTable::CResult result;
    CEqCurveTable::read(table, format, options, result);

    // Every row of the file is either applied or refused once (completed ends are neither).
    int32_t fromFile = 0;
    for (const CSVCurveRow& row : result.rows) fromFile += row.row > 0 ? 1 : 0;
    check(fromFile + int32_t(result.refused.size()) == table.rowCount());

    const int32_t n = int32_t(result.rows.size());
    CountingParam count{1, {}}, freq{maximum, {}}, gain{maximum, {}}, bw{maximum, {}}, dyn{maximum, {}};
    const double countValue = n;
    count.setElements(1, &countValue);
    std::vector<double> values(static_cast<size_t>(n));
    CountingParam* params[] = {&freq, &gain, &bw, &dyn};
    for (int32_t p = 0; p < 4; ++p) {
        for (int32_t i = 0; i < n; ++i) {
            const CSVCurveRow& row = result.rows[size_t(i)];
            const double v[] = {row.frequency, row.gain, row.bandwidth, row.dynamics};
            check(std::isfinite(v[p]));
            values[size_t(i)] = v[p];
        }
        params[p]->setElements(n, values.data());
    }

    const double highest =
        format == CEqCurveTable::kFormatPoints ? CEqCurveTable::kHighEnd : CEqCurveTable::kBandsHighest;
    for (int32_t i = 0; i < n; ++i) {
        const double fi = freq.elements[size_t(i)];
        check(fi >= CEqCurveTable::kLowEnd && fi <= highest);
        if (i > 0) check(fi >= freq.elements[size_t(i - 1)]);
        if (i > 0 && format == CEqCurveTable::kFormatPoints)
            check(fi - freq.elements[size_t(i - 1)] >= CEqCurveTable::kSnapDistance);
    }
    if (format == CEqCurveTable::kFormatPoints && result.droppedBeyondMaximum == 0) {
        check(n >= 2);
        check(freq.elements.front() == CEqCurveTable::kLowEnd &&
              freq.elements.back() == CEqCurveTable::kHighEnd);
    }
    return 0;
}
