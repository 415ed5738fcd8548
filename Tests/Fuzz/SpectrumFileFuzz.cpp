// seeds: fuzz/SpectrumFileFuzz
// Fuzz target for the spectrum file readers: the first byte picks the ".csf" reader (even) or the
// spectrum CSV reader (odd), the rest is the file. Whatever the file holds, reading either fails
// with an error or gives a record that passes the one check of a spectrum (16 to 32,769 values,
// sane descriptors, names a stored record holds); what loads must save: such a record must store
// as a slot's data, load into a display curve and draw, write as a ".csf" that reads back to the
// same record, and write as a CSV table that reads back.
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Spectrum/CSpectrumFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace kel;

namespace {

std::string scratch(const char* extension) {
    return "/tmp/halmira-spectrum-fuzz-" + std::to_string(getpid()) + extension;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

bool sameRecord(const CSpectrumData& a, const CSpectrumData& b) {
    if (a.count != b.count || a.fftSize != b.fftSize || a.analysisMode != b.analysisMode ||
        a.analysisExtra != b.analysisExtra || !a.groupName.equals(b.groupName) ||
        !a.channelNames.equals(b.channelNames))
        return false;
    for (int32_t i = 0; i < a.count; ++i)
        if (a.code(i) != b.code(i)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool csv = (data[0] & 1) != 0;
    const std::string path = scratch(csv ? ".csv" : ".csf");
    writeFile(path, data + 1, size - 1);
    CSpectrumData record;
    CError* error = csv ? CSpectrumFiles::readCSV(CString(path.c_str()), record)
                        : CSpectrumFiles::readCSF(CString(path.c_str()), record);
    if (error) {
        CError::destroy(error);
        return 0;
    }
    if (record.count > CSpectrumData::kMaxCount || record.count < CSpectrumFiles::kMinLevels) std::abort();
    if (CError* e = CSpectrumFiles::checkRecord(record)) {
        CError::print(e);
        std::abort();
    }

    {
        const std::string again = scratch(".again.csf");
        if (CError* e = CSpectrumFiles::writeCSF(CString(again.c_str()), record)) {
            CError::print(e);
            std::abort();
        }
        CSpectrumData back;
        if (CError* e = CSpectrumFiles::readCSF(CString(again.c_str()), back)) {
            CError::print(e);
            std::abort();
        }
        if (!sameRecord(record, back)) std::abort();
        std::remove(again.c_str());
    }
    {
        const std::string again = scratch(".again.csv");
        CAudioVizDataSpectrum spectrum;
        CString group, channel;
        record.decode(spectrum, group, channel);
        if (CError* e = CSpectrumFiles::writeCSV(CString(again.c_str()), spectrum, channel)) {
            CError::print(e);
            std::abort();
        }
        CSpectrumData back;
        if (CError* e = CSpectrumFiles::readCSV(CString(again.c_str()), back)) {
            CError::print(e);
            std::abort();
        }
        if (back.count != record.count || !back.channelNames.equals(channel)) std::abort();
        std::remove(again.c_str());
    }

    // Into a slot's data and from there into a view's curve, which draws it.
    CByteBuffer stored;
    if (CError* e = record.saveToBuffer(stored)) {
        CError::print(e);
        std::abort();
    }
    CSpectrumCurve curve;
    CString group, channel;
    if (CError* e = CSpectrumFiles::decodeIntoCurve(&stored, curve, group, channel)) {
        CError::print(e);
        std::abort();
    }
    curve.pointCount = 400;
    curve.rangeBottom = -72.0;
    curve.rangeTop = -18.0;
    curve.bottomRow = 299.0;
    curve.smoothing = int32_t(size % CSpectrumCurve::kSmoothingRows);
    curve.slope = 4.5;
    curve.offsetMode = int32_t(size % 3);
    curve.compute(true, true);
    if (curve.points.count() > curve.pointCount) std::abort();
    CByteBuffer merged;
    if (CError* e = CSpectrumFiles::encodeCurve(curve, group, channel, merged)) CError::destroy(e);
    return 0;
}
