#include "ToolEditor.h"

#include "ToolUiSupport.h"

#include "Audio/Wrapper/AudioTypes.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "UI/Editor/UITypes.h"

#include <cstring>

#define KEL_SOURCE "Tools/ToolEditor"

namespace kel::tool {

namespace {

const char* const kEditorResource = "halmira-tool-ui-definition.xml";
const char* const kStandInResource = "halmira-tool-stand-in-instance.xml";

const char* const kStandInInstance = R"(<definitions>
    <core:object name="plugin">
        <other:param-interface-base-connector-uni name="interface-base-connector"/>
    </core:object>
</definitions>)";

void registerEditorTypes() {
    // The editor's event bridge delivers the events of its subtree.
    static const CObjectCreatorEntry bridge[] = {
        {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("ui:ui-event-bridge")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(bridge));
    if (!CObjectTypeRegistry::findCreator(CString("ui:dynamic-palette"))) CError::destroy(registerUITypes());
    // The editor's interface client and its connector are audio-side types.
    if (!CObjectTypeRegistry::findCreator(CString("audio:interface-client")))
        CError::destroy(registerAudioTypes());
}

} // namespace

CToolEditor::~CToolEditor() {
    // The editor's connector leaves the stand-in's base connector before that goes.
    if (root) root->destroy();
    if (m_registered) CResourceMap::unregisterResource(kEditorResource);
    if (m_standIn) m_standIn->destroy();
}

CError* CToolEditor::makeStandInInstance() {
    std::vector<uint8_t> bytes;
    KEL_TRY(CDefinitionCompiler::compileText(kStandInInstance, std::strlen(kStandInInstance),
                                             CString(kStandInResource), bytes));
    m_standIn = new CObject();
    m_standIn->initAsRoot(nullptr);
    CResourceMap::registerResource(kStandInResource, bytes.data(), int32_t(bytes.size()));
    CError* error = m_standIn->loadXMLData(CString(kStandInResource), true);
    CResourceMap::unregisterResource(kStandInResource);
    return error;
}

CError* CToolEditor::build(const char* file, CObject** instanceRoot) {
    registerEditorTypes();
    // A tree built while no shared tree exists is read-only, a window's timers join the timer
    // groups of the window data, and applying palette data writes the colours' attributes: the
    // tool gives the editor an empty shared tree.
    if (!CObject::sharedRoot()) {
        static CObject shared;
        shared.initAsRoot(nullptr);
        CObject::setSharedRoot(&shared);
    }
    KEL_TRY(CDefinitionCompiler::compileFile(CString(file), m_bytes));
    KEL_TRY(addImageSetStandIns(file));
    if (!instanceRoot) {
        KEL_TRY(makeStandInInstance());
        instanceRoot = &m_standIn;
    }
    CResourceMap::registerResource(kEditorResource, m_bytes.data(), int32_t(m_bytes.size()));
    m_registered = true;
    root = new CObject();
    root->initAsRoot(poolNew<CEventRegistry>());
    CError::destroy(root->setAttrPointer(CString("BaseConnectorRootPtr"), instanceRoot, false));
    return root->loadXMLData(CString(kEditorResource), true);
}

} // namespace kel::tool
