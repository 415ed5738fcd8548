// The editor's current parameter group ("ui:param-group-selector"): from its UI parameter child
// ".ui-param-group" when that is bound and active, else from its attribute "group-index";
// restricted to the groups the value list "active-groups-list" names (items "title;N", N from
// 1). Announces every new group with "group-change" ("index"). Main thread only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Binding/CValueList.h"
#include "UI/Binding/CVizListener.h"

#include "Audio/Channel/CParamInterfaceClient.h"

#include <cstdint>

namespace kel {

class CParamGroupSelector : public CObject, public CUIParamUpdateHandler, public CLevelMeterGroupSource {
public:
    CParamGroupSelector() = default;

    // Registers ".ui-param-group" (required, without disabling), binds the client and the list
    // and listens to their changes. [main thread]
    CError* init() override;
    // Resolves the list, then "group-selector-ready". [main thread]
    CError* initChilds() override;

    // "group-index" set: setGroup of its value. [main thread]
    virtual CError* attrGroupIndex();
    // The audio side's group count or the list changed: updateGroup. [main thread]
    virtual CError* onUpdateGroupCount();
    CError* onUIParamChangeIndexed(CUIParamChangeInfo& info) override;

    // The current group, computed afresh; -1 unrestricted when no UI parameter is active and
    // "group-index" is negative. [main thread]
    int32_t getGroup();
    // CLevelMeterGroupSource: the same, for the level-meter listeners. [main thread]
    int32_t getGroup() const override { return const_cast<CParamGroupSelector*>(this)->getGroup(); }
    // Through the UI parameter when it is active (the group comes back as its change), else
    // "group-index" and updateGroup. [main thread]
    CError* setGroup(int32_t group);
    // The distinct non-negative groups of the list, in list order. [main thread]
    void getActiveGroups(CArray<int>& out);
    // -1 without ';'; else the whole number after the last ';' (0 otherwise) less 1. [main thread]
    static int32_t parseGroupIndex(const CString& text);
    // Sends "group-change" when the group differs from the one last announced. [main thread]
    CError* updateGroup();

    int32_t currentGroup() const { return m_currentGroup; } // [main thread]

    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    CUIParam* groupParam() const;

    CTarget<CValueList*> m_activeGroupsList;
    CTarget<CParamInterfaceClient*> m_interfaceClient;
    int32_t m_currentGroup = -1;
    int32_t m_groupIndex = -1;
    int32_t m_groupParamIndex = -1;
};

} // namespace kel
