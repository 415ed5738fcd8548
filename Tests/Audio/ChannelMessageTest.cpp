// The declared messages of the parameter and visual-data channels: every kind written against its
// layout laid out by hand, every kind read back and written again to the same bytes, every
// truncated copy refused, and the endpoints reading a request in stages (the registry before the
// fields after it).
#include "ChannelTestSupport.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/ParamChannelMessages.h"
#include "Audio/Channel/VizChannelMessages.h"
#include "Audio/Params/AudioStreamValues.h"
#include "Audio/Params/CAudioPresetBank.h"

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace channelmessagetest {

using namespace chantest;

namespace {

// --- The layouts, byte for byte ------------------------------------------------------------------

template <class M>
Message written(const M& message) {
    // The writer gets the message at construction and hands out the finished block. A failed
    // finish is recorded under the kind's name without ending the test, so the comparison that
    // follows still runs.
    CInterfaceMessageWriter writer(message);
    CByteBuffer block;
    EXPECT_TRUE(writer.finish(block)) << M::kName;
    return bytesOf(block);
}

// Describes one value at group 0, element 2, the same place updateRecordOf uses. The update is
// given the caller's pointer, so the double behind it has to live until the update has been
// written.
CAudioParamUpdate updateOf(const double* values) {
    CAudioParamUpdate u;
    u.group = 0;
    u.firstElement = 2;
    u.elementCount = 1;
    u.elementSize = 1;
    u.values = values;
    return u;
}

// The same record as an update, laid out by hand.
// A text from UTF-8 bytes (a literal is read as one byte per character).
CString utf8(const std::string& bytes) {
    // The length passed is in bytes: "Größe" has 5 characters but 7 bytes in UTF-8.
    CString text;
    text.setFromUtf8(bytes.data(), int32_t(bytes.size()));
    return text;
}

UpdateRecord updateRecordOf(double value) {
    return oneValue(0, 2, value);
}

// Returns the buffer it was given, so a table row can append the record and call get() in one
// expression. The parameter is a non-const reference, which is why the rows using it need a named
// Bytes object.
Bytes& putRecord(Bytes& b, const UpdateRecord& u) {
    putUpdate(b, u);
    return b;
}

// The bytes come from the record's own save, so a layout case built on them checks where the
// record sits in the message and not how the record is laid out inside.
std::vector<uint8_t> infoBytes(const CAudioParamInfo& info) {
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(info.save(out)), "");
    return contents(out);
}

std::vector<uint8_t> bankBytes(const CAudioPresetBank& bank) {
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(bank.save(out)), "");
    return contents(out);
}

struct LayoutCase {
    std::string name; // the kind, as the table is checked to cover every kind
    Message written;  // what the declaration writes
    Message laidOut;  // the same message laid out by hand
};

std::vector<LayoutCase> layoutCases() {
    // The records are saved while each case is written, below.
    const double value = 7.5;
    // The message rows below keep saving from this object and from preset, info and bank while
    // they are written, so these locals must stay in place until the table is complete.
    const CAudioParamUpdate update = updateOf(&value);
    const CAudioPreset preset = gainPreset("z0or:One", 11.0);
    CAudioParamInfo info;
    info.name = CString("gain");
    info.elementSize = 1;
    CAudioPresetBank bank;
    bank.setName(CString("Bank"));
    bank.addPreset() = gainPreset("z0or:Two", 12.0);

    const std::vector<uint8_t> presetRecord = presetBytes(preset);
    const std::vector<uint8_t> infoRecord = infoBytes(info);
    // Equals 131073, with something in both 16-bit halves; an id cut to its low half would be
    // written as 1 and fail the comparison.
    const int32_t id = (2 << 16) + 1;
    CStringArray titles;
    titles.addCStr("Undo history start");
    titles.addCStr("Gain");
    CStringArray names;
    names.addCStr("z0or:One");
    // A name with more bytes than characters shows up a length that was counted in characters.
    names.add(utf8("Größe"));

    // One meter record in its envelope: type 0, size, channel, group, band, time, slot, levels.
    CAudioVizDataMeter meter;
    meter.channel = 1;
    meter.group = 0;
    meter.band = -1;
    meter.displayTime = 1.25;
    meter.sourceSlot = -1;
    meter.level1 = 0.5;
    meter.level2 = 0.75;
    // The 40 counts the bytes after the size field: channel, group and band take 12, the time 8,
    // the slot 4 and the two levels 16.
    const Message envelope =
        Bytes().i32(0).i32(40).i32(1).i32(0).i32(-1).f64(1.25).i32(-1).f64(0.5).f64(0.75).get();

    CWriteSeqBuffer vizData;
    {
        // The declaration covers just the head of viz-data, here the time 1.5. The groups and the
        // envelope follow through the same writer's stream and must be written before finish
        // produces the block.
        CInterfaceMessageWriter writer(CVizDataMessage{1.5});
        CWriteSeqBuffer scratch;
        EXPECT_EQ(takeMessage(writeFields(writer.stream(), CVizDataGroup{1, CString("meter")})), "");
        EXPECT_EQ(takeMessage(meter.writeEnvelope(writer.stream(), scratch)), "");
        // A default group writes a lone count of 0, which closes the list of groups.
        EXPECT_EQ(takeMessage(writeFields(writer.stream(), CVizDataGroup{})), "");
        CByteBuffer block;
        EXPECT_TRUE(writer.finish(block));
        EXPECT_EQ(takeMessage(vizData.write(block.data(), block.size())), "");
    }
    // Built like vizData: the head through the writer, then two entries on its stream. No closing
    // entry follows; the expected bytes end with "Bass".
    CWriteSeqBuffer slotNames;
    {
        // The slot numbers 0 and 5 leave a gap, so a writer that put the entry's position in place
        // of its slot number would be caught at the second entry.
        CInterfaceMessageWriter writer(CExportSlotNamesMessage{2});
        EXPECT_EQ(takeMessage(writeFields(writer.stream(), CExportSlotName{0, CString("Kick")})), "");
        EXPECT_EQ(takeMessage(writeFields(writer.stream(), CExportSlotName{5, CString("Bass")})), "");
        CByteBuffer block;
        EXPECT_TRUE(writer.finish(block));
        EXPECT_EQ(takeMessage(slotNames.write(block.data(), block.size())), "");
    }

    // These three hold the part of a message in front of its update record. The rows append the
    // record with putRecord, so each buffer serves one row; using it again would add a second
    // record.
    Bytes change;
    change.str("change-param").i32(id).i32(-1);
    Bytes paramInfo;
    // The first 1 says that the information record follows, the last 1 that the values follow. The
    // update record added in the table supplies those values.
    paramInfo.str("update-param-info").i32(id).i32(1).raw(infoRecord).i32(1);
    Bytes paramUpdate;
    paramUpdate.str("update-param").i32(id);

    // Each row pairs the declaration's bytes with the same message spelled out by hand. Some kinds
    // have several rows for their optional parts: an absent record in update-param-info still
    // writes its flag 0, while registry-data without a record simply ends after the index. An
    // empty text, as in submit-undo-data, is a length of 0 with no bytes.
    return {
        // Editor to audio side.
        {"request-undo-history", written(CRequestUndoHistoryMessage{3}),
         Bytes().str("request-undo-history").i32(3).get()},
        {"create-undo-data", written(CCreateUndoDataMessage{id, CString("Gain"), true, 42}),
         Bytes().str("create-undo-data").i32(id).str("Gain").i32(1).i32(42).get()},
        {"remove-undo-data", written(CRemoveUndoDataMessage{id}),
         Bytes().str("remove-undo-data").i32(id).get()},
        {"submit-undo-data", written(CSubmitUndoDataMessage{id, CString()}),
         Bytes().str("submit-undo-data").i32(id).i32(0).get()},
        {"set-undo-history-pos", written(CSetUndoHistoryPosMessage{-2}),
         Bytes().str("set-undo-history-pos").i32(-2).get()},
        {"listen-param", written(CListenParamMessage{CString("plugin.modMain.gain"), id}),
         Bytes().str("listen-param").str("plugin.modMain.gain").i32(id).get()},
        {"unlisten-param", written(CUnlistenParamMessage{id}), Bytes().str("unlisten-param").i32(id).get()},
        {"change-param", written(CChangeParamMessage{id, -1, CMessageRecord::saving(update)}),
         putRecord(change, updateRecordOf(7.5)).get()},
        {"reset-param", written(CResetParamMessage{id, -1, 4, 9, true}),
         Bytes().str("reset-param").i32(id).i32(-1).i32(4).i32(9).i32(1).get()},
        {"listen-registry", written(CListenRegistryMessage{CString("plugin.param-registry"), id}),
         Bytes().str("listen-registry").str("plugin.param-registry").i32(id).get()},
        {"unlisten-registry", written(CUnlistenRegistryMessage{id}),
         Bytes().str("unlisten-registry").i32(id).get()},
        {"set-current-program", written(CSetCurrentProgramMessage{id, 2}),
         Bytes().str("set-current-program").i32(id).i32(2).get()},
        {"rename-preset", written(CRenamePresetMessage{id, 1, utf8("Größe")}),
         Bytes().str("rename-preset").i32(id).i32(1).str("Größe").get()},
        {"activate-factory-preset", written(CActivateFactoryPresetMessage{id, 0}),
         Bytes().str("activate-factory-preset").i32(id).i32(0).get()},
        {"activate-preset", written(CActivatePresetMessage{id, -1, CMessageRecord::saving(preset)}),
         Bytes().str("activate-preset").i32(id).i32(-1).raw(presetRecord).get()},
        {"request-preset", written(CRequestPresetMessage{id, 9, true, -1, 3}),
         Bytes().str("request-preset").i32(id).i32(9).i32(1).i32(-1).i32(3).get()},
        {"request-bank", written(CRequestBankMessage{id, 10, false}),
         Bytes().str("request-bank").i32(id).i32(10).i32(0).get()},
        {"set-default-preset", written(CSetDefaultPresetMessage{id, CMessageRecord::saving(preset)}),
         Bytes().str("set-default-preset").i32(id).raw(presetRecord).get()},
        {"activate-default-preset", written(CActivateDefaultPresetMessage{id}),
         Bytes().str("activate-default-preset").i32(id).get()},
        {"exchange-shadow-preset", written(CExchangeShadowPresetMessage{id}),
         Bytes().str("exchange-shadow-preset").i32(id).get()},
        {"update-shadow-preset", written(CUpdateShadowPresetMessage{id}),
         Bytes().str("update-shadow-preset").i32(id).get()},
        // Audio side to editor.
        {"update-undo-history", written(CUpdateUndoHistoryMessage{2, titles}),
         Bytes().str("update-undo-history").i32(2).i32(2).str("Undo history start").str("Gain").get()},
        {"update-param-info",
         written(CUpdateParamInfoMessage{
             id, {true, CMessageRecord::saving(info)}, {true, CMessageRecord::saving(update)}}),
         putRecord(paramInfo, updateRecordOf(7.5)).get()},
        {"update-param-info", written(CUpdateParamInfoMessage{id, {}, {}}),
         Bytes().str("update-param-info").i32(id).i32(0).i32(0).get()},
        {"update-param", written(CUpdateParamMessage{id, CMessageRecord::saving(update)}),
         putRecord(paramUpdate, updateRecordOf(7.5)).get()},
        {"update-registry", written(CUpdateRegistryMessage{id, true, CString("z0or"), -1, names}),
         Bytes()
             .str("update-registry")
             .i32(id)
             .i32(1)
             .str("z0or")
             .i32(-1)
             .i32(2)
             .str("z0or:One")
             .str("Größe")
             .get()},
        {"registry-data", written(CRegistryDataMessage{id, 9, 1, CMessageRecord::saving(preset)}),
         Bytes().str("registry-data").i32(id).i32(9).i32(1).raw(presetRecord).get()},
        {"registry-data", written(CRegistryDataMessage{id, 10, 0, CMessageRecord::saving(bank)}),
         Bytes().str("registry-data").i32(id).i32(10).i32(0).raw(bankBytes(bank)).get()},
        {"registry-data", written(CRegistryDataMessage{id, 11, -1, {}}),
         Bytes().str("registry-data").i32(id).i32(11).i32(-1).get()},
        // Visual data, editor to audio side.
        {"listen-viz", written(CListenVizMessage{-1, CString("meter"), id}),
         Bytes().str("listen-viz").i32(-1).str("meter").i32(id).get()},
        {"unlisten-viz", written(CUnlistenVizMessage{id}), Bytes().str("unlisten-viz").i32(id).get()},
        {"request-viz-data", written(CRequestVizDataMessage{2, 39.0}),
         Bytes().str("request-viz-data").i32(2).f64(39.0).get()},
        {"request-export-slot-names", written(CRequestExportSlotNamesMessage{2}),
         Bytes().str("request-export-slot-names").i32(2).get()},
        {"request-internal-channel-count", written(CRequestInternalChannelCountMessage{2}),
         Bytes().str("request-internal-channel-count").i32(2).get()},
        {"request-group-count", written(CRequestGroupCountMessage{2}),
         Bytes().str("request-group-count").i32(2).get()},
        {"request-io-channel-counts", written(CRequestIOChannelCountsMessage{2}),
         Bytes().str("request-io-channel-counts").i32(2).get()},
        {"request-sample-rate", written(CRequestSampleRateMessage{2}),
         Bytes().str("request-sample-rate").i32(2).get()},
        {"import-channel-labels", written(CImportChannelLabelsMessage{}),
         Bytes().str("import-channel-labels").get()},
        // Visual data, audio side to editor.
        {"start-viz", written(CStartVizMessage{}), Bytes().str("start-viz").get()},
        {"stop-viz", written(CStopVizMessage{}), Bytes().str("stop-viz").get()},
        {"clear-client", written(CClearClientMessage{}), Bytes().str("clear-client").get()},
        {"update-internal-channel-count", written(CUpdateInternalChannelCountMessage{4}),
         Bytes().str("update-internal-channel-count").i32(4).get()},
        {"update-group-count", written(CUpdateGroupCountMessage{2}),
         Bytes().str("update-group-count").i32(2).get()},
        {"update-io-channel-counts", written(CUpdateIOChannelCountsMessage{2, 6, 1}),
         Bytes().str("update-io-channel-counts").i32(2).i32(6).i32(1).get()},
        {"update-sample-rate", written(CUpdateSampleRateMessage{3, 48000.0}),
         Bytes().str("update-sample-rate").i32(3).f64(48000.0).get()},
        {"viz-data", contents(vizData),
         Bytes().str("viz-data").f64(1.5).i32(1).str("meter").raw(envelope).i32(0).get()},
        {"export-slot-names", contents(slotNames),
         Bytes().str("export-slot-names").i32(2).i32(0).str("Kick").i32(5).str("Bass").get()},
    };
}

// The argument serves to deduce the pack of message types; its value is not used. The names land
// in a set, so the order of the kinds does not matter to the comparison.
template <class... M>
std::set<std::string> namesOfKinds(CMessageKinds<M...>) {
    return {std::string(M::kName)...};
}

TEST(ChannelMessages, EveryKindIsWrittenAsItsLayoutSays) {
    std::set<std::string> covered;
    for (const LayoutCase& c : layoutCases()) {
        EXPECT_EQ(c.written, c.laidOut) << c.name;
        // Reads the name back out of the written bytes, so a row labelled with the wrong kind
        // cannot count as coverage for it.
        EXPECT_EQ(Reply(c.written).name(), c.name);
        covered.insert(c.name);
    }
    std::set<std::string> kinds = namesOfKinds(CParamChannelMessageKinds());
    const std::set<std::string> viz = namesOfKinds(CVizChannelMessageKinds());
    kinds.insert(viz.begin(), viz.end());
    // Comparing whole sets works in both directions: a declared kind without a row fails, and so
    // does a row whose kind is in neither list. A new message kind therefore needs a row in
    // layoutCases.
    EXPECT_EQ(covered, kinds);
}

// --- Round trip and truncation of every kind ------------------------------------------------------

// A record of its own stored form (a byte count, then the bytes), standing for whichever record a
// message carries.
struct SampleRecord {
    std::string text;
    // The size is counted in bytes, and the text is written only if the size went out without an
    // error.
    CError* save(COutputStream& stream) const {
        CError* error = writeInt32(stream, int32_t(text.size()));
        if (!error) error = stream.write(text.data(), int32_t(text.size()));
        return error;
    }
    CError* load(CInputStream& stream) {
        int32_t n = 0;
        if (CError* error = readInt32(stream, n)) return error;
        // Checked before the text is sized: a negative count cast to size_t would become enormous.
        // The limit of 64 leaves ample room for the sample used here, "record é", which takes 9
        // bytes.
        if (n < 0 || n > 64)
            return chainError(nullptr, KEL_LOC("Test/SampleRecord", 1), CString(), CString("bad size"));
        // The string must already have n bytes, as the read that follows writes straight into its
        // storage.
        text.assign(size_t(n), '\0');
        return stream.read(text.data(), n);
    }
};

// Gives every field of a message a value of its own (every flag set, so that optional records
// are present) and every record a sample to save.
class Filler {
public:
    // Keeps a reference to the sample, and the filled records save from it when the message is
    // written, so the sample has to outlive both the filler and that write.
    explicit Filler(const SampleRecord& sample) : m_sample(sample) {}
    // A message's layout calls this with its fields. The comma fold visits them from left to
    // right, so the numbers given out follow the declared order, and overloading picks the fill
    // for each field's type. A field of a new type needs an overload here.
    template <class... F>
    void operator()(F&... fields) {
        (fill(fields), ...);
    }

private:
    // The counter is shared by the numeric and text overloads, so two integers of one message
    // differ. As the first field filled, an integer gets -57655; as the sixth it gets 4070, so
    // both signs can occur.
    void fill(int32_t& v) { v = -70000 + 12345 * ++m_n; }
    // Adding 0.25 gives the value a fractional part that a double holds exactly, for example 1.25
    // for the first field.
    void fill(double& v) { v = 0.25 + ++m_n; }
    void fill(bool& v) { v = true; }
    void fill(CString& v) { v = utf8("Fält " + std::to_string(++m_n)); }
    // The empty string in the middle checks that an entry of length 0 neither ends the list nor
    // shifts the entry after it.
    void fill(CStringArray& v) {
        v.clear();
        v.add(numbered("a", ++m_n));
        v.addCStr("");
        v.addCStr("c");
    }
    void fill(CMessageRecord& r) { r = CMessageRecord::saving(m_sample); }
    void fill(COptionalRecord& r) { r = {true, CMessageRecord::saving(m_sample)}; }
    const SampleRecord& m_sample;
    int32_t m_n = 0;
};

// Points the record fields of a message, in order, at targets (which never move): to load into
// (loading) or to save from.
class RecordBinder {
public:
    // The records are bound to elements of this deque by reference. Appending to a deque leaves
    // existing elements where they are, so earlier bindings stay valid while next() adds more; a
    // vector could move them.
    RecordBinder(std::deque<SampleRecord>& targets, bool loading) : m_targets(targets), m_loading(loading) {}
    template <class... F>
    void operator()(F&... fields) {
        (bind(fields), ...);
    }

private:
    // Catches the fields that are not records and leaves them as they are. For the two record
    // types the plain overloads below are the better match.
    template <class F>
    void bind(F&) {}
    void bind(CMessageRecord& r) { r = next(); }
    // Sets the record and leaves the presence flag alone. When a read message is bound again for
    // saving, the flag that came from the bytes still decides whether the record is written.
    void bind(COptionalRecord& r) { r.record = next(); }
    CMessageRecord next() {
        // Grows the deque only past its end. A second binder starts again at index 0, so over a
        // filled deque it hands out the same targets in the same order, and what was loaded for a
        // field is saved for that field.
        if (m_index >= m_targets.size()) m_targets.emplace_back();
        SampleRecord& target = m_targets[m_index++];
        return m_loading ? CMessageRecord::loading(target) : CMessageRecord::saving(target);
    }
    std::deque<SampleRecord>& m_targets;
    bool m_loading;
    size_t m_index = 0;
};

// Reads a whole message from bytes: the name, then the fields of M into message.
template <class M>
CError* readWhole(const Message& bytes, M& message, std::string& name) {
    // The caller must have bound the record fields of the message for loading before this runs.
    // The name is stored as soon as it is read, so it is set even when a later field fails.
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CString text;
    if (CError* error = reader.readString(text)) return error;
    name = str(text);
    if (CError* error = readFields(reader, message)) return error;
    // A read that stops early would otherwise pass as a success, so bytes remaining after the last
    // field count as an error.
    if (reader.position() != reader.size())
        return chainError(nullptr, KEL_LOC("Test/ChannelMessages", 1), CString(), CString("bytes left over"));
    return nullptr;
}

template <class M>
void roundTripAndTruncate(const char* kind) {
    // Adds the kind to each failure message below, since one test runs this function for many
    // message types.
    SCOPED_TRACE(kind);
    const SampleRecord sample{"record é"};
    M original;
    Filler filler(sample);
    M::layout(filler, original);
    // These bytes are the reference for the rest of the function: they are read into a copy,
    // compared with what the copy writes, and cut at each length.
    const Message bytes = written(original);

    M copy;
    std::deque<SampleRecord> targets;
    // Binding comes before the read because the copy's record fields need somewhere to load into.
    // The targets also let the test look at the loaded text afterwards.
    RecordBinder loadInto(targets, true);
    M::layout(loadInto, copy);
    std::string name;
    ASSERT_EQ(takeMessage(readWhole(bytes, copy, name)), "");
    EXPECT_EQ(name, kind);
    for (const SampleRecord& t : targets) EXPECT_EQ(t.text, sample.text);
    // The same targets are bound again, now as sources, so the copy writes the records it has just
    // loaded and not the original sample.
    RecordBinder saveFrom(targets, false);
    M::layout(saveFrom, copy);
    EXPECT_EQ(written(copy), bytes);

    // Every cut, in the name or in any field, is refused.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const Message shorter(bytes.begin(), bytes.begin() + long(cut));
        M partial;
        // A fresh message and fresh targets for each cut, so nothing read from a longer or shorter
        // copy carries over.
        std::deque<SampleRecord> scratch;
        RecordBinder bind(scratch, true);
        M::layout(bind, partial);
        CError* error = readWhole(shorter, partial, name);
        EXPECT_NE(error, nullptr) << "cut at " << cut << " of " << bytes.size();
        CError::destroy(error);
    }
}

// Runs the check for the kinds one after another in list order. A kind added to a channel's list
// is picked up here without a change to this test.
template <class... M>
void walk(CMessageKinds<M...>) {
    (roundTripAndTruncate<M>(M::kName), ...);
}

TEST(ChannelMessages, EveryKindReadsBackToItsBytesAndNoTruncatedCopyIsTaken) {
    walk(CParamChannelMessageKinds());
    walk(CVizChannelMessageKinds());
}

// The pieces of "viz-data" and "export-slot-names" after their heads, the same way.
struct VizGroupPiece : CVizDataGroup {
    // The pieces have no name of their own, but the writer puts a name in front and readWhole
    // expects one. Borrowing the head's name lets the same round trip run on a piece, with the
    // fields taken from the base.
    static constexpr const char* kName = "viz-data";
};
struct SlotNamePiece : CExportSlotName {
    static constexpr const char* kName = "export-slot-names";
};

TEST(ChannelMessages, TheGroupsAndEntriesAfterAHeadReadBackAndRefuseCuts) {
    roundTripAndTruncate<VizGroupPiece>("viz-data");
    roundTripAndTruncate<SlotNamePiece>("export-slot-names");
    // A group of count 0 ends the message: no name follows it.
    EXPECT_EQ(written(VizGroupPiece{}), Bytes().str("viz-data").i32(0).get());
}

// --- Reading in stages -----------------------------------------------------------------------------

TEST(ChannelMessages, AReadInStagesTakesTheSameFieldsAsAWholeRead) {
    // Five int32 fields without a name in front, 20 bytes in total. The third is the flag, given
    // as 2 and not 1 to check that a nonzero number reads as true.
    const Message bytes = Bytes().i32(65537).i32(7).i32(2).i32(-1).i32(5).get();
    CMemoryReader whole(bytes.data(), int32_t(bytes.size()));
    CRequestPresetMessage once;
    ASSERT_EQ(takeMessage(readFields(whole, once)), "");

    CMemoryReader staged(bytes.data(), int32_t(bytes.size()));
    CRequestPresetMessage twice;
    // The address of a member marks where to stop, and that member is still read: the listener id
    // takes 4 bytes and the request id keeps its default.
    ASSERT_EQ(takeMessage(readFieldsThrough(staged, twice, &twice.listenerId)), "");
    EXPECT_EQ(staged.position(), 4);
    EXPECT_EQ(twice.requestId, 0); // not read yet
    // Starts behind the first marked member and goes through the second: request id and flag add 8
    // bytes, which brings the position to 12.
    ASSERT_EQ(takeMessage(readFieldsAfter(staged, twice, &twice.listenerId, &twice.factory)), "");
    EXPECT_EQ(staged.position(), 12);
    // Without an end marker the read runs to the last field, here the index and the group, and
    // uses up the remaining 8 bytes.
    ASSERT_EQ(takeMessage(readFieldsAfter(staged, twice, &twice.factory)), "");
    EXPECT_EQ(staged.position(), staged.size());

    for (const CRequestPresetMessage* m : {&once, &twice}) {
        EXPECT_EQ(m->listenerId, 65537);
        EXPECT_EQ(m->requestId, 7);
        EXPECT_TRUE(m->factory); // any flag but 0 is set
        EXPECT_EQ(m->index, -1);
        EXPECT_EQ(m->group, 5);
    }
}

TEST(ChannelMessages, AListenerReadsTheInformationAndLeavesTheValues) {
    SharedConverters shared;
    CAudioParamInfo info;
    makeInfo(info, 1, 0, 0.0, 100.0);
    info.name = CString("gain");
    const std::vector<uint8_t> record = infoBytes(info);
    // An empty record behind a flag of 1 would make the case with information meaningless, so the
    // test stops here.
    ASSERT_FALSE(record.empty());
    Bytes withInfo;
    // One input has flag 1, the record and a has-values flag of 0; the other is two zero flags. In
    // both, 4 bytes must remain after readParamInfo.
    withInfo.i32(1).raw(record).i32(0);
    const Message present = withInfo.get();
    const Message absent = Bytes().i32(0).i32(0).get();
    for (const Message* bytes : {&present, &absent}) {
        CMemoryReader reader(bytes->data(), int32_t(bytes->size()));
        // The holder starts as null and is expected to be filled only when information came. The
        // object then belongs to the caller, which is why the loop destroys it at its end.
        CAudioParamInfo* holder = nullptr;
        bool came = false;
        ASSERT_EQ(takeMessage(readParamInfo(reader, holder, came)), "");
        // Comparing addresses tells which of the two inputs this pass is reading.
        EXPECT_EQ(came, bytes == &present);
        EXPECT_EQ(holder != nullptr, came);
        if (holder) {
            EXPECT_EQ(str(holder->name), "gain");
        }
        // Only the has-values flag is left for the endpoint.
        EXPECT_EQ(reader.size() - reader.position(), 4);
        CAudioParamInfo::destroy(holder);
    }
}

// A registry request names its registry first: an unknown or empty listening fails as such even
// when the fields after the id are missing, and a known one then fails on the missing field.
using StagedRequests = ChannelWorld;

TEST_F(StagedRequests, ARegistryRequestResolvesItsRegistryBeforeItsOtherFields) {
    Editor& e = openEditor();
    // Sets up the states the cases need: id 1 listens to a real registry, id 2 to a name that does
    // not exist, so its listening has no registry object, and id 9 is left unused.
    ASSERT_TRUE(e.send(Req::listenRegistry("plugin.param-registry", e.id(1))));
    ASSERT_TRUE(e.send(Req::listenRegistry("no-such-registry", e.id(2))));
    e.poll();
    struct Case {
        const char* name;
        Message request;
        std::string firstLine;
    };
    const std::string premature = "Premature end of memory resource";
    // Each request lacks a field, so the first error line shows how far the endpoint got. With an
    // unknown id or an empty listening the registry error must win over the missing field; with a
    // good id the read goes on and reports the end of the memory. The last case lacks even the id.
    const Case cases[] = {
        {"unknown id, index missing", Req::byId("set-current-program", e.id(9)),
         "No param registry object '" + std::to_string(e.id(9)) + "' found."},
        {"no registry, title missing", Bytes().str("rename-preset").i32(e.id(2)).i32(0).get(),
         "Param registry object '" + std::to_string(e.id(2)) + "' is NULL."},
        {"known id, index missing", Req::byId("set-current-program", e.id(1)), premature},
        {"known id, group missing", Req::byId("activate-preset", e.id(1)), premature},
        {"id missing", Bytes().str("activate-default-preset").get(), premature},
    };
    for (const Case& c : cases) {
        const auto lines = takeLines(base->runRequest(c.request.data(), int32_t(c.request.size()), 0));
        ASSERT_FALSE(lines.empty()) << c.name;
        // rfind with a start of 0 can match just at the beginning, so this is a prefix test; the
        // line may go on after the expected text.
        EXPECT_EQ(lines[0].rfind(c.firstLine, 0), 0u) << c.name << ": " << lines[0];
    }
    // The refused requests include two set-current-program calls, and neither may have changed the
    // program.
    EXPECT_EQ(master->getCurrentProgram(), 0);
}

} // namespace

} // namespace channelmessagetest
