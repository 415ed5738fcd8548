// The product's editor opened on an instance (ProductEditorRig) with what the selector tests
// share: value lists set from item texts, selectors made from the product's own templates or
// from a plain selector type with the product's button templates, clicks that go through the
// buttons' own view commands, and the active row read back from the buttons. Test code only;
// main thread.
#pragma once

#include "ReadOutSupport.h"

#include "UI/Binding/CValueList.h"
#include "UI/Controls/CSelector.h"

#include <string>
#include <vector>

namespace selectortest {

using namespace readouttest;

class SelectorRig : public ProductEditorRig {
protected:
    // A manual value list under "ui" holding items.
    CValueList* list(const char* name, const std::vector<std::string>& items) {
        auto* made = dynamic_cast<CValueList*>(add(ui, "ui:value-list-manual", name, {}));
        EXPECT_NE(made, nullptr);
        if (made) setItems(made, items);
        return made;
    }
    void setItems(CValueList* target, const std::vector<std::string>& items) {
        CStringArray texts;
        for (const std::string& item : items) texts.addCStr(item.c_str());
        ASSERT_EQ(takeMessage(target->setItems(texts)), "");
    }
    // The attributes every selector of the product's definitions carries, with extra ones.
    static std::map<std::string, std::string> selectorAttrs(std::map<std::string, std::string> extra) {
        std::map<std::string, std::string> attrs{{"run-event-params-tag", "ui:run-event-params"},
                                                 {"param-data-tag", "ui:param"},
                                                 {"view-command-tag", "ui:view-command"},
                                                 {"active-button", "-1"},
                                                 {"button-count", "0"},
                                                 {"button-width", "compact"},
                                                 {"is-right-click-allowed", "false"},
                                                 {"separator-char", ""},
                                                 {"button-tag", "ui:button"}};
        for (const auto& [key, value] : extra) attrs[key] = value;
        return attrs;
    }
    template <class T = CSelector>
    T* selector(const char* tag, const char* name, std::map<std::string, std::string> extra) {
        return dynamic_cast<T*>(add(root, tag, name, selectorAttrs(std::move(extra))));
    }
    // A mouse event of a button as the window delivers it: the button runs its command list.
    static std::string mouse(CSelector* sel, int32_t index, const char* event,
                             std::map<std::string, double> args = {}) {
        CView* button = sel->button(index);
        if (!button) return "no button " + std::to_string(index);
        CAttrMap parameters = eventArgs(args);
        return takeMessage(button->runCommand(CString(event), &parameters));
    }
    static std::string click(CSelector* sel, int32_t index) { return mouse(sel, index, "mouse-release"); }
    // "is-active" of every button, as a string of 0 and 1.
    static std::string row(CSelector* sel) {
        std::string out;
        for (int32_t i = 0; i < sel->buttonCount(); ++i)
            out += std::to_string(sel->button(i)->getAttrInt("is-active"));
        return out;
    }
    static std::vector<std::string> titles(CSelector* sel, const char* attr = "title") {
        std::vector<std::string> out;
        for (int32_t i = 0; i < sel->buttonCount(); ++i)
            out.push_back(str(sel->button(i)->getAttrString(attr)));
        return out;
    }
    std::string setAttr(CObject* object, const char* name, const char* value) {
        return takeMessage(object->setAttr(CString(name), CString(value), true));
    }
};

} // namespace selectortest
