// "audio:cvt-enum": a parameter that picks one of a list of states (filter type, oversampling,
// on/off). The stored value is a whole number; its text is the state's name, from the converter's
// own "state-names" (a converter shared by many parameters, such as on/off) or else from the
// parameter's info; the user may type a name, a short name, a number or, for boolean converters,
// "true" and "false". Both lists count from round(min). Read-only once the shared tree is built;
// any thread converts.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverterRound.h"
#include "Core/Base/CStringArray.h"

namespace kel {

class CAudioParamConverterEnum : public CAudioParamConverterRound {
public:
    // No names, not boolean. [main thread]
    CAudioParamConverterEnum() = default;
    ~CAudioParamConverterEnum() override = default;

    // An integer text ("2", "-1", "#10", "0x1F") is the value itself; otherwise a matching name
    // (case and surrounding blanks ignored) gives round(min) + its index; "Reserve" or "Rsv",
    // which valueToText shows past the names, reads the first value past them when the range has
    // one. Limited. Nothing matched: round(min), *ok false. [any thread, not audio]
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override;
    // The same counted from 0 and not limited; nothing matched: 0, *ok false. [any thread, not audio]
    double parseText(const CAudioParamInfo& info, int32_t component, const CString& text,
                     bool* ok) const override;
    // The state's long name; its short name in host mode, the first 3 characters of that in short
    // mode; "Reserve" ("Rsv" in short mode) outside the lists; the whole number when there are no
    // names at all. [any thread, not audio]
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* items,
                        int32_t mode, double value) const override;

    // --- Operations added after the converter's own ----------------------------------------

    // "is-boolean": "false"/"0" read 0 and "true"/"1" read 1. Never fails. [main thread]
    virtual CError* attrIsBoolean(CAttrValue& value);
    // "state-names": names separated by ';', each "long|short" or "long" (the short name is then
    // its first 7 characters); rebuilds both lists. Never fails. [main thread]
    virtual CError* attrStateNames(CAttrValue& value);

    // The object model's handlers and the two attributes above. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    bool isBoolean() const { return m_isBoolean; }                            // [any thread]
    const CStringArray& stateNames() const { return m_stateNames; }           // [any thread]
    const CStringArray& stateShortNames() const { return m_stateShortNames; } // [any thread]

private:
    // The value a text names, counted from base; false when nothing matches.
    bool matchName(const CAudioParamInfo& info, const CString& text, int32_t base, double& value) const;
    // The value the text of an unnamed value ("Reserve", "Rsv") reads; false for other texts and
    // when every value of the range has a name.
    bool matchSpare(const CAudioParamInfo& info, int32_t component, const CString& text, int32_t base,
                    double& value) const;

    bool m_isBoolean = false;
    CStringArray m_stateNames;
    CStringArray m_stateShortNames;
};

} // namespace kel
