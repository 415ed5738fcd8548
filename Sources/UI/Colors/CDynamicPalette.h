// The editor's colour authority ("ui:dynamic-palette", the object "ui.palette"): it knows every
// dynamic colour by name, owns their ramp records, and answers the question all drawing code
// asks, the ramp of a named colour at a position of its gradient. The user's colour edits are its
// palette data, the raw value of its UI parameter ".ui-param-palette", so presets and the host's
// undo carry them; a change of that parameter is applied to every colour. A ramp cache in the
// local application data lets an editor open without building a ramp, and the palette fills the
// colour list the colour picker shows. Tells its listeners with "dynamic-palette-updated" when
// its colours change. Main thread; the paint stages read the ramps it handed out.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMap.h"
#include "Core/Objects/CObject.h"
#include "Other/CColor.h"
#include "Other/PaletteData.h"
#include "UI/Binding/CUIParamUpdateHandler.h"

#include <cstdint>

namespace kel {

class CDynamicColor;
class CDynamicColorData;
class COutputStream;

class CDynamicPalette : public CObject, public CUIParamUpdateHandler {
public:
    // Version of the palette data this palette writes and applies.
    static constexpr int32_t kDataVersion = kPaletteDataVersion;
    // Version of the ramp cache this palette writes and reads.
    static constexpr int32_t kCacheVersion = 2;

    CDynamicPalette() = default;
    // Frees the records. [main thread]
    ~CDynamicPalette() override;

    // CObject's init, then the ramp cache (a cache that cannot be read is ignored with one log
    // line and written anew at take-down), the registration of ".ui-param-palette" and the grey
    // fallback colour (69, 69, 69, gamma 0.5). [main thread]
    CError* init() override;
    // CObject's initChilds, then the palette data is applied once (data that cannot be applied
    // costs one log line, not the editor) and the colour list filled. [main thread]
    CError* initChilds() override;
    // Saves the ramp cache when a ramp was built since it was read, then detaches. [main thread]
    void detachFromParent() override;
    // A change of the palette's UI parameter: re-applies its data, then "palette-updated-from-param"
    // for every change once the palette is fully built. [main thread]
    CError* onUIParamChangeIndexed(CUIParamChangeInfo& change) override;

    // The ramp of a colour name at a position (0 to 1) of its gradient: entry
    // round((n - 1) * position), entry 0 outside the gradient. A hover name gives the hover ramp
    // (or the gradient entry of a colour without one); an alias its parent's ramp. A name the
    // palette does not have writes "Color not found: '<name>'" (with " // " and the palette's full
    // name) and gives the fallback colour, as does a colour whose record has no entries. Never
    // null; the ramp belongs to the palette and stays valid while it exists; later builds change
    // it in place. [main thread]
    CColor* getColor(const CString& name, double position);

    // The colour given for unknown names. [main thread]
    CColor* fallbackColor() { return &m_fallback; }

    // Tells the listeners that the colours changed. [main thread]
    CError* notifyUpdated() { return sendEventNoArgs("dynamic-palette-updated", false); }

    // The record for a colour name, made anew (the old one destroyed) when it has not n entries
    // or not the given hover presence. [main thread]
    CDynamicColorData* getColorData(const CString& name, int32_t entryCount, bool hoverable);
    // Registers a colour under its short name and, when not empty, its hover name. [main thread]
    void registerColor(CDynamicColor* color, const CString& shortName, const CString& hoverName);
    // A colour rebuilt its ramps: the cache is marked for saving; outside an application of the
    // data, once the palette is fully built, the data is stored (one undoable edit) and the
    // listeners are told. [main thread]
    CError* onColorChanged();

    // Applies the data of the palette's UI parameter when it is bound, active, not empty and not
    // the data the colours already hold (the palette's own edit coming back). [main thread]
    CError* applyPaletteData();
    // Applies the given palette data to every colour: version-1 records set the editable values
    // of the colours they name, every other editable colour returns to its defaults; then every
    // colour is rebuilt once and "dynamic-palette-updated" is sent. Data of another version resets
    // every editable colour (one log line names the version). Damaged data stops the application
    // with its error; the colours still follow (and store) later edits. [main thread]
    CError* applyPaletteBytes(const CByteBuffer& data);
    // Writes the palette data into the UI parameter as one undoable edit; nothing while the
    // parameter is not bound and active. [main thread]
    CError* storePaletteData();
    // Gives the parameter's bridge the data a reset of the parameter writes: data without records,
    // every editable colour at its definition default. [main thread]
    void offerResetData(CUIParam& param);
    // The palette data of the current colours: version 1, one record per editable colour name in
    // name order, an empty name. [main thread]
    CError* writePaletteData(COutputStream& out);
    // Fills the value list named by "color-list" with the editable colours and the group
    // headers; a palette without "color-list" has no list to fill. [main thread]
    CError* updateColorList();

    // Reads the ramp cache into scratch records and takes them over only when all of it was
    // read; every count is checked against what is left. Runs in init, before any colour took
    // its record (a record taken over replaces the one of its name). [main thread]
    CError* loadCache();
    // The same over the bytes of a cache item; empty bytes and other versions are no cache.
    // [main thread]
    CError* loadCacheBytes(const CByteBuffer& bytes);
    // Writes the ramp cache when it is marked; errors are logged. [main thread]
    void saveCache();

    // State, for the style object, the picker and tests. [main thread]
    const CMap<CString, CDynamicColor*>& colorMap() const { return m_colorMap; }
    const CMap<CString, CDynamicColorData*>& colorDataMap() const { return m_colorDataMap; }
    CDynamicColor* findColor(const CString& name) const;
    bool isCacheDirty() const { return m_isCacheDirty; }
    bool isApplyingData() const { return m_isApplyingData; }
    int32_t paletteParamIndex() const { return m_paletteParamIndex; }
    // The data the colours hold: the last applied or stored, empty after a failed application.
    const CByteBuffer& appliedData() const { return m_appliedData; }

private:
    CError* applyRecords(const CByteBuffer& data);
    CError* resetToDefaults(CDynamicColor* color);
    void logLineWithContext(const char* line);

    CMap<CString, CDynamicColorData*> m_colorDataMap; // owned records
    CMap<CString, CDynamicColor*> m_colorMap;
    CMap<CString, CDynamicColor*> m_hoverColorMap;
    CColor m_fallback;
    bool m_isCacheDirty = false;
    int32_t m_paletteParamIndex = -1;
    bool m_isApplyingData = false;
    // The data the colours hold: last applied or stored (empty after a failed application).
    CByteBuffer m_appliedData;
};

} // namespace kel
