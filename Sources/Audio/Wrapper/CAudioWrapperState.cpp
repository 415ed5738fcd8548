// The instance's state as one block for the host (a preset or the session bank), the map from
// exposed parameter elements to host-parameter indices with the edit gestures it serves, program
// changes passed to the binding, and the editor window size kept in "main-window-size". All of it
// runs on the main thread.
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Audio/Wrapper/WrapperParamValues.h"
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/App/UIScaleSetting.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "Sources/Audio/CAudioWrapper"

namespace kel {

// --- State ---------------------------------------------------------------------------------------------

CError* CAudioWrapper::saveState(CByteBuffer& out, bool preset, bool prefix) {
    if (!m_paramRegistry)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
            CString("@kelstr_CAudioWrapper_saveState_NotInitialized The instance is not initialised."));
    CWriteSeqBuffer sequence;
    KEL_TRY(preset ? m_paramRegistry->acquirePreset(false, -1, -1, sequence)
                   : m_paramRegistry->acquireBank(false, sequence));
    CByteBuffer record;
    sequence.moveTo(record);
    if (prefix) {
        const uint8_t zeros[16] = {};
        KEL_TRY(sequence.write(zeros, 16));
    }
    KEL_TRY(
        sequence.writeCompressedData(record, preset ? CAudioPreset::kBlockTag : CAudioPresetBank::kBlockTag));
    sequence.moveTo(out);
    return nullptr;
}

CError* CAudioWrapper::loadState(const uint8_t* data, int32_t size, bool preset, bool prefix) {
    if (!m_paramRegistry)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
            CString("@kelstr_CAudioWrapper_loadState_NotInitialized The instance is not initialised."));
    if (size < 0 || (size > 0 && !data))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
                          CString("@kelstr_CAudioWrapper_loadState_InvalidBlock Invalid state block."));
    if (prefix) {
        // Exactly the prefix: a state with nothing in it. A shorter block is cut off.
        if (size == 16) return nullptr;
        if (size < 16)
            return chainError(
                nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
                CString("@kelstr_CAudioWrapper_loadState_TruncatedPrefix State block of %1 bytes is "
                        "shorter than its 16-byte prefix."),
                CString::fromInt(size));
        data += 16;
        size -= 16;
    }
    CMemoryReader reader(data, size);
    CByteBuffer content;
    // A bank goes through the bank's own reader, which refuses one beyond any bank's size.
    KEL_TRY(preset ? reader.readCompressedData(content, CAudioPreset::kBlockTag)
                   : CAudioPresetBank::readBlock(reader, content));
    KEL_TRY(restoreRecord(content, preset));
    return nullptr;
}

CError* CAudioWrapper::restoreRecord(const CByteBuffer& content, bool preset) {
    // The host gives back what it stored: no edit of the user's. It leaves no undo step and asks
    // the host for no value (the host's parameters take the restored values quietly, see
    // isRestoringState). The registry applies it as it applies every preset of the instance:
    // the settings the user keeps across projects (colour scheme, meter times and the like,
    // mirrored into the application data) stay as the user stored them, and the program name
    // loses its control characters.
    CMemoryReader record(content.data(), content.size());
    CError* error = nullptr;
    m_isRestoringState.store(true, std::memory_order_release);
    {
        // The host notifications queued by the writes run when the batch ends: still inside the
        // restore.
        CAudioParamBatch batch(m_paramCollector);
        error = preset ? m_paramRegistry->activatePreset(record, true, -1, false)
                       : m_paramRegistry->activateBank(record, true);
    }
    m_isRestoringState.store(false, std::memory_order_release);
    return error;
}

CError* CAudioWrapper::saveStateToStream(COutputStream& stream) {
    if (!m_paramRegistry)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
            CString("@kelstr_CAudioWrapper_saveState_NotInitialized The instance is not initialised."));
    CWriteSeqBuffer sequence;
    KEL_TRY(m_paramRegistry->acquirePreset(false, -1, -1, sequence));
    CByteBuffer record;
    sequence.moveTo(record);
    KEL_TRY(stream.writeCompressedData(record, CAudioPreset::kBlockTag));
    return nullptr;
}

CError* CAudioWrapper::loadStateFromStream(CInputStream& stream) {
    if (!m_paramRegistry)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
            CString("@kelstr_CAudioWrapper_loadState_NotInitialized The instance is not initialised."));
    CByteBuffer content;
    KEL_TRY(stream.readCompressedData(content, CAudioPreset::kBlockTag));
    KEL_TRY(restoreRecord(content, true));
    return nullptr;
}

// --- Host-parameter map, edit gestures, program changes, window size
// ---------------------------------------------------

void CAudioWrapper::buildHostParamMap() {
    const CArray<CAudioExtParam*>& params = m_extParamList->params();
    m_pendingHostWriteCount = params.count();
    m_pendingHostWrites =
        m_pendingHostWriteCount > 0 ? new CPendingHostWrite[size_t(m_pendingHostWriteCount)] : nullptr;
    for (int32_t i = 0; i < params.count(); ++i) {
        CAudioExtParam* ext = params[i];
        ext->setHostBridge(this);
        ext->setHostIndex(i);
        if (!ext->param()) continue;
        auto* node = m_hostParamIndexMap.findOrInsert(ext->param());
        if (!node->value) node->value = poolNew<CMap<int32_t, int32_t>>();
        node->value->findOrInsert(ext->elementIndex() * 256 + ext->group())->value = i;
    }
}
int32_t CAudioWrapper::findHostParamIndex(CAudioParam* param, int32_t group, int32_t element) const {
    const auto* node = m_hostParamIndexMap.find(param);
    if (!node || !node->value) return -1;
    const auto* inner = node->value->find(element * 256 + group);
    return inner ? inner->value : -1;
}

void CAudioWrapper::beginParamEdit(CAudioParam& param, int32_t group, int32_t element) {
    const int32_t index = findHostParamIndex(&param, group, element);
    if (index >= 0 && m_isReady) hostTouch(index);
}

void CAudioWrapper::endParamEdit(CAudioParam& param, int32_t group, int32_t element) {
    const int32_t index = findHostParamIndex(&param, group, element);
    if (index >= 0 && m_isReady) hostRelease(index);
}

void CAudioWrapper::CProgramChangeListener::onUpdate(const CUpdateRecord* record) {
    CAudioWrapper* wrapper = getOwner();
    if (!record || record->sender == wrapper || !wrapper->m_isReady) return;
    wrapper->onProgramChange(record);
}

void CAudioWrapper::CWinSizeParamListener::onUpdate(const CUpdateRecord*) {
    getOwner()->updateWindowSize();
}

bool CAudioWrapper::resizeWindow(int32_t, int32_t) {
    return false;
}

bool CAudioWrapper::readWindowSize(int32_t& width, int32_t& height) {
    if (!wrapper::holdsValues(m_windowSizeParam)) return false;
    const CAudioParamStorage& s = m_windowSizeParam->values();
    const double w = wrapper::realAt(s, 0);
    const double h = wrapper::realAt(s, 1);
    width = wrapper::roundHalfAway(w * m_uiScale);
    height = wrapper::roundHalfAway(h * m_uiScale);
    const int32_t minW = m_project ? m_project->getAttrInt("min-window-width") : 0;
    const int32_t minH = m_project ? m_project->getAttrInt("min-window-height") : 0;
    if (minW > 0 && minH > 0) {
        width = std::max(width, wrapper::roundHalfAway(minW * m_uiScale));
        height = std::max(height, wrapper::roundHalfAway(minH * m_uiScale));
    }
    return true;
}

void CAudioWrapper::computeWindowSize() {
    double scale = 1.0;
    if (CAppDataLocal* local = appDataLocal()) {
        bool ok = false;
        const double read = parseReal(readAppDataString(*local, CString("ui-scale"), CString("1.0")), &ok);
        // A stored factor outside the range the editor stores (0 from an older build, a wild
        // one) is no scale: the editor opens at 1.0 rather than at a clamped extreme.
        if (ok && isAcceptedUIScale(read)) scale = read;
    }
    // A scale of 0 would make a window of no size and divide by zero later.
    m_uiScale = std::clamp(scale, kMinUiScale, kMaxUiScale);
    if (!m_windowSizeParam) {
        m_windowWidth = wrapper::roundHalfAway(400 * m_uiScale);
        m_windowHeight = wrapper::roundHalfAway(300 * m_uiScale);
        return;
    }
    CAudioParamLock lock(m_windowSizeParam, nullptr);
    if (!readWindowSize(m_windowWidth, m_windowHeight)) {
        m_windowWidth = wrapper::roundHalfAway(400 * m_uiScale);
        m_windowHeight = wrapper::roundHalfAway(300 * m_uiScale);
        const int32_t minW = m_project ? m_project->getAttrInt("min-window-width") : 0;
        const int32_t minH = m_project ? m_project->getAttrInt("min-window-height") : 0;
        if (minW > 0 && minH > 0) {
            m_windowWidth = std::max(m_windowWidth, wrapper::roundHalfAway(minW * m_uiScale));
            m_windowHeight = std::max(m_windowHeight, wrapper::roundHalfAway(minH * m_uiScale));
        }
    }
}

bool CAudioWrapper::updateWindowSize() {
    if (!m_useWindowResizing || !m_windowSizeParam) return false;
    int32_t width = 0, height = 0;
    {
        CAudioParamLock lock(m_windowSizeParam, nullptr);
        if (!readWindowSize(width, height)) return false;
    }
    if (width == m_unfittedWidth && height == m_unfittedHeight) {
        width = m_fittedWidth;
        height = m_fittedHeight;
    } else {
        m_unfittedWidth = m_unfittedHeight = -1;
    }
    if (width == m_windowWidth && height == m_windowHeight) return true;
    m_windowWidth = width;
    m_windowHeight = height;
    return m_isReady ? resizeWindow(width, height) : true;
}

bool CAudioWrapper::applyWindowScale(const std::function<void(double& width, double& height)>& fit) {
    computeWindowSize();
    m_unfittedWidth = m_unfittedHeight = -1;
    if (fit) {
        m_unfittedWidth = m_windowWidth;
        m_unfittedHeight = m_windowHeight;
        double width = m_windowWidth, height = m_windowHeight;
        fit(width, height);
        int32_t minWidth = 0, minHeight = 0;
        if (!getMinWindowSize(minWidth, minHeight)) minWidth = minHeight = 1;
        // Whole layout units that fit, as the editor snaps the size it lays out at, so that the
        // host is asked once; never more than computed.
        const auto fitted = [this](int32_t computed, double room) {
            const double units = std::floor(std::floor(room) / m_uiScale);
            return std::min(computed, wrapper::roundHalfAway(units * m_uiScale));
        };
        m_windowWidth = std::max(minWidth, fitted(m_windowWidth, width));
        m_windowHeight = std::max(minHeight, fitted(m_windowHeight, height));
        m_fittedWidth = m_windowWidth;
        m_fittedHeight = m_windowHeight;
    }
    return m_isReady && resizeWindow(m_windowWidth, m_windowHeight);
}

bool CAudioWrapper::getMinWindowSize(int32_t& width, int32_t& height) {
    const int32_t minW = m_project ? m_project->getAttrInt("min-window-width") : 0;
    const int32_t minH = m_project ? m_project->getAttrInt("min-window-height") : 0;
    if (minW <= 0 || minH <= 0) return false;
    width = wrapper::roundHalfAway(minW * m_uiScale);
    height = wrapper::roundHalfAway(minH * m_uiScale);
    return true;
}

void CAudioWrapper::setWindowSize(int32_t width, int32_t height) {
    if (!m_useWindowResizing || !m_windowSizeParam) return;
    CAudioParamLock lock(m_windowSizeParam, nullptr);
    if (!wrapper::holdsValues(m_windowSizeParam) ||
        m_windowSizeParam->values().dataType() != CAudioParamStorage::kDataReal)
        return;
    const double values[2] = {double(wrapper::roundHalfAway(width / m_uiScale)),
                              double(wrapper::roundHalfAway(height / m_uiScale))};
    CAudioParamUpdate u = wrapper::replacingUpdate(*m_windowSizeParam, values, 2, this);
    m_windowSizeParam->applyUpdate(u, &lock, CAudioParamChangeContext());
}
} // namespace kel
