/*
 * Keeps a palette's named colours, the ramp records behind them and the stored forms of both.
 * Start-up first fills the records from the local cache and then applies the palette data held by
 * a UI parameter, so records whose values still match need no building. After that, changes run
 * both ways: a parameter change goes through applyPaletteData to the colours, and a colour edit
 * goes through onColorChanged back into the parameter. m_isApplyingData and m_appliedData keep
 * these two paths from feeding each other. Lookups by name are served from the records, and a
 * cache marked dirty is saved when the palette is detached.
 */
#include "UI/Colors/CDynamicPalette.h"

#include "Core/App/CAppData.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CStringArray.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/PaletteData.h"
#include "Platform/PlatformSystem.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Binding/ItemTextAvailability.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Colors/CDynamicColorData.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#define KEL_SOURCE "UI/CDynamicPalette"

namespace kel {

namespace {

constexpr const char* kDynamicPaletteStream = "Core/CInputStream";
constexpr const char* kPaletteNameTooLong =
    "@kelstr_CDynamicPalette_writePaletteData_NameTooLong A colour name of %1 bytes is longer than the %2 "
    "bytes a palette stores.";
const char* const kCacheItem = "ui-palette-cache";

// The smallest stored cache record: an empty name, the record's head, one entry and the hover flag.
constexpr int64_t kMinCacheRecordBytes = 4 + CDynamicColorData::kHeadBytes + CColor::kStoredBytes + 1;

// One fixed-size value; the stream's own location line comes first, the caller adds its own.
template <class T>
CError* readValue(CMemoryReader& reader, T& out) {
    if (CError* e = reader.read(&out, int32_t(sizeof out)))
        return chainError(e, KEL_LOC(kDynamicPaletteStream, 348));
    return nullptr;
}

// The first line of an error's text, for a log line of its own.
std::string firstLine(CError* error) {
    const CString text = CString::initNarrowCopy(CError::getText(error));
    std::string line(text.narrowData());
    const size_t end = line.find('\n');
    return end == std::string::npos ? line : line.substr(0, end);
}

// Restores the flag on every way out of an application of the data: left set, colour edits would
// no longer be stored and the user's edits would reach neither presets nor undo.
struct CApplyingScope {
    // Keeps a reference, so the flag must outlive the scope. The destructor clears the flag
    // whatever it was before, so scopes on one flag do not nest.
    explicit CApplyingScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CApplyingScope() { m_flag = false; }
    bool& m_flag;
};

} // namespace

CDynamicPalette::~CDynamicPalette() {
    // The map owns the records through raw pointers. The colours in the two colour maps are not
    // deleted here.
    for (auto& node : m_colorDataMap) delete node.value;
    m_colorDataMap.clear();
}

void CDynamicPalette::logLineWithContext(const char* line) {
    const CString& full = getFullName();
    if (full.isEmpty()) {
        logLine("%.1023s", line);
    } else {
        const CString narrowFull = CString::initNarrowCopy(full);
        logLine("%.1023s // %.252s", line, narrowFull.narrowData());
    }
}

CError* CDynamicPalette::init() {
    if (CError* error = CObject::init()) return chainError(error, KEL_LOC(KEL_SOURCE, 11), getFullName());
    const double start = platform::monotonicRawSeconds();
    m_isCacheDirty = false;
    m_isApplyingData = false;
    if (CError* error = loadCache()) {
        // A cache cut short by a crash or damaged on disk must not keep the editor from opening:
        // the colours are built from their values instead and the cache is written anew.
        char line[1024];
        std::snprintf(line, sizeof line, "Dynamic palette cache ignored: %s", firstLine(error).c_str());
        CError::destroy(error);
        logLineWithContext(line);
        m_isCacheDirty = true;
    }
    m_paletteParamIndex = registerUIParam(CString(".ui-param-palette"), true);
    char line[256];
    std::snprintf(line, sizeof line, "Dynamic palette init time 1: %.4f s @ %.4f s",
                  platform::monotonicRawSeconds() - start, secondsSinceStart());
    logLineWithContext(line);
    // getColor hands out this colour for unknown names and for colours without a usable record,
    // which is why its ramp is built here once.
    m_fallback.buildLabRamp(69, 69, 69, 0.5, 1.0, 0.0);
    return nullptr;
}

CError* CDynamicPalette::initChilds() {
    if (CError* error = CObject::initChilds())
        return chainError(error, KEL_LOC(KEL_SOURCE, 35), getFullName());
    const double start = platform::monotonicRawSeconds();
    // The children have been initialised by now, which matters because a record whose name is not
    // yet in m_colorMap is skipped.
    if (CError* error = applyPaletteData()) {
        // Damaged palette data in a preset or the host's saved state must not keep the editor
        // from opening for good: the colours keep their values and follow the user's edits.
        char line[1024];
        std::snprintf(line, sizeof line, "Palette data not applied: %s", firstLine(error).c_str());
        CError::destroy(error);
        logLineWithContext(line);
    }
    if (CError* error = updateColorList()) return chainError(error, KEL_LOC(KEL_SOURCE, 41), getFullName());
    char line[256];
    std::snprintf(line, sizeof line, "Dynamic palette init time 2: %.4f s @ %.4f s",
                  platform::monotonicRawSeconds() - start, secondsSinceStart());
    logLineWithContext(line);
    return nullptr;
}

void CDynamicPalette::detachFromParent() {
    // The destructor only frees memory, so this is where changed records reach the store.
    saveCache();
    CObject::detachFromParent();
}

CError* CDynamicPalette::onUIParamChangeIndexed(CUIParamChangeInfo& change) {
    // Changes before state 4 are dropped; initChilds reads the parameter itself.
    if (initState() < 4) return nullptr;
    if (change.index == m_paletteParamIndex)
        if (CError* error = applyPaletteData())
            return chainError(error, KEL_LOC(KEL_SOURCE, 94), getFullName());
    // The event goes out for any index that gets here, also when another parameter changed or the
    // palette data was already applied.
    if (CError* error = sendEventNoArgs(CString("palette-updated-from-param"), false))
        return chainError(error, KEL_LOC(KEL_SOURCE, 97), getFullName());
    return nullptr;
}

// Searches the short names only, not the hover names, and gives null for an unknown one.
CDynamicColor* CDynamicPalette::findColor(const CString& name) const {
    const auto* node = m_colorMap.find(name);
    return node ? node->value : nullptr;
}

// Does not return null. A short name wins over an equal hover name, aliases are followed to the
// colour that holds the record, and a position in 0..1 selects an entry of a gradient. The result
// belongs to the palette and dies when getColorData replaces its record, so a pointer must not be
// kept across that call.
CColor* CDynamicPalette::getColor(const CString& name, double position) {
    CColor* result = nullptr;
    bool found = false;
    auto pick = [&](CDynamicColor* color, bool hover) {
        // Set before the record is looked at, so a known colour without a record falls back
        // without the log line below.
        found = true;
        CDynamicColor* owner = color->resolveAlias();
        CDynamicColorData* data = owner->colorData;
        if (!data) return;
        // A hover name whose record has no hover colour goes on to the entries.
        if (hover && data->hover()) {
            result = data->hover();
            return;
        }
        const int32_t n = data->entryCount();
        if (n < 1) return; // a record without entries draws the fallback colour
        // With five entries, position 0.6 gives 4 * 0.6 = 2.4 and so entry 2. An index outside the
        // range takes entry 0 on either side: position 1.5 gives 6 and then entry 0, not the last
        // one.
        const int32_t i = roundHalfAway((n - 1) * position);
        result = data->entry(i >= 0 && i < n ? i : 0);
    };
    if (auto* node = m_colorMap.find(name)) {
        pick(node->value, false);
    } else if (auto* hoverNode = m_hoverColorMap.find(name)) {
        pick(hoverNode->value, true);
    }
    if (result) {
        // The ramp is stored in the colour, so later calls find it. Each shade takes four bytes,
        // and kRampBytes has to cover 4 * kEntries.
        if (!result->ramp) {
            // Never built nor read: a grey placeholder until the first application of the data.
            auto* ramp = static_cast<uint8_t*>(CMemoryPool::alloc(CColor::kRampBytes));
            for (int32_t i = 0; i < CColor::kEntries; ++i) {
                ramp[4 * i + 0] = 64;
                ramp[4 * i + 1] = 64;
                ramp[4 * i + 2] = 64;
                ramp[4 * i + 3] = 255;
            }
            result->ramp = ramp;
        }
        return result;
    }
    if (!found) {
        const CString narrowName = CString::initNarrowCopy(name);
        char line[1100];
        std::snprintf(line, sizeof line, "Color not found: '%.1000s'", narrowName.narrowData());
        logLineWithContext(line);
    }
    return &m_fallback;
}

// Reuses the stored record only when its shape matches, which lets a record from the cache keep
// its ramps if update then finds equal values. Otherwise the old record is deleted, so a colour
// must replace its pointer with the one returned.
CDynamicColorData* CDynamicPalette::getColorData(const CString& name, int32_t entryCount, bool hoverable) {
    auto* node = m_colorDataMap.findOrInsert(name);
    CDynamicColorData* data = node->value;
    if (!data || data->entryCount() != entryCount || data->isHoverable() != hoverable) {
        node->value = new CDynamicColorData(entryCount, hoverable);
        delete data;
    }
    return node->value;
}

void CDynamicPalette::registerColor(CDynamicColor* color, const CString& shortName,
                                    const CString& hoverName) {
    // A repeated name takes the entry over from the colour registered earlier.
    m_colorMap.findOrInsert(shortName)->value = color;
    if (!hoverName.isEmpty()) m_hoverColorMap.findOrInsert(hoverName)->value = color;
}

CError* CDynamicPalette::onColorChanged() {
    // Marked even while data is being applied, since the ramps may change then too. The return
    // below keeps a half-applied palette from being written back to the parameter.
    m_isCacheDirty = true;
    if (m_isApplyingData || initState() < 4) return nullptr;
    if (CError* error = storePaletteData()) return chainError(error, KEL_LOC(KEL_SOURCE, 154), getFullName());
    if (CError* error = notifyUpdated()) return chainError(error, KEL_LOC(KEL_SOURCE, 156), getFullName());
    return nullptr;
}

CError* CDynamicPalette::applyPaletteData() {
    CUIParam* param = isUIParamActive() ? boundUIParam(m_paletteParamIndex) : nullptr;
    if (!param) return nullptr;
    // Comes before the early returns, so that a parameter without data also gets its reset item.
    offerResetData(*param);
    const CByteBuffer* item = param->getDataItem(0, 0);
    if (!item || item->size() == 0) return nullptr;
    // The palette's own edit comes back as the parameter's change: the colours already hold it,
    // and applying it again would only repaint every view a second time.
    if (item->size() == m_appliedData.size() &&
        std::memcmp(item->data(), m_appliedData.data(), size_t(item->size())) == 0)
        return nullptr;
    // A copy: applying sets attributes whose links may reach the parameter's owner.
    const CByteBuffer data(*item);
    return applyPaletteBytes(data);
}

// Applies the data in two passes: applyRecords sets the attributes of the colours it names, then
// the last loop resets the editable colours that were not named and updates every colour.
// m_appliedData holds the bytes only after both passes succeeded.
CError* CDynamicPalette::applyPaletteBytes(const CByteBuffer& data) {
    if (data.size() == 0) return nullptr;
    CApplyingScope applying(m_isApplyingData);
    // Cleared for all colours first, so that afterwards isFromPaletteData marks just the colours
    // named in this data.
    for (auto& node : m_colorMap) {
        node.value->isReady = false;
        node.value->isFromPaletteData = false;
    }
    // Stays empty until the data is fully applied: after a failure the same bytes do not count as
    // applied and can be tried again.
    m_appliedData = CByteBuffer();
    if (CError* error = applyRecords(data)) {
        // Damaged data stops the application, but the colours must keep following their edits
        // (and storing them), or the user's next edit would reach neither presets nor undo.
        for (auto& node : m_colorMap) node.value->isReady = true;
        return error;
    }

    for (auto& node : m_colorMap) {
        CDynamicColor* color = node.value;
        if (color->isEditable() && !color->isFromPaletteData)
            if (CError* error = resetToDefaults(color)) return error;
        color->isReady = true;
        if (CError* error = color->updateColor())
            return chainError(error, KEL_LOC(KEL_SOURCE, 416), getFullName());
    }
    // Cleared by hand before the notification, so that a colour edit made in response is stored;
    // CApplyingScope would clear it only after notifyUpdated had returned.
    m_isApplyingData = false;
    m_appliedData = data;
    if (CError* error = notifyUpdated()) return chainError(error, KEL_LOC(KEL_SOURCE, 421), getFullName());
    return nullptr;
}

// Reads a version and then records of a name, three doubles and three tones until an empty name.
// This is not all or nothing: records ahead of a damaged one have already changed their colours
// when the error returns.
CError* CDynamicPalette::applyRecords(const CByteBuffer& data) {
    CMemoryReader reader(data.data(), data.size());
    int32_t version = 0;
    if (CError* e = readValue(reader, version)) return chainError(e, KEL_LOC(KEL_SOURCE, 266), getFullName());
    if (version != kDataVersion) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "Palette data version %d not supported: colours reset to their defaults", version);
        logLineWithContext(line);
        // Success with no colour marked, so applyPaletteBytes puts the editable ones at their
        // defaults.
        return nullptr;
    }
    for (;;) {
        CString name;
        if (CError* e = reader.readString(name))
            return chainError(e, KEL_LOC(KEL_SOURCE, 280), getFullName());
        if (name.isEmpty()) break;
        double brightness = 0, contrast = 0, opacity = 0;
        int32_t tone = -1, tone2 = -1, tone3 = -1;
        if (CError* e = readValue(reader, brightness))
            return chainError(e, KEL_LOC(KEL_SOURCE, 287), getFullName());
        if (CError* e = readValue(reader, contrast))
            return chainError(e, KEL_LOC(KEL_SOURCE, 288), getFullName());
        if (CError* e = readValue(reader, opacity))
            return chainError(e, KEL_LOC(KEL_SOURCE, 289), getFullName());
        if (CError* e = readValue(reader, tone))
            return chainError(e, KEL_LOC(KEL_SOURCE, 290), getFullName());
        if (CError* e = readValue(reader, tone2))
            return chainError(e, KEL_LOC(KEL_SOURCE, 291), getFullName());
        if (CError* e = readValue(reader, tone3))
            return chainError(e, KEL_LOC(KEL_SOURCE, 292), getFullName());
        CDynamicColor* color = findColor(name);
        // Skipped only after the whole record has been read, so the reader stands at the next
        // name.
        if (!color) continue;
        // Set even if none of the values can be used, so that the colour is not reset to its
        // defaults afterwards.
        color->isFromPaletteData = true;
        // Preset or host data may hold values that are no numbers; such a value would reach every
        // ramp and be written back into every later state, so the colour keeps what it had.
        if (color->isBrightnessEditable && std::isfinite(brightness))
            if (CError* e = color->setAttrDouble(CString("brightness"), brightness, true))
                return chainError(e, KEL_LOC(KEL_SOURCE, 311), getFullName());
        if (color->isContrastEditable && std::isfinite(contrast))
            if (CError* e = color->setAttrDouble(CString("contrast"), contrast, true))
                return chainError(e, KEL_LOC(KEL_SOURCE, 316), getFullName());
        if (color->isOpacityEditable && std::isfinite(opacity))
            if (CError* e = color->setAttrDouble(CString("opacity"), opacity, true))
                return chainError(e, KEL_LOC(KEL_SOURCE, 321), getFullName());
        // tone2 and tone3 are read to step over them and are not applied. A tone of -1 becomes the
        // empty text.
        if (color->isToneEditable)
            if (CError* e = color->setAttr(CString("tone"), toneToText(tone), true))
                return chainError(e, KEL_LOC(KEL_SOURCE, 327), getFullName());
    }
    return nullptr;
}

// Takes the current attributes of the colour that copyDefaultFrom names, if it is registered, and
// otherwise the colour's own defaults. Only editable attributes are touched.
CError* CDynamicPalette::resetToDefaults(CDynamicColor* color) {
    CDynamicColor* source = color->copyDefaultFrom.isEmpty() ? nullptr : findColor(color->copyDefaultFrom);
    struct CField {
        bool editable;
        const char* name;
        double ownDefault;
        int32_t lineSource, lineOwn;
    };
    const CField doubles[] = {
        {color->isBrightnessEditable, "brightness", color->defaultBrightness, 362, 367},
        {color->isContrastEditable, "contrast", color->defaultContrast, 376, 381},
        {color->isOpacityEditable, "opacity", color->defaultOpacity, 390, 395},
    };
    for (const CField& field : doubles) {
        if (!field.editable) continue;
        const double value = source ? source->getAttrDouble(field.name) : field.ownDefault;
        if (CError* e = color->setAttrDouble(CString(field.name), value, true))
            return chainError(e, KEL_LOC(KEL_SOURCE, source ? field.lineSource : field.lineOwn),
                              getFullName());
    }
    if (color->isToneEditable) {
        const CString tone = source ? CString(source->getAttrString("tone")) : toneToText(color->defaultTone);
        if (CError* e = color->setAttr(CString("tone"), tone, true))
            return chainError(e, KEL_LOC(KEL_SOURCE, source ? 404 : 409), getFullName());
    }
    return nullptr;
}

// Writes the editable colours in the layout applyRecords reads, with all six values even when only
// some are editable; the reader decides which to use. An error can leave part of the data in out,
// so storePaletteData hands the bytes on only after success.
CError* CDynamicPalette::writePaletteData(COutputStream& out) {
    const int32_t version = kDataVersion;
    if (CError* e = out.write(&version, 4)) return chainError(e, KEL_LOC(KEL_SOURCE, 439), getFullName());
    for (auto& node : m_colorMap) {
        CDynamicColor* color = node.value;
        if (!color->isEditable()) continue;
        const double values[3] = {color->getAttrDouble("brightness"), color->getAttrDouble("contrast"),
                                  color->getAttrDouble("opacity")};
        const int32_t tones[3] = {parseTone(color->getAttrString("tone")),
                                  parseTone(color->getAttrString("tone2")),
                                  parseTone(color->getAttrString("tone3"))};
        // Palette data with a longer name is refused by every reader of it (isWellFormedPaletteData).
        const int64_t nameBytes = COutputStream::utf8Size(node.key);
        // The length is measured in encoded bytes, so a name with non-ASCII letters reaches the
        // limit with fewer characters.
        if (nameBytes > int64_t(kMaxPaletteNameBytes))
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kPaletteNameTooLong,
                              CString::fromInt64(nameBytes), CString::fromInt64(kMaxPaletteNameBytes));
        if (CError* e = out.writeString(node.key))
            return chainError(e, KEL_LOC(KEL_SOURCE, 452), getFullName());
        const int32_t valueLines[3] = {454, 457, 460};
        for (int32_t i = 0; i < 3; ++i)
            if (CError* e = out.write(&values[i], 8))
                return chainError(e, KEL_LOC(KEL_SOURCE, valueLines[i]), getFullName());
        const int32_t toneLines[3] = {465, 468, 471};
        for (int32_t i = 0; i < 3; ++i)
            if (CError* e = out.write(&tones[i], 4))
                return chainError(e, KEL_LOC(KEL_SOURCE, toneLines[i]), getFullName());
    }
    // A string starts with its four-byte length, so this zero reads as the empty name that ends
    // the loop in applyRecords.
    const uint32_t end = 0;
    if (CError* e = out.write(&end, 4)) return chainError(e, KEL_LOC(KEL_SOURCE, 474), getFullName());
    return nullptr;
}

void CDynamicPalette::offerResetData(CUIParam& param) {
    // The parameter's own default holds no data, which the palette ignores: a reset of it (the
    // Group tab's "UI color" row) would record a step and leave every colour as it is. Data
    // without records puts every editable colour at its definition default instead: the colours a
    // new user sees, as the default palette data is made of them.
    CParamBridge* bridge = param.bridge();
    if (!bridge) return;
    CWriteSeqBuffer out;
    const int32_t version = kDataVersion;
    const uint32_t end = 0;
    // Writing into memory cannot fail.
    CError::destroy(out.write(&version, 4));
    CError::destroy(out.write(&end, 4));
    CByteBuffer bytes;
    out.moveTo(bytes);
    bridge->setResetItem(bytes);
}

CError* CDynamicPalette::storePaletteData() {
    CUIParam* param = isUIParamActive() ? boundUIParam(m_paletteParamIndex) : nullptr;
    if (!param) return nullptr;
    CWriteSeqBuffer out;
    if (CError* e = writePaletteData(out)) return e;
    CByteBuffer bytes;
    out.moveTo(bytes);
    // Remembered before setDataItem, because the change may come back to applyPaletteData, which
    // then finds equal bytes and stops.
    m_appliedData = bytes;
    param->beginEdit(true, -1, nullptr, false);
    param->setDataItem(0, 0, bytes);
    param->endEdit(false);
    return nullptr;
}

CError* CDynamicPalette::updateColorList() {
    // Editors without a colour picker (tests, tools) give their palette no list.
    if (getAttrString("color-list").isEmpty()) return nullptr;
    CValueList* list = nullptr;
    if (CError* error = findObjectByAttr(list, CString("color-list"), true))
        return chainError(error, KEL_LOC(KEL_SOURCE, 500), getFullName());
    CStringArray items;
    // The list follows the order of the children, so a titled core:object becomes a heading over
    // the colours after it.
    for (CObject* child : children()) {
        if (auto* color = dynamic_cast<CDynamicColor*>(child)) {
            if (!color->isEditable()) continue;
            // A colour with the short name Accent and the title Accent colour gives
            // "[IMG=is.button#Color:Accent] Accent colour;Accent".
            CString item("[IMG=is.button#Color:");
            item.append(color->shortName);
            item.append("] ");
            item.append(color->getAttrString("title"));
            item.append(";");
            item.append(color->shortName);
            items.add(item);
        } else if (child->tag().equals("core:object") && !child->getAttrString("title").isEmpty()) {
            CString header("[IMG=is.button#Color:Invisible] [B]");
            header.append(child->getAttrString("title"));
            header.append("[/B][IMG=is.button#IconCMD:Invisible]");
            items.add(markTextAvailability(header, false));
        }
    }
    KEL_TRY_IN(list->setValues(items), getFullName());
    return nullptr;
}

CError* CDynamicPalette::loadCache() {
    CAppDataLocal* store = appDataLocal();
    if (!store) return nullptr;
    CByteBuffer bytes;
    store->getData(CString(kCacheItem), bytes, CAppData::kTagData, false);
    return loadCacheBytes(bytes);
}

// Takes over either the whole cache or nothing. An error travels up to init, which logs it and
// goes on.
CError* CDynamicPalette::loadCacheBytes(const CByteBuffer& bytes) {
    if (bytes.size() == 0) return nullptr;
    CMemoryReader reader(bytes.data(), bytes.size());
    int32_t version = 0;
    if (CError* e = readValue(reader, version))
        return chainError(chainError(e, KEL_LOC(KEL_SOURCE, 178), getFullName()), KEL_LOC(KEL_SOURCE, 18),
                          getFullName());
    // Another version counts as no cache. The dirty flag stays as it is, so the old cache remains
    // until a colour change leads to a save.
    if (version != kCacheVersion) return nullptr;
    int32_t count = 0;
    if (CError* e = readValue(reader, count))
        return chainError(chainError(e, KEL_LOC(KEL_SOURCE, 183), getFullName()), KEL_LOC(KEL_SOURCE, 18),
                          getFullName());
    const int64_t left = int64_t(reader.size()) - reader.position();
    // A record needs at least 4 + 48 + 776 + 1 = 829 bytes, so a count of 2 with 1000 bytes left
    // is refused before reserve asks for memory. The product is taken in 64 bits, where it cannot
    // overflow.
    if (count < 0 || int64_t(count) * kMinCacheRecordBytes > left) {
        CError* e = chainError(nullptr, KEL_LOC(KEL_SOURCE, 183), getFullName(),
                               CString("@kelstr_CDynamicPalette_loadCache_BadCount Invalid record count %1."),
                               CString::fromInt(count));
        return chainError(e, KEL_LOC(KEL_SOURCE, 18), getFullName());
    }
    // Scratch records: the live ones are replaced only once the whole cache has been read.
    std::vector<std::pair<CString, CDynamicColorData*>> scratch;
    scratch.reserve(size_t(count));
    // The list holds raw pointers, so each error exit in the loop has to call this. The record
    // being read is not in the list yet and is deleted separately.
    auto dropScratch = [&scratch] {
        for (auto& entry : scratch) delete entry.second;
    };
    for (int32_t i = 0; i < count; ++i) {
        CString name;
        if (CError* e = reader.readString(name)) {
            dropScratch();
            return chainError(chainError(e, KEL_LOC(KEL_SOURCE, 190), getFullName()), KEL_LOC(KEL_SOURCE, 18),
                              getFullName());
        }
        auto* record = new CDynamicColorData(0, false);
        if (CError* e = record->read(reader)) {
            delete record;
            dropScratch();
            return chainError(chainError(e, KEL_LOC(KEL_SOURCE, 194), getFullName()), KEL_LOC(KEL_SOURCE, 18),
                              getFullName());
        }
        scratch.emplace_back(name, record);
    }
    for (auto& [name, record] : scratch) {
        auto* node = m_colorDataMap.findOrInsert(name);
        // Deletes the record it replaces, so loading must come before colours hold pointers from
        // getColorData; init does it ahead of the children. With a repeated name the later record
        // wins.
        delete node->value;
        node->value = record;
    }
    m_isCacheDirty = false;
    return nullptr;
}

void CDynamicPalette::saveCache() {
    if (!m_isCacheDirty) return;
    // Cleared before the attempt, so a failed save is not repeated until a colour changes again.
    m_isCacheDirty = false;
    CAppDataLocal* store = appDataLocal();
    if (!store) return;
    CWriteSeqBuffer out;
    // The count must equal the number of records written below, because loadCacheBytes reads
    // exactly that many.
    const int32_t version = kCacheVersion, count = m_colorDataMap.count();
    CError::destroy(out.write(&version, 4)); // writing into memory cannot fail
    CError::destroy(out.write(&count, 4));
    // A record that cannot be written whole would shift every later one out of place: the cache
    // stored before stays instead.
    for (auto& node : m_colorDataMap) {
        CError* e = out.writeString(node.key);
        if (!e) e = node.value->write(out);
        if (e) {
            logAndDrop(chainError(e, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
            return;
        }
    }
    CByteBuffer bytes;
    out.moveTo(bytes);
    // Only logged, as detachFromParent has no way to return an error and the ramps can be built
    // again from their values.
    if (CError* e = store->setData(CString(kCacheItem), bytes, this, CAppData::kTagData))
        logAndDrop(chainError(e, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
}

} // namespace kel
