// The GUI object of one plug-in instance, made by the host with create procedure 1. It builds the
// editor's own object tree from "UserInterface.xml" as a second root beside the instance's tree,
// points it at the instance's tree and at the host's view, answers the host's size question from
// the instance's window size and passes the instance's resize requests ('KLws') to the host view.
// It reaches the instance through the parameters object's private interface, never by casting
// what the host hands over. While its editor is open it also follows the editor's scale setting:
// when its own editor stores a new scale, the instance's size is computed anew and the host view
// asked for it, as a drag of the resize grip does. Host main thread only.
#pragma once

#include "Audio/AAXLibrary/AAX_CEffectGUI.h"
#include "Core/App/CAppData.h"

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

    // The item of the product's local settings that holds the editor's scale. [any thread]
    static constexpr const char* kScaleSettingName = "ui-scale";

private:
    // Hears every store of the scale setting, on the storing thread (the editor's: the main one).
    class CScaleListener final : public CAppDataListener<CAudioWrapperAAXEditor> {
    public:
        using CAppDataListener::CAppDataListener;
        void onUpdate(const CUpdateRecord* record) override;
    };

    // The instance behind the parameters object, or null.
    CAudioWrapper* instance() const;
    // A scale stored by an object of this editor's tree, whose windows follow the setting (no
    // fixed scale on the tree root): the instance's size follows, and the host is asked for it.
    // Stores by other editors leave this editor, and so its host view, as they are.
    void onScaleStored(const void* sender);

    CScaleListener m_scaleListener{this};

    CObject* m_instanceRoot = nullptr;   // not owned; the editor's connector follows this field
    CObject* m_editorRoot = nullptr;     // owned
    CObject* m_windowRenderer = nullptr; // inside the editor tree
};

} // namespace kel
