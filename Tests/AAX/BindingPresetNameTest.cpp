// The preset name travels twice in a state: as the record's own name (the program's) and as the
// "preset-name" item. A state whose two copies disagree restores to the record's name in both,
// and saving and restoring again keeps it (it used to swap the two at every round); a name with
// control characters, as one damaged state carried, comes back without them.
#include "Audio/ProductTreeSupport.h"
#include "Support/HostedInstanceSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Fakes/CFakeController.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace bindingpresetnametest {

namespace {

using namespace kel;

std::string narrow(const CString& value) {
    const CByteBuffer utf8 = CByteBuffer::initUtf8(value);
    std::string text(reinterpret_cast<const char*>(utf8.data()), size_t(utf8.size()));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

class Instance {
public:
    Instance() {
        host.inputFormat = host.outputFormat = 0x00010002;
        host.sampleRate = 48000.0f;
        const test::CHostedInstanceParts parts = test::createHostedInstance(host);
        params = parts.params;
        wrapper = parts.wrapper;
        ok = params && parts.attachResult == kAAX_Success;
    }
    ~Instance() {
        if (!params) return;
        params->detachController();
        params->Release();
    }
    // The state chunk record as the host fetches it.
    std::vector<uint8_t> chunk() { return test::hostStateChunk(params); }
    void apply(const std::vector<uint8_t>& record) {
        EXPECT_EQ(params->applyStateChunk(1, record.data()), kAAX_Success);
        wrapper->runMainThreadTasks();
    }
    CAudioParam* presetNameParam() {
        return wrapper->paramCollector()->getParam(CString("plugin.modMain.preset-name"));
    }
    // The title the user typed, as a rename in the editor writes it.
    void typeName(const CString& title) {
        presetNameParam()->setText(0, 0, title, nullptr, nullptr, CAudioParamChangeContext());
        wrapper->runMainThreadTasks();
    }
    std::string programName() { return narrow(wrapper->paramRegistry()->getCurrentProgramName()); }
    std::string presetNameText() { return narrow(presetNameParam()->getText(0, 0)); }
    std::string id() { return narrow(wrapper->paramRegistry()->id()); }

    CFakeController host;
    AAX_IACFEffectParameters_V3* params = nullptr;
    CAudioWrapperAAX* wrapper = nullptr;
    bool ok = false;
};

// The preset record inside a chunk record.
CAudioPreset decode(const std::vector<uint8_t>& record) {
    int32_t size = 0;
    std::memcpy(&size, record.data(), 4);
    CMemoryReader block(record.data() + CAudioWrapperAAX::kChunkHeadSize, size);
    CByteBuffer content;
    CAudioPreset preset;
    CError* error = block.readCompressedData(content, CAudioPreset::kBlockTag);
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
    CMemoryReader reader(content.data(), content.size());
    error = preset.load(reader);
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
    return preset;
}

// A chunk record carrying preset.
std::vector<uint8_t> encode(const CAudioPreset& preset) {
    CWriteSeqBuffer sequence;
    CError* error = preset.save(sequence);
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
    CByteBuffer content;
    sequence.moveTo(content);
    error = sequence.writeCompressedData(content, CAudioPreset::kBlockTag);
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
    CByteBuffer block;
    sequence.moveTo(block);
    std::vector<uint8_t> record(CAudioWrapperAAX::kChunkHeadSize + size_t(block.size()), 0);
    const int32_t size = block.size(), id = 1;
    std::memcpy(record.data(), &size, 4);
    std::memcpy(record.data() + 20, &id, 4);
    std::memcpy(record.data() + CAudioWrapperAAX::kChunkHeadSize, block.data(), size_t(block.size()));
    return record;
}

std::vector<uint8_t> data(const std::vector<uint8_t>& record) {
    return std::vector<uint8_t>(record.begin() + CAudioWrapperAAX::kChunkHeadSize, record.end());
}

TEST(BindingPresetName, AStateWhoseTwoNamesDisagreeSettlesOnTheRecordsName) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    Instance source;
    ASSERT_TRUE(source.ok);
    // Both copies "Beta", then the record renamed "Alpha": its "preset-name" item still says
    // "Beta".
    source.typeName(CString("Beta"));
    ASSERT_EQ(source.programName(), source.id() + ":Beta");
    CAudioPreset preset = decode(source.chunk());
    ASSERT_EQ(narrow(preset.name()), source.id() + ":Beta");
    preset.setName(CString((source.id() + ":Alpha").c_str()));
    const std::vector<uint8_t> disagreeing = encode(preset);

    Instance target;
    ASSERT_TRUE(target.ok);
    target.apply(disagreeing);
    EXPECT_EQ(target.programName(), target.id() + ":Alpha");
    EXPECT_EQ(target.presetNameText(), "Alpha");
    // Save, restore, save: the same name, the same bytes, round after round.
    const std::vector<uint8_t> first = target.chunk();
    EXPECT_EQ(narrow(decode(first).name()), target.id() + ":Alpha");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        target.apply(target.chunk());
        EXPECT_EQ(target.programName(), target.id() + ":Alpha");
        EXPECT_EQ(target.presetNameText(), "Alpha");
        EXPECT_EQ(data(target.chunk()), data(first));
    }
    // A fresh instance given the saved state agrees too.
    Instance again;
    ASSERT_TRUE(again.ok);
    again.apply(first);
    EXPECT_EQ(again.programName(), again.id() + ":Alpha");
    EXPECT_EQ(again.presetNameText(), "Alpha");
}

TEST(BindingPresetName, ControlCharactersLeaveARestoredName) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    const struct {
        const char32_t* damaged;
        const char* clean;
    } cases[] = {
        {U"Bass\x7f Boost", "Bass Boost"},             // DEL, as the damaged state had it
        {U"\x01Lead\x1f", "Lead"},                     // C0 controls at both ends
        {U"Tab\tand\nline", "Tabandline"},             // tab and line feed
        {U"Next\u0085Line\u009f", "NextLine"},         // C1 controls
        {U"Caf\u00e9 \u00a0ok", "Caf\u00e9 \u00a0ok"}, // letters and a no-break space stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clean);
        Instance source;
        ASSERT_TRUE(source.ok);
        // A damaged state: both copies carry the characters.
        source.typeName(CString(c.damaged));
        const std::vector<uint8_t> damaged = source.chunk();
        ASSERT_EQ(narrow(decode(damaged).name()), source.id() + ":" + narrow(CString(c.damaged)));

        Instance target;
        ASSERT_TRUE(target.ok);
        target.apply(damaged);
        EXPECT_EQ(target.programName(), target.id() + ":" + c.clean);
        EXPECT_EQ(target.presetNameText(), c.clean);
        // What it saves now is clean, and restores to itself.
        const std::vector<uint8_t> saved = target.chunk();
        EXPECT_EQ(narrow(decode(saved).name()), target.id() + ":" + c.clean);
        target.apply(saved);
        EXPECT_EQ(data(target.chunk()), data(saved));
    }
}

} // namespace

} // namespace bindingpresetnametest
