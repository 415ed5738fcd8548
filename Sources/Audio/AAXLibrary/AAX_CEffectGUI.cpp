/*
 * Follows the host's attach and detach calls for an editor. Attaching a controller queries it for
 * the parameters object; a view container then leads to buildEditor and a pass that reports the
 * host parameters through onHostParamChanged. The parameters object is a counted reference, taken
 * by the query and given back on detach, on a second attach or in the destructor.
 */
#include "Audio/AAXLibrary/AAX_CEffectGUI.h"

#include "Audio/AAXLibrary/AAX_CString.h"
#include "Audio/AAXLibrary/AAX_VController.h"
#include "Audio/AAXLibrary/AAX_VTransport.h"
#include "Audio/AAXLibrary/AAX_VViewContainer.h"

namespace kel {

AAX_CEffectGUI::AAX_CEffectGUI() = default;

AAX_CEffectGUI::~AAX_CEffectGUI() {
    if (m_effectParameters) m_effectParameters->Release();
}

AAX_Result AAX_CEffectGUI::attachController(IACFUnknown* controller) {
    m_controller = std::make_unique<AAX_VController>(controller);
    if (!controller) return kAAX_NoController;
    if (m_effectParameters) {
        m_effectParameters->Release();
        m_effectParameters = nullptr;
    }
    void* found = nullptr;
    // A refused query is no failure: attaching still succeeds, effectParameters() stays null and
    // refreshAllHostParams does nothing.
    if (controller->QueryInterface(kIID_EffectParameters, &found) == kACF_Success && found)
        m_effectParameters = static_cast<AAX_IACFEffectParameters*>(found);
    m_transport = std::make_unique<AAX_VTransport>(controller);
    buildViewContents();
    return kAAX_Success;
}

AAX_Result AAX_CEffectGUI::detachController() {
    if (m_effectParameters) {
        m_effectParameters->Release();
        m_effectParameters = nullptr;
    }
    m_controller.reset();
    m_transport.reset();
    return kAAX_Success;
}

AAX_Result AAX_CEffectGUI::attachViewContainer(IACFUnknown* container) {
    if (container) {
        // The earlier view's wrapper goes with the new one: the host has moved the editor.
        m_viewContainer = std::make_unique<AAX_VViewContainer>(container);
        buildEditor();
        // Runs after buildEditor so that the new controls exist when the current parameters are
        // reported to them.
        refreshAllHostParams();
    } else {
        m_viewContainer.reset();
        destroyEditor();
    }
    return kAAX_Success;
}

void AAX_CEffectGUI::refreshAllHostParams() {
    if (!m_effectParameters) return;
    int32_t n = 0;
    if (m_effectParameters->countHostParams(&n) != kAAX_Success || n < 0) return;
    for (int32_t i = 0; i < n; ++i) {
        AAX_CString identifier;
        // An index that yields no identifier is skipped and the pass goes on.
        if (m_effectParameters->hostParamIdAt(i, &identifier) == kAAX_Success)
            onHostParamChanged(identifier.Get());
    }
}

} // namespace kel
