// The GUI object of one plug-in instance, made by the host with create procedure 1. It builds the
// editor's own object tree from "UserInterface.xml" as a second root beside the instance's tree,
// points it at the instance's tree and at the host's view, answers the host's size question from
// the instance's window size and passes the instance's resize requests ('KLws') to the host view.
// It reaches the instance through the parameters object's private interface, never by casting
// what the host hands over. Host main thread only.
#pragma once

#include "Audio/AAXLibrary/AAX_CEffectGUI.h"

namespace kel {

class CAudioWrapper;
class CObject;

class CAudioWrapperAAXEditor final : public AAX_CEffectGUI {
public:
    // The editor tree's window renderer, below the editor root.
    static constexpr const char* kWindowRendererPath = "ui.main-window.window-renderer";

    // Create procedure 1: a new object from the standard allocator. [main thread]
    static IACFUnknown* create();

    // [main thread]
    CAudioWrapperAAXEditor() = default;
    // Destroys the editor tree when there is one. [main thread]
    ~CAudioWrapperAAXEditor() override;

    // 'KLws' (int32 width, int32 height) asks the host view for that size; ignored while there is
    // no view. Anything else as the base. [main thread]
    AAX_Result onHostNotification(uint32_t type, const void* data, uint32_t size) override;
    // The instance's window size (vertical: height, horizontal: width). [main thread]
    AAX_Result viewSize(AAX_Point* size) const override;
    void buildViewContents() override {}
    void buildEditor() override;
    void destroyEditor() override;

    // [main thread]
    CObject* editorRoot() const { return m_editorRoot; }
    CObject* windowRenderer() const { return m_windowRenderer; }

private:
    // The instance behind the parameters object, or null.
    CAudioWrapper* instance() const;

    CObject* m_instanceRoot = nullptr;   // not owned; the editor's connector follows this field
    CObject* m_editorRoot = nullptr;     // owned
    CObject* m_windowRenderer = nullptr; // inside the editor tree
};

} // namespace kel
