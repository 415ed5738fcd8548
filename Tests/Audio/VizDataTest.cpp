// Visual-data records: the stored form of each type written and read back, the envelope and its
// skipping rules, copies, the vector-scope layout, and stored forms that must be refused.

#include "AudioTestSupport.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vizdatatest {

namespace {

using namespace kel;
using audiotest::takeLines;

// Copies the whole content into one contiguous vector, sized from getSize() before copyTo() fills
// it, so stored forms can be compared with == and handed to a CMemoryReader.
std::vector<uint8_t> bytesOf(CWriteSeqBuffer& buffer) {
    std::vector<uint8_t> out(size_t(buffer.getSize()));
    buffer.copyTo(out.data());
    return out;
}

// Gives the bytes of a record with its type and size in front. writeEnvelope() takes a second
// buffer besides the output; only the output is returned. The check is EXPECT rather than ASSERT
// because a fatal assertion can't be used in a function that returns a value.
std::vector<uint8_t> envelopeOf(const CAudioVizData& record) {
    CWriteSeqBuffer out;
    CWriteSeqBuffer scratch;
    EXPECT_EQ(takeLines(record.writeEnvelope(out, scratch)), std::vector<std::string>{});
    return bytesOf(out);
}

// The cast to unsigned keeps the two's-complement bits, so -1 is stored as FF FF FF FF. Floats are
// stored through here too, by passing their bit pattern.
void putInt(std::vector<uint8_t>& b, int32_t v) {
    uint8_t x[4];
    storeLE32(x, uint32_t(v));
    b.insert(b.end(), x, x + 4);
}
void putDouble(std::vector<uint8_t>& b, double v) {
    uint8_t x[8];
    storeLEDouble(x, v);
    b.insert(b.end(), x, x + 8);
}
// The base fields of a stored form.
void putBase(std::vector<uint8_t>& b, int32_t channel, int32_t group, int32_t band, double time,
             int32_t slot) {
    // Three ints, a double and an int make 4 + 4 + 4 + 8 + 4 = 24 bytes, the 24 that the size sums
    // in the tests below start with. The order is part of the stored form.
    putInt(b, channel);
    putInt(b, group);
    putInt(b, band);
    putDouble(b, time);
    putInt(b, slot);
}

void setBase(CAudioVizData& r, int32_t channel, int32_t group, int32_t band, double time, int32_t slot) {
    r.channel = channel;
    r.group = group;
    r.band = band;
    r.displayTime = time;
    r.sourceSlot = slot;
}

void expectSameBase(const CAudioVizData& a, const CAudioVizData& b) {
    EXPECT_EQ(a.type(), b.type());
    EXPECT_EQ(a.channel, b.channel);
    EXPECT_EQ(a.group, b.group);
    EXPECT_EQ(a.band, b.band);
    EXPECT_EQ(a.displayTime, b.displayTime);
    EXPECT_EQ(a.sourceSlot, b.sourceSlot);
}

// Every stored field of two records of one type, base fields included.
void expectSameRecord(const CAudioVizData& a, const CAudioVizData& b) {
    expectSameBase(a, b);
    // The switch follows the type of the first record and casts both to it, so callers must pass
    // two records of the same type.
    switch (a.type()) {
    case CAudioVizData::kTypeMeter: {
        auto& x = static_cast<const CAudioVizDataMeter&>(a);
        auto& y = static_cast<const CAudioVizDataMeter&>(b);
        // Exact comparison of doubles is right throughout: storing and copying do no arithmetic,
        // so each bit has to survive.
        EXPECT_EQ(x.level1, y.level1);
        EXPECT_EQ(x.level2, y.level2);
        break;
    }
    case CAudioVizData::kTypeInfo: {
        auto& x = static_cast<const CAudioVizDataInfo&>(a);
        auto& y = static_cast<const CAudioVizDataInfo&>(b);
        EXPECT_EQ(CString::compare(x.text, y.text), 0);
        EXPECT_EQ(x.value, y.value);
        break;
    }
    case CAudioVizData::kTypeSpectrum: {
        auto& x = static_cast<const CAudioVizDataSpectrum&>(a);
        auto& y = static_cast<const CAudioVizDataSpectrum&>(b);
        // The loop indexes both arrays by the first one's count, so different counts must end the
        // function here. ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(x.values.count(), y.values.count());
        for (int32_t i = 0; i < x.values.count(); ++i) EXPECT_EQ(x.values[i], y.values[i]) << i;
        EXPECT_EQ(x.sampleRate, y.sampleRate);
        EXPECT_EQ(x.blockSize, y.blockSize);
        EXPECT_EQ(x.spectrumType, y.spectrumType);
        EXPECT_EQ(x.averagingTime, y.averagingTime);
        EXPECT_EQ(x.window, y.window);
        break;
    }
    case CAudioVizData::kTypeVScope: {
        auto& x = static_cast<const CAudioVizDataVScope&>(a);
        auto& y = static_cast<const CAudioVizDataVScope&>(b);
        ASSERT_EQ(x.values.count(), y.values.count());
        // Compares the float values bit by bit, 4 bytes each, after the counts are known to be
        // equal.
        EXPECT_EQ(std::memcmp(x.values.data(), y.values.data(), size_t(x.values.count()) * 4), 0);
        ASSERT_EQ(x.sizes.count(), y.sizes.count());
        for (int32_t i = 0; i < x.sizes.count(); ++i) EXPECT_EQ(x.sizes[i], y.sizes[i]);
        break;
    }
    // A plain record has only the base fields, which were compared above.
    default:
        break;
    }
}

// Channel, group and band differ from each other, as do the two levels, so a swapped pair shows
// up. The values 0.5, 0.25 and 2.0 are exact in binary, which keeps the expected bytes easy to
// write by hand.
std::unique_ptr<CAudioVizData> makeMeter() {
    auto r = std::make_unique<CAudioVizDataMeter>();
    setBase(*r, 1, 2, 3, 0.5, -1);
    r->level1 = 0.25;
    r->level2 = 2.0;
    return r;
}
std::unique_ptr<CAudioVizData> makeInfo() {
    auto r = std::make_unique<CAudioVizDataInfo>();
    setBase(*r, -1, 7, 0, 3.25, 12);
    // Non-ASCII text in UTF-8, so a byte length that differs from the number of characters is
    // covered. The literal is split because a hex escape takes every hex digit that follows:
    // joined, the "e" would become part of \x9F.
    r->text = CString("Gr\xC3\xBC\xC3\x9F"
                      "e 1");
    r->value = -42;
    return r;
}
// Values are 1/3, 1/4, 1/5 and so on: all different, so a shifted or repeated element is noticed.
// The count is the caller's choice, and 0 gives a record without values.
std::unique_ptr<CAudioVizData> makeSpectrum(int32_t n) {
    auto r = std::make_unique<CAudioVizDataSpectrum>();
    setBase(*r, 0, 1, 0, 100.125, -1);
    r->values.setCount(n);
    for (int32_t i = 0; i < n; ++i) r->values[i] = 1.0 / (i + 3);
    r->sampleRate = 96000.0;
    r->blockSize = 2048;
    r->spectrumType = 4;
    r->averagingTime = 0.3;
    r->window = 2;
    return r;
}
std::unique_ptr<CAudioVizData> makeVScope() {
    auto r = std::make_unique<CAudioVizDataVScope>();
    setBase(*r, 0, 0, 5, 0.0, 47);
    const int32_t sizes[] = {2, 3};
    // setSizes() must come before the fill, because it gives the values array its length. A
    // channel of size n takes n * n values, so sizes 2 and 3 need 4 + 9 = 13, and the ramp runs
    // from -1.0 to 5.0.
    r->setSizes(sizes, 2);
    for (int32_t i = 0; i < r->values.count(); ++i) r->values[i] = float(i) * 0.5f - 1.0f;
    return r;
}

// ---- Stored form ----------------------------------------------------------------------------------

TEST(VizDataTest, MeterEnvelopeHasTheStoredLayout) {
    // type 0, size 24 + 16, then the base fields and both levels, all little-endian.
    std::vector<uint8_t> want;
    putInt(want, 0);
    // The size counts what follows the two header ints, not the header itself: 24 base bytes and
    // two doubles make 40, while the whole envelope has 48.
    putInt(want, 40);
    putBase(want, 1, 2, 3, 0.5, -1);
    putDouble(want, 0.25);
    putDouble(want, 2.0);
    // Spelled out once by hand, so the helpers above are checked too.
    const uint8_t head[] = {0, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0,    0,    2,    0,    0,    0,
                            3, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0xE0, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(want.size(), 48u);
    EXPECT_EQ(std::memcmp(want.data(), head, sizeof head), 0);
    EXPECT_EQ(envelopeOf(*makeMeter()), want);
}

TEST(VizDataTest, SpectrumAndVScopeEnvelopesHaveTheStoredLayout) {
    std::vector<uint8_t> spectrum;
    putInt(spectrum, 3);
    // With two values the body is 24 + 4 + 16 + 8 + 4 + 4 + 8 + 4 = 72 bytes. The value count
    // stands before the values, and the remaining fields come after them.
    putInt(spectrum, 24 + 4 + 2 * 8 + 8 + 4 + 4 + 8 + 4);
    putBase(spectrum, 0, 1, 0, 100.125, -1);
    putInt(spectrum, 2);
    putDouble(spectrum, 1.0 / 3);
    putDouble(spectrum, 1.0 / 4);
    putDouble(spectrum, 96000.0);
    putInt(spectrum, 2048);
    putInt(spectrum, 4);
    putDouble(spectrum, 0.3);
    putInt(spectrum, 2);
    EXPECT_EQ(envelopeOf(*makeSpectrum(2)), spectrum);

    // Sizes 2 and 3: 4 + 9 values of 4 bytes, then the two sizes.
    std::vector<uint8_t> scope;
    putInt(scope, 4);
    // Adds up to 24 + 4 + 52 + 4 + 8 = 92. Values and sizes each have their own count in front,
    // and the sizes come last, so a reader has the values before it knows how they divide into
    // channels.
    putInt(scope, 24 + 4 + 13 * 4 + 4 + 2 * 4);
    putBase(scope, 0, 0, 5, 0.0, 47);
    putInt(scope, 13);
    for (int32_t i = 0; i < 13; ++i) {
        const float v = float(i) * 0.5f - 1.0f;
        uint32_t bits;
        // Copying the bits is the defined way to get a float's representation; a numeric cast
        // would round the value instead.
        std::memcpy(&bits, &v, 4);
        putInt(scope, int32_t(bits));
    }
    putInt(scope, 2);
    putInt(scope, 2);
    putInt(scope, 3);
    EXPECT_EQ(envelopeOf(*makeVScope()), scope);
}

TEST(VizDataTest, EveryTypeReadsBackEqual) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CAudioVizData>()> make;
    };
    // The spectrum appears with 0, 8 and 1025 values, so an empty array and both a short and a
    // long one make the round trip. Its builder needs a count, hence the lambdas.
    const Case cases[] = {
        {"meter", makeMeter},
        {"info", makeInfo},
        {"spectrum without values", [] { return makeSpectrum(0); }},
        {"spectrum inside the record", [] { return makeSpectrum(8); }},
        {"spectrum in the pool", [] { return makeSpectrum(1025); }},
        {"vector scope", makeVScope},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CAudioVizData> original = c.make();
        const std::vector<uint8_t> bytes = envelopeOf(*original);
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CAudioVizData* read = nullptr;
        ASSERT_EQ(takeLines(CAudioVizData::readNew(reader, read)), std::vector<std::string>{});
        ASSERT_NE(read, nullptr);
        // The position must be exactly the end of the envelope. Stopping short or running over
        // would make the next record in a batch start in the wrong place.
        EXPECT_EQ(reader.position(), int32_t(bytes.size()));
        expectSameRecord(*original, *read);
        // A record that was just read has one holder, this test, and belongs to no list. That is
        // why it can be deleted directly.
        EXPECT_EQ(read->refCount, 1);
        EXPECT_EQ(read->link, nullptr);
        delete read;
    }
}

TEST(VizDataTest, PlainRecordReadsBackThroughItsOwnRead) {
    CAudioVizData plain;
    setBase(plain, 4, 5, 6, 7.5, 8);
    CWriteSeqBuffer out;
    // write() stores the fields alone, without type and size, so the result is just kBaseBytes
    // long. The matching read() fills an existing object instead of creating one.
    ASSERT_EQ(takeLines(plain.write(out)), std::vector<std::string>{});
    EXPECT_EQ(out.getSize(), CAudioVizData::kBaseBytes);
    const std::vector<uint8_t> bytes = bytesOf(out);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CAudioVizData back;
    ASSERT_EQ(takeLines(back.read(reader)), std::vector<std::string>{});
    expectSameRecord(plain, back);
}

// ---- Envelopes without a class ---------------------------------------------------------------------

TEST(VizDataTest, UnknownTypeIsSkippedByItsSizeAndTheNextEnvelopeReads) {
    std::vector<uint8_t> bytes;
    // Type 7 stands for no class here. Its body of 10 bytes is not a multiple of 4 and is filled
    // with A0 to A9, so a reader that doesn't skip exactly by the size fails on the meter behind
    // it.
    putInt(bytes, 7);
    putInt(bytes, 10);
    for (int i = 0; i < 10; ++i) bytes.push_back(uint8_t(0xA0 + i));
    const std::vector<uint8_t> meter = envelopeOf(*makeMeter());
    bytes.insert(bytes.end(), meter.begin(), meter.end());

    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CAudioVizData* out = new CAudioVizDataMeter(); // replaced (deleted) by a successful read
    ASSERT_EQ(takeLines(CAudioVizData::readNew(reader, out)), std::vector<std::string>{});
    // A skipped envelope is a success without a record: no error lines, and a null output. Callers
    // must check the pointer even when no error came back.
    EXPECT_EQ(out, nullptr);
    // The 8 header bytes plus the 10 skipped ones.
    EXPECT_EQ(reader.position(), 18);
    ASSERT_EQ(takeLines(CAudioVizData::readNew(reader, out)), std::vector<std::string>{});
    ASSERT_NE(out, nullptr);
    expectSameRecord(*makeMeter(), *out);
    delete out;
}

TEST(VizDataTest, PlainRecordInABatchGivesNoRecordAndKeepsAlignment) {
    // A plain record can be written in an envelope, but readNew() makes no object for its type. It
    // is passed over like an unknown one, 8 + 24 = 32 bytes, and the info record behind it must
    // still read correctly.
    CAudioVizData plain;
    setBase(plain, 1, 1, 1, 1.0, -1);
    std::vector<uint8_t> bytes = envelopeOf(plain);
    const std::vector<uint8_t> info = envelopeOf(*makeInfo());
    bytes.insert(bytes.end(), info.begin(), info.end());
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CAudioVizData* out = nullptr;
    ASSERT_EQ(takeLines(CAudioVizData::readNew(reader, out)), std::vector<std::string>{});
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(reader.position(), 8 + CAudioVizData::kBaseBytes);
    ASSERT_EQ(takeLines(CAudioVizData::readNew(reader, out)), std::vector<std::string>{});
    ASSERT_NE(out, nullptr);
    expectSameRecord(*makeInfo(), *out);
    delete out;
}

TEST(VizDataTest, KnownTypeWithTrailingBytesIsReadAndTheRestSkipped) {
    // A record whose envelope holds more than its fields (a later writer's additions).
    std::vector<uint8_t> bytes;
    putInt(bytes, 0);
    // The meter's fields take 40 bytes and the size says 46. If the reader stopped after the
    // fields, the six EE bytes would be taken for the start of the next envelope.
    putInt(bytes, 40 + 6);
    putBase(bytes, 1, 2, 3, 0.5, -1);
    putDouble(bytes, 0.25);
    putDouble(bytes, 2.0);
    bytes.insert(bytes.end(), 6, 0xEE);
    const std::vector<uint8_t> info = envelopeOf(*makeInfo());
    bytes.insert(bytes.end(), info.begin(), info.end());
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CAudioVizData* out = nullptr;
    ASSERT_EQ(takeLines(CAudioVizData::readNew(reader, out)), std::vector<std::string>{});
    ASSERT_NE(out, nullptr);
    expectSameRecord(*makeMeter(), *out);
    // The output still holds the meter from the first call. A successful read deletes what it
    // replaces, so there is no delete in between.
    ASSERT_EQ(takeLines(CAudioVizData::readNew(reader, out)), std::vector<std::string>{});
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->type(), CAudioVizData::kTypeInfo);
    delete out;
}

// ---- Refused stored forms ------------------------------------------------------------------------

TEST(VizDataTest, BrokenEnvelopesAreReadErrorsAndLeaveTheOutputAlone) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
    };
    const auto spectrumWithCount = [](int32_t n, int32_t size, int32_t valuesPresent) {
        std::vector<uint8_t> b;
        putInt(b, 3);
        putInt(b, size);
        putBase(b, 0, 0, 0, 0.0, -1);
        putInt(b, n);
        for (int32_t i = 0; i < valuesPresent; ++i) putDouble(b, 1.0);
        putDouble(b, 48000.0);
        putInt(b, 1024);
        putInt(b, 0);
        putDouble(b, 0.0);
        putInt(b, 0);
        return b;
    };
    const Case cases[] = {
        {"truncated type",
         [] {
             // Two bytes, where the type alone needs four.
             return std::vector<uint8_t>{0, 0};
         }},
        {"missing size",
         [] {
             std::vector<uint8_t> b;
             putInt(b, 0);
             return b;
         }},
        {"negative size",
         [] {
             std::vector<uint8_t> b;
             // Type 9 has no class, so the error has to come from the size itself and not from
             // reading fields. A negative size must not move the reader backwards.
             putInt(b, 9);
             putInt(b, -4);
             return b;
         }},
        {"size beyond the data",
         [] {
             std::vector<uint8_t> b;
             putInt(b, 9);
             // Announces 100 bytes with only 20 present. Skipping an unknown type must also stay
             // within the data.
             putInt(b, 100);
             b.insert(b.end(), 20, 0);
             return b;
         }},
        {"meter shorter than its fields",
         [] {
             std::vector<uint8_t> b;
             putInt(b, 0);
             // A size of 32 leaves room for the base fields and one level, though the buffer holds
             // both. Reading the second level must fail at the end of the record, not at the end
             // of the data.
             putInt(b, 32);
             putBase(b, 0, 0, 0, 0.0, -1);
             putDouble(b, 1.0);
             putDouble(b, 1.0);
             return b;
         }},
        {"negative value count", [&] { return spectrumWithCount(-1, 60, 0); }},
        {"value count beyond the record", [&] { return spectrumWithCount(1000000, 60 + 16, 2); }},
        {"value count beyond every limit", [&] { return spectrumWithCount(0x7FFFFFFF, 60, 0); }},
        {"vector scope whose sizes do not match its values",
         [] {
             std::vector<uint8_t> b;
             putInt(b, 4);
             // The size is right for what follows (24 + 4 + 48 + 4 + 8 = 88), so only the content
             // is wrong: sizes 2 and 3 need 13 values, and 12 are stored.
             putInt(b, 24 + 4 + 12 * 4 + 4 + 8);
             putBase(b, 0, 0, 0, 0.0, -1);
             putInt(b, 12);
             for (int i = 0; i < 12; ++i) putInt(b, 0);
             putInt(b, 2);
             putInt(b, 2);
             putInt(b, 3);
             return b;
         }},
        {"vector scope with a negative size",
         [] {
             std::vector<uint8_t> b;
             putInt(b, 4);
             // Four values are just what the size 2 needs by itself, so the total would fit if the
             // entry -2 were counted as nothing. The negative size has to be refused in its own
             // right.
             putInt(b, 24 + 4 + 4 * 4 + 4 + 8);
             putBase(b, 0, 0, 0, 0.0, -1);
             putInt(b, 4);
             for (int i = 0; i < 4; ++i) putInt(b, 0);
             putInt(b, 2);
             putInt(b, -2);
             putInt(b, 2);
             return b;
         }},
        {"negative channel count",
         [] {
             std::vector<uint8_t> b;
             putInt(b, 4);
             // The body ends right after the channel count of -1: no values and no sizes, 32 bytes
             // in all.
             putInt(b, 24 + 4 + 4);
             putBase(b, 0, 0, 0, 0.0, -1);
             putInt(b, 0);
             putInt(b, -1);
             return b;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.bytes();
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        // Each case starts with a record in the output. After a failed read the pointer must be
        // unchanged and the record still owned by the caller, which deletes it here; had the read
        // deleted it too, this would be a double free.
        auto* keep = new CAudioVizDataMeter();
        CAudioVizData* out = keep;
        const std::vector<std::string> lines = takeLines(CAudioVizData::readNew(reader, out));
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ(out, keep);
        delete keep;
    }
}

TEST(VizDataTest, VScopeWithBrokenLayoutKeepsNoChannelPointers) {
    CAudioVizDataVScope scope;
    const int32_t sizes[] = {2, 3};
    scope.setSizes(sizes, 2);
    scope.values.setCount(12); // one value short of the sizes
    // Sizes 2 and 3 call for 13 values. When the counts disagree, the layout must go back to no
    // channels, so that no pointer from the earlier valid layout can still be used.
    EXPECT_FALSE(scope.rebuildLayout());
    EXPECT_EQ(scope.channelCount(), 0);
    EXPECT_EQ(scope.channelValues(0), nullptr);
}

// ---- Copies and sharing ----------------------------------------------------------------------------

TEST(VizDataTest, CloneCopiesEveryStoredFieldWithAFreshCount) {
    // Two spectrum lengths and a plain record are included; unlike readNew(), clone() does return
    // a copy of a plain record.
    const std::unique_ptr<CAudioVizData> sources[] = {makeMeter(),     makeInfo(),
                                                      makeSpectrum(3), makeSpectrum(300),
                                                      makeVScope(),    std::make_unique<CAudioVizData>()};
    for (const auto& source : sources) {
        SCOPED_TRACE(source->type());
        source->sourceSlot = 5;
        source->displayTime = 12.5;
        // A count of 3 and a link are set so that a clone copying every member would be caught.
        // The copy has a new holder and is in no list, so it must start with 1 and null.
        source->refCount = 3;
        CAudioVizData other;
        source->link = &other;
        CAudioVizData* copy = source->clone();
        ASSERT_NE(copy, nullptr);
        expectSameRecord(*source, *copy);
        EXPECT_EQ(copy->sourceSlot, 5);
        EXPECT_EQ(copy->displayTime, 12.5);
        EXPECT_EQ(copy->refCount, 1);
        EXPECT_EQ(copy->link, nullptr);
        // The linked record is a local of this loop pass, so the pointer is cleared before that
        // record goes out of scope.
        source->link = nullptr;
        delete copy;
    }
}

TEST(VizDataTest, VScopeCopyPointsIntoItsOwnValues) {
    const std::unique_ptr<CAudioVizData> source = makeVScope();
    std::unique_ptr<CAudioVizData> copy(source->clone());
    auto& s = static_cast<CAudioVizDataVScope&>(*source);
    auto& c = static_cast<CAudioVizDataVScope&>(*copy);
    ASSERT_EQ(c.channelCount(), 2);
    // The channel pointers lead into the values array, so a copy has to compute its own. Pointers
    // taken over from the source would show the source's data and dangle once it is deleted.
    EXPECT_EQ(c.channelValues(0), c.values.data());
    EXPECT_EQ(c.channelValues(1), c.values.data() + 4);
    EXPECT_NE(c.channelValues(1), s.channelValues(1));
}

TEST(VizDataTest, VScopeLayoutOfSizesTwoAndThree) {
    CAudioVizDataVScope scope;
    const int32_t sizes[] = {2, 3};
    scope.setSizes(sizes, 2);
    EXPECT_EQ(scope.values.count(), 13);
    ASSERT_EQ(scope.channelCount(), 2);
    // Channel 1 starts behind the 2 * 2 values of channel 0. layoutSize() returns the size that
    // was set, not the number of values it takes.
    EXPECT_EQ(scope.channelValues(1) - scope.values.data(), 4);
    EXPECT_EQ(scope.layoutSize(0), 2);
    EXPECT_EQ(scope.layoutSize(1), 3);
}

TEST(VizDataTest, SharedRecordCountsItsHoldersDown) {
    auto* record = new CAudioVizDataMeter();
    // Sets up three holders by hand. The record must come from new, because the last release
    // deletes it; for the same reason nothing reads it after that call.
    record->refCount = 3;
    record->releaseShared();
    EXPECT_EQ(record->refCount, 2);
    record->releaseShared();
    EXPECT_EQ(record->refCount, 1);
    record->releaseShared(); // the last holder: deleted (a leak or double free shows under ASan)
}

} // namespace

} // namespace vizdatatest
