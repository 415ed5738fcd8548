// seeds: fuzz/presets
// Fuzz target for the readers of stored parameter data: preset, bank and preset-list records,
// bank blocks, update records, storage data sets and info records, and the routing check of a
// preset's items. Byte 0 chooses the reader, the rest is its input. Whatever the bytes, a reader
// returns an error or a value; a value that loads must save, and the saved bytes must load and
// save again to the very same bytes.
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kel;

namespace {

std::vector<uint8_t> take(CWriteSeqBuffer& out) {
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    if (!bytes.empty()) out.copyTo(bytes.data());
    return bytes;
}

void require(CError* error) {
    if (error) std::abort();
}

// Loads with load, saves with save, then loads the saved bytes into a fresh T and saves again:
// both saves must give the same bytes.
template <class T, class Load, class Save>
void roundTrip(const uint8_t* data, size_t size, Load load, Save save) {
    T first;
    CMemoryReader in(data, int32_t(size));
    if (CError* error = load(first, in)) {
        CError::destroy(error);
        return;
    }
    CWriteSeqBuffer out;
    require(save(first, out));
    const std::vector<uint8_t> once = take(out);
    T second;
    CMemoryReader back(once.data(), int32_t(once.size()));
    require(load(second, back));
    CWriteSeqBuffer again;
    require(save(second, again));
    if (take(again) != once) std::abort();
}

struct CList {
    CPtrArray<CAudioPresetBank> banks;
};

struct CUpdate {
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate update;
};

// A storage of the format the input asks for (first byte: element size 1..4 and data type).
struct CStorage {
    CAudioParamStorage storage;
};

// The converter that info records name as "shared::cvt.lin": numbers as they are.
class CFuzzConverter : public CAudioParamConverter {
public:
    double textToValue(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const override {
        return parseReal(text, ok);
    }
    double parseText(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const override {
        return parseReal(text, ok);
    }
    CString valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*, int32_t,
                        double value) const override {
        return CString::fromInt64(int64_t(value));
    }
};

} // namespace

// A shared tree holding one converter, so that info records with components can read through.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const CObjectCreatorEntry table[] = {
        {"fuzz:cvt", createObjectOf<CFuzzConverter>, CObject::registerTypeEvents},
        {"fuzz:object", createObjectOf<CObject>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    require(CObjectTypeRegistry::registerCreatorTable(table));
    CObject* root = new CObject();
    root->initAsRoot(nullptr);
    CObject::setSharedRoot(root);
    CObject* folder = nullptr;
    CObject* converter = nullptr;
    require(root->addChild(folder, CString("fuzz:object"), CString("cvt"), false));
    require(folder->addChild(converter, CString("fuzz:cvt"), CString("lin"), false));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const uint8_t mode = data[0] % 7;
    ++data;
    --size;
    switch (mode) {
    case 0:
        roundTrip<CAudioPreset>(
            data, size, [](CAudioPreset& p, CInputStream& in) { return p.load(in); },
            [](CAudioPreset& p, COutputStream& out) {
                // The routing check decodes the routing items of any preset that loads.
                if (CAudioPreset::isRoutingCompatible(p.items(), false, false) &&
                    !CAudioPreset::isRoutingCompatible(p.items(), true, true))
                    std::abort();
                return p.save(out);
            });
        break;
    case 1:
        roundTrip<CAudioPresetBank>(
            data, size, [](CAudioPresetBank& b, CInputStream& in) { return b.load(in); },
            [](CAudioPresetBank& b, COutputStream& out) { return b.save(out); });
        break;
    case 2:
        roundTrip<CList>(
            data, size,
            [](CList& l, CInputStream& in) { return CAudioPresetBank::loadPresetList(l.banks, in); },
            [](CList& l, COutputStream& out) { return CAudioPresetBank::savePresetList(l.banks, out); });
        break;
    case 3: {
        // A bank inside a compressed block, as bank files and resources hold it, through the
        // bank's own block reader.
        CMemoryReader in(data, int32_t(size));
        CByteBuffer record;
        if (CError* error = CAudioPresetBank::readBlock(in, record)) {
            CError::destroy(error);
            break;
        }
        roundTrip<CAudioPresetBank>(
            record.data(), size_t(record.size()),
            [](CAudioPresetBank& b, CInputStream& s) { return b.load(s); },
            [](CAudioPresetBank& b, COutputStream& out) { return b.save(out); });
        break;
    }
    case 4:
        roundTrip<CUpdate>(
            data, size,
            [](CUpdate& u, CInputStream& in) {
                return CAudioParamUpdate::load(u.buffer, in, u.update, nullptr);
            },
            [](CUpdate& u, COutputStream& out) {
                // What was read must also apply: to a storage of its format, and as a reset.
                CAudioParamStorage storage;
                storage.setFormat(u.update.elementSize, u.update.dataType, u.update.isSingleGroup,
                                  u.update.isSingleElement);
                storage.applyUpdate(u.update);
                return CAudioParamUpdate::save(u.update, out);
            });
        break;
    case 5: {
        if (size < 1) break;
        const int32_t elementSize = 1 + (data[0] & 3);
        const int32_t dataType = (data[0] >> 2) % 3;
        const int32_t format = dataType == 0 ? elementSize : 1;
        ++data;
        --size;
        roundTrip<CStorage>(
            data, size,
            [format, dataType](CStorage& s, CInputStream& in) {
                s.storage.setFormat(format, dataType, false, false);
                return s.storage.load(in);
            },
            [](CStorage& s, COutputStream& out) { return s.storage.save(out, -1); });
        break;
    }
    case 6: {
        // Reads through when its components name "shared::cvt.lin".
        CAudioParamInfo* holder = nullptr;
        CMemoryReader in(data, int32_t(size));
        if (CError* error = CAudioParamInfo::loadNew(holder, in)) {
            CError::destroy(error);
            if (holder) std::abort();
            break;
        }
        CWriteSeqBuffer out;
        require(holder->save(out));
        CAudioParamInfo::destroy(holder);
        break;
    }
    }
    return 0;
}
