// The general GUI object of an instance: holds the host wrappers the editor needs (controller,
// transport, the current view container) and the instance's parameters object, builds the
// editor when the host gives it a view and destroys it when the host takes the view away, and
// gives default answers to what an editor does not provide. Host main thread only.
#pragma once

#include "Audio/AAXLibrary/AAX_IEffectGUI.h"

#include <memory>

namespace kel {

class AAX_VController;
class AAX_VTransport;
class AAX_VViewContainer;

class AAX_CEffectGUI : public AAX_IEffectGUI {
public:
    // [main thread]
    AAX_CEffectGUI();
    // Releases what detachController has not. [main thread]
    ~AAX_CEffectGUI() override;

    // [main thread] for every operation.
    // Wrappers and the instance's parameters object; kAAX_NoController without a controller.
    AAX_Result attachController(IACFUnknown* controller) override;
    // Releases the parameters object and destroys the wrappers. 0.
    AAX_Result detachController() override;
    AAX_Result onHostNotification(uint32_t, const void*, uint32_t) override { return kAAX_Success; }
    // A view builds the editor and refreshes every parameter; null destroys the editor. 0.
    AAX_Result attachViewContainer(IACFUnknown* container) override;
    // Size untouched here. 0.
    AAX_Result viewSize(AAX_Point*) const override { return kAAX_Success; }
    AAX_Result draw(const void*) override { return kAAX_Success; }
    AAX_Result onIdleTimer() override { return kAAX_Success; }
    AAX_Result onHostParamChanged(const char*) override { return kAAX_Success; }
    AAX_Result customLabel(const char*, AAX_IString*) const override { return kAAX_MissingObject; }
    AAX_Result highlightControl(const char*, bool, int32_t) override { return kAAX_Success; }

    // Called once the controller is attached.
    virtual void buildViewContents() = 0;
    // Builds the editor in the current view container; nothing when one exists.
    virtual void buildEditor() = 0;
    virtual void destroyEditor() = 0;
    // onHostParamChanged for every host parameter of the instance, in index order.
    virtual void refreshAllHostParams();

    // Null before attachController and after detachController. [main thread]
    AAX_IACFEffectParameters* effectParameters() const { return m_effectParameters; }
    AAX_VController* controller() const { return m_controller.get(); }
    AAX_VTransport* transport() const { return m_transport.get(); }
    // The current host view, or null. [main thread]
    AAX_VViewContainer* viewContainer() const { return m_viewContainer.get(); }

private:
    std::unique_ptr<AAX_VController> m_controller;
    AAX_IACFEffectParameters* m_effectParameters = nullptr; // a counted reference
    std::unique_ptr<AAX_VViewContainer> m_viewContainer;
    std::unique_ptr<AAX_VTransport> m_transport;
};

} // namespace kel
