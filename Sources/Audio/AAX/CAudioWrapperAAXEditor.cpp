#include "Audio/AAX/CAudioWrapperAAXEditor.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/AAXLibrary/AAX_VViewContainer.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"

#include <cstring>
#include <new>

namespace kel {

IACFUnknown* CAudioWrapperAAXEditor::create() {
    CAudioWrapperAAXEditor* object = new (std::nothrow) CAudioWrapperAAXEditor();
    return object ? object->privateUnknown() : nullptr;
}

CAudioWrapperAAXEditor::~CAudioWrapperAAXEditor() {
    destroyEditor();
}

namespace {

// Whether sender is the address of object or of an object below it. Only addresses are compared:
// a sender that is no object of the tree is never read.
bool isInTree(const CObject* object, const void* sender) {
    if (static_cast<const void*>(object) == sender) return true;
    const CArray<CObject*>& children = object->children();
    for (int32_t i = 0; i < children.count(); ++i)
        if (isInTree(children[i], sender)) return true;
    return false;
}

} // namespace

void CAudioWrapperAAXEditor::CScaleListener::onUpdate(const CUpdateRecord* record) {
    if (CAudioWrapperAAXEditor* owner = getOwner(); owner && record) owner->onScaleStored(record->sender);
}

void CAudioWrapperAAXEditor::onScaleStored(const void* sender) {
    if (!m_editorRoot || !sender || !isInTree(m_editorRoot, sender)) return;
    // A tree with a scale of its own keeps its windows at that scale whatever is stored.
    double fixed = 0.0;
    if (auto* node = m_editorRoot->attributes().find("VisualScale");
        node && node->value.readDouble(fixed) && fixed != 0.0)
        return;
    // The request comes back as 'KLws' from the parameters object, which this object passes on
    // to the host view. The size goes to the host already held to the room the editor's window
    // has on its screen where it stands: a host's window asked for more than fits is moved by
    // the desktop to make it fit, and the editor would then shrink it where it no longer stands.
    CAudioWrapper* wrapper = instance();
    if (!wrapper) return;
    wrapper->applyWindowScale([this](double& width, double& height) {
        CString path = m_windowRenderer ? m_windowRenderer->getFullName() : CString();
        path.append(".window-resizer");
        CObject* resizer = m_windowRenderer ? m_windowRenderer->findObject(path) : nullptr;
        if (!resizer) return;
        CAttrMap size;
        size.findOrInsertCStr("width")->value.setDouble(width);
        size.findOrInsertCStr("height")->value.setDouble(height);
        if (CError* error = resizer->runEvent(CString("fit-work-area"), size)) {
            CError::log(error);
            CError::destroy(error);
            return;
        }
        // A value the handler could not read back leaves the size as computed.
        size.findCStr("width")->value.readDouble(width);
        size.findCStr("height")->value.readDouble(height);
    });
}

CAudioWrapper* CAudioWrapperAAXEditor::instance() const {
    AAX_IACFEffectParameters* parameters = effectParameters();
    if (!parameters) return nullptr;
    void* found = nullptr;
    if (parameters->QueryInterface(kIID_HalmiraInstance, &found) != kACF_Success || !found) return nullptr;
    // The parameters object lives as long as this object holds its reference.
    parameters->Release();
    return static_cast<CAudioWrapper*>(found);
}

AAX_Result CAudioWrapperAAXEditor::onHostNotification(uint32_t type, const void* data, uint32_t size) {
    if (type != kAAX_NotifyResizeView || size != 8 || !data)
        return AAX_CEffectGUI::onHostNotification(type, data, size);
    // Without a view there is nothing to resize; the next view asks viewSize anyway.
    AAX_VViewContainer* view = viewContainer();
    if (!view) return kAAX_Success;
    uint32_t extent[2] = {0, 0};
    std::memcpy(extent, data, sizeof extent);
    view->RequestViewSize(AAX_Point{float(extent[1]), float(extent[0])});
    return kAAX_Success;
}

AAX_Result CAudioWrapperAAXEditor::viewSize(AAX_Point* size) const {
    CAudioWrapper* wrapper = instance();
    if (!size || !wrapper) return kAAX_Success;
    wrapper->computeWindowSize();
    size->vertical = float(wrapper->windowHeight());
    size->horizontal = float(wrapper->windowWidth());
    return kAAX_Success;
}

void CAudioWrapperAAXEditor::buildEditor() {
    if (m_editorRoot) return;
    CAudioWrapper* wrapper = instance();
    m_instanceRoot = wrapper ? wrapper->rootObject() : nullptr;
    CApplication* app = CApplication::instance();
    if (!app) return;
    CObject* root = nullptr;
    CError* error = app->initRootObject(root, CString());
    if (error) {
        reportApplicationError(error);
        return;
    }
    m_editorRoot = root;
    const auto logged = [](CError* e) {
        if (!e) return;
        CError::log(e);
        CError::destroy(e);
    };
    logged(m_editorRoot->setAttrPointer(CString("BaseConnectorRootPtr"), &m_instanceRoot, true));
    AAX_VViewContainer* view = viewContainer();
    logged(m_editorRoot->setAttrPointer(CString("ParentWindow"), view ? view->QueryNativeView() : nullptr,
                                        true));
    logged(m_editorRoot->setAttr(CString("plugin-tech"), CString("AAX PlugIn Technology by Avid"), true));
    error = m_editorRoot->loadXMLData(CString("UserInterface.xml"), true);
    if (error) {
        reportApplicationError(error);
        destroyEditor();
        return;
    }
    m_windowRenderer = m_editorRoot->findObject(CString(kWindowRendererPath));
    if (!m_windowRenderer) {
        destroyEditor();
        return;
    }
    m_scaleListener.attach(appDataLocal(), CString(kScaleSettingName));
}

void CAudioWrapperAAXEditor::destroyEditor() {
    m_scaleListener.clearNotifier();
    CObject* root = m_editorRoot;
    m_editorRoot = nullptr;
    m_windowRenderer = nullptr;
    if (root) root->destroy();
}

} // namespace kel
