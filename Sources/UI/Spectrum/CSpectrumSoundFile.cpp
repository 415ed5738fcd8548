// The static view's analysis of a sound file into its slot: the progress window adapted to the
// analysis, then the result stored in the slot's data item in the compact stored form.
#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Spectrum/CSoundFileSpectrum.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumFiles.h"

#include "Other/CWaveFileBase.h"

#define KEL_SOURCE "UI/Spectrum/CSpectrumSoundFile.cpp"

namespace kel {

namespace {

// The progress window as the analysis sees it: released once the window (or the editor) went,
// stopped by its cancel command or a closed editor.
class CProgressWindowReports : public CSoundFileProgress {
public:
    CProgressWindowReports(CProgressBar* bar, const bool* released) : m_bar(bar), m_released(released) {}
    bool isReleased() const override { return m_released && *m_released; }
    CError* report(double fraction, bool& stop) override {
        stop = false;
        if (isReleased() || !m_bar) return nullptr;
        if (m_bar->isCancelled()) {
            stop = true;
            return nullptr;
        }
        KEL_TRY(m_bar->setProgress(fraction));
        // The report pumps events: the window may be gone or cancelled now.
        stop = isReleased() || m_bar->isCancelled();
        return nullptr;
    }

private:
    CProgressBar* m_bar;
    const bool* m_released;
};

} // namespace

CError* CSpectrum::readFromSoundFile(CWaveFileBase& reader, CProgressBar* progress, int32_t analysisType,
                                     int32_t blockSize, int32_t windowType, double overlap,
                                     double /*averagingTime*/, CUIParam& param, int32_t element,
                                     const bool* released) {
    CSoundFileAnalysis analysis;
    analysis.analysisType = analysisType;
    analysis.blockSize = blockSize;
    analysis.windowType = windowType;
    analysis.overlap = overlap;
    CProgressWindowReports reports(progress, released);
    CAudioVizDataSpectrum result;
    bool completed = false;
    KEL_TRY_IN(analysis.run(reader, &reports, result, completed), getFullName());
    if (!completed) return nullptr;

    const int32_t channels = reader.channelCount;
    CString group = channels == 1 ? CString("Mono") : channels == 2 ? CString("Stereo") : CString("Multi");
    CString names = channels == 1 ? CString("L") : CString("L+R");
    for (int32_t c = 3; c <= channels; ++c) {
        names.append(CString("+"));
        names.append(CString::fromInt(c));
    }
    CSpectrumData record;
    record.encode(result, group, names, true);
    // Checked as a file's spectrum is: a sound file's rate may be one no spectrum takes.
    KEL_TRY_IN(CSpectrumFiles::writeRecordToParam(record, param, element), getFullName());
    return nullptr;
}

} // namespace kel
