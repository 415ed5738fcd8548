// halmira-tool eqcsv: checks a CSV table a user wants to load into the editor, through the same
// readers the editor uses, so that a refused row can be explained from the shell.
//   eqcsv check FILE [--format 1|2|area]
//       prints the rows the load would apply and, for every other row, its number and why it is
//       left out. Format 2 (the product's EQ curve: frequency, gain, bandwidth, dynamics, filter
//       type; at most 32 bands) is the default; 1 is a curve of frequency and gain points; "area"
//       names the EQ area tables.
// A file that does not read ends with the framework's message and status 1, usage errors with
// status 2.
#include "EqCsvAreaCheck.h"
#include "ToolCommand.h"
#include "ToolSupport.h"

#include "Other/CCSVTable.h"
#include "UI/ControlSurface/CEqCurveTable.h"

#include <cstdio>
#include <cstring>

namespace kel::tool {

namespace {

const char* const kUsage = "eqcsv check FILE [--format 1|2|area]";
// The product's band layer: 32 bands.
constexpr int32_t kProductBands = 32;

int usageError(const char* what) {
    std::fprintf(stderr, "eqcsv: %s\nusage: halmira-tool %s\n", what, kUsage);
    return 2;
}

void printRefused(const CEqCurveTable::CResult& result) {
    std::printf("refused: %d\n", int(result.refused.size()));
    for (const CSVCurveRefusal& refusal : result.refused)
        std::printf("  row %d: %s\n", refusal.row, narrowText(refusal.reason).c_str());
}

int checkCurve(const CCSVTable& table, int32_t format) {
    CEqCurveTable::COptions options;
    options.maxRows = format == CEqCurveTable::kFormatBands ? kProductBands : -1;
    CEqCurveTable::CResult result;
    CEqCurveTable::read(table, format, options, result);
    std::printf("format: %d (%s)\n", format,
                format == CEqCurveTable::kFormatBands ? "EQ curve bands" : "EQ curve points");
    std::printf("accepted: %d\n", int(result.rows.size()));
    for (const CSVCurveRow& row : result.rows) {
        if (row.row == 0) {
            std::printf("  end: %.2f Hz, gain %s (added)\n", row.frequency, narrowText(row.gainText).c_str());
        } else if (format == CEqCurveTable::kFormatPoints) {
            std::printf("  row %d: %.2f Hz, gain %s\n", row.row, row.frequency,
                        narrowText(row.gainText).c_str());
        } else {
            // A row of three cells takes the band parameter's default dynamics.
            const bool defaultDynamics = table.row(row.row - 1).count() < 4;
            char dynamics[64];
            if (defaultDynamics)
                std::snprintf(dynamics, sizeof dynamics, "default");
            else
                std::snprintf(dynamics, sizeof dynamics, "%g", row.dynamics);
            std::printf("  row %d: %.2f Hz, gain %g, bandwidth %g, dynamics %s, type \"%s\"\n", row.row,
                        row.frequency, row.gain, row.bandwidth, dynamics, narrowText(row.filterType).c_str());
        }
    }
    printRefused(result);
    return 0;
}

int checkPoints(const CCSVTable& table) {
    return checkCurve(table, CEqCurveTable::kFormatPoints);
}

int checkBands(const CCSVTable& table) {
    return checkCurve(table, CEqCurveTable::kFormatBands);
}

// The areas editor reads its file itself (its own line limit), so its check takes the path.
int checkAreas(const char* file) {
    return checkEQAreaTable(file, stdout);
}

// The readers by the name of their format: the curve tables from a loaded table, the EQ area
// tables from the file.
struct CTableReader {
    const char* format;
    int (*check)(const CCSVTable& table);
    int (*checkFile)(const char* file);
};
const CTableReader kReaders[] = {
    {"1", checkPoints, nullptr},
    {"2", checkBands, nullptr},
    {"area", nullptr, checkAreas},
};

int runEqCsv(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "check") != 0) return usageError("the sub-command is check");
    const char* file = nullptr;
    const char* format = "2";
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--format") == 0) {
            if (i + 1 >= argc) return usageError("--format needs a value");
            format = argv[++i];
        } else if (!file) {
            file = argv[i];
        } else {
            return usageError("check takes one file");
        }
    }
    if (!file) return usageError("check needs a file");
    const CTableReader* reader = nullptr;
    for (const CTableReader& r : kReaders)
        if (std::strcmp(r.format, format) == 0) reader = &r;
    if (!reader) return usageError("unknown format");
    if (reader->checkFile) return reader->checkFile(file);
    CCSVTable table;
    if (CError* error = table.load(CString(file))) return failWithError(file, error);
    return reader->check(table);
}

const CToolCommand s_eqcsv("eqcsv", kUsage, runEqCsv);

} // namespace

} // namespace kel::tool
