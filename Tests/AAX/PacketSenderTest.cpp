// The packet sender and its owned mutex: dirty tracking, filling, posting through the controller,
// the ready-made fill from a parameter, and nesting on the owning thread.
#include "AAX/AAXTestSupport.h"
#include "Audio/AAX/CAudioWrapperAAXDisplayDelegate.h"
#include "Audio/AAXLibrary/AAX_COwnedMutex.h"
#include "Audio/AAXLibrary/AAX_CPacketSender.h"
#include "Audio/AAXLibrary/AAX_CParameter.h"
#include "Audio/AAXLibrary/AAX_VController.h"
#include "Fakes/CFakeController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace kel::test::packetsendertest {
namespace {

// Writes one byte (its tag) and records which identifier asked; may call back into the sender.
class CTagFiller final : public AAX_IPacketFiller {
public:
    // The list belongs to the caller and is held by pointer, so the original and its clones all
    // record into the same one. It must outlive them.
    CTagFiller(uint8_t tag, std::vector<std::string>* calls, AAX_Result result = kAAX_Success)
        : m_tag(tag), m_calls(calls), m_result(result) {}
    // The copy takes the reenter pointer along, so that pointer has to be set before the filler is
    // registered.
    AAX_IPacketFiller* Clone() const override { return new CTagFiller(*this); }
    AAX_Result Fill(const char* identifier, AAX_CPacketRecord& packet) override {
        m_calls->push_back(identifier);
        // The call back into the sender happens in the middle of a post, before the packet is
        // complete.
        if (reenter) reenter->MarkDirty(identifier, true);
        // This relies on the sender having given the buffer at least one byte before asking for
        // the fill.
        packet.buffer[0] = m_tag;
        packet.size = 1;
        // The byte is written even when the result is a failure, so it is the result that must
        // keep such a packet from going out.
        return m_result;
    }
    AAX_CPacketSender* reenter = nullptr;

private:
    uint8_t m_tag;
    std::vector<std::string>* m_calls;
    AAX_Result m_result;
};

class PacketSenderTest : public ::testing::Test {
protected:
    // The sender starts out attached to a controller and a plug-in; tests that need it without
    // them build their own.
    void SetUp() override { sender.Attach(&controller, &plugin); }

    // The order of the members matters: the controller is built from the host, and destruction in
    // reverse order removes the sender before the controller and the controller before the host.
    CFakeController host;
    AAX_VController controller{host.unknown()};
    CStubEffectParameters plugin;
    AAX_CPacketSender sender;
    std::vector<std::string> fills;
};

TEST_F(PacketSenderTest, ANewPacketIsDirtyAndGoesOutWithoutMarking) {
    // The filler is a temporary that is gone after this line; the sender works with its clone.
    ASSERT_EQ(sender.RegisterPacket("Gain1", 4, CTagFiller(0xAB, &fills)), kAAX_Success);
    EXPECT_EQ(sender.PostDirtyPackets(), kAAX_Success);
    EXPECT_EQ(fills, std::vector<std::string>{"Gain1"});
    ASSERT_EQ(host.packets.size(), 1u);
    EXPECT_EQ(host.packets[0].id, 4);
    EXPECT_EQ(host.packets[0].bytes, std::vector<uint8_t>{0xAB});
    // Clean now: nothing more goes out until marked.
    EXPECT_EQ(sender.PostDirtyPackets(), kAAX_Success);
    EXPECT_EQ(fills.size(), 1u);
    sender.MarkDirty("Gain1", true);
    sender.PostDirtyPackets();
    EXPECT_EQ(host.packets.size(), 2u);
}

TEST_F(PacketSenderTest, TwoIdentifiersOfOnePacketPostItOnceFromTheFirstInKeyOrder) {
    // Registered "b" first: key order, not registration order, decides.
    sender.RegisterPacket("b", 7, CTagFiller(2, &fills));
    sender.RegisterPacket("a", 7, CTagFiller(1, &fills));
    // Newly registered packets are dirty, so this first post clears them before the records are
    // emptied.
    sender.PostDirtyPackets();
    fills.clear();
    host.packets.clear();
    // Only "b" is marked, yet "a" does the filling: the dirty state belongs to packet 7, and the
    // first of its identifiers in key order supplies the data, here the byte 1.
    sender.MarkDirty("b", true);
    sender.PostDirtyPackets();
    EXPECT_EQ(fills, std::vector<std::string>{"a"});
    ASSERT_EQ(host.packets.size(), 1u);
    EXPECT_EQ(host.packets[0].bytes, std::vector<uint8_t>{1});
}

TEST_F(PacketSenderTest, MarkingAnUnknownIdentifierChangesNothing) {
    sender.RegisterPacket("Gain1", 1, CTagFiller(1, &fills));
    sender.PostDirtyPackets();
    fills.clear();
    // An unknown identifier is accepted with success, so the return value does not tell the caller
    // that nothing was marked.
    EXPECT_EQ(sender.MarkDirty("Other", true), kAAX_Success);
    EXPECT_EQ(sender.PostDirtyPackets(), kAAX_Success);
    EXPECT_TRUE(fills.empty());
    // Marking clean takes a pending packet back.
    sender.MarkDirty("Gain1", true);
    sender.MarkDirty("Gain1", false);
    sender.PostDirtyPackets();
    EXPECT_TRUE(fills.empty());
}

TEST_F(PacketSenderTest, AFailedFillIsNotPostedAndNotRetriedUntilMarked) {
    sender.RegisterPacket("Gain1", 1, CTagFiller(1, &fills, kAAX_MissingObject));
    // The post reports success although the fill failed, so the failure does not reach the caller.
    EXPECT_EQ(sender.PostDirtyPackets(), kAAX_Success);
    EXPECT_EQ(fills.size(), 1u);
    EXPECT_TRUE(host.packets.empty());
    // The first attempt already cleared the dirty state, so the filler is not asked again.
    sender.PostDirtyPackets();
    EXPECT_EQ(fills.size(), 1u);
}

TEST_F(PacketSenderTest, NegativeIdsRegisterFillersWithoutPackets) {
    sender.RegisterPacket("Gain1", -1, CTagFiller(1, &fills));
    // Even an explicit mark has no effect, as there is no packet behind a negative id.
    sender.MarkDirty("Gain1", true);
    EXPECT_EQ(sender.PostDirtyPackets(), kAAX_Success);
    EXPECT_TRUE(fills.empty());
}

TEST_F(PacketSenderTest, WithoutAControllerThePostReportsTheMissingObject) {
    AAX_CPacketSender detached;
    detached.RegisterPacket("Gain1", 1, CTagFiller(1, &fills));
    EXPECT_EQ(detached.PostDirtyPackets(), kAAX_MissingObject);
    // The filler did run: the missing controller is noticed only when the filled packet is to be
    // sent.
    EXPECT_EQ(fills.size(), 1u);
}

TEST_F(PacketSenderTest, AFillerMayCallBackIntoTheSenderWithoutDeadlock) {
    CTagFiller filler(9, &fills);
    // The pointer is set before registration because the sender clones the filler at that moment.
    filler.reenter = &sender;
    sender.RegisterPacket("Gain1", 1, filler);
    // The clone inside the sender holds the pointer too.
    EXPECT_EQ(sender.PostDirtyPackets(), kAAX_Success);
    EXPECT_EQ(host.packets.size(), 1u);
    // The nested MarkDirty did not release the sender's mutex: another thread cannot take it
    // while this one holds it, and can once it is free.
    sender.mutex().Lock();
    // It starts as true, so the false expected below can only come from the other thread.
    std::atomic<bool> taken{true};
    // The attempt needs another thread, since TryLock succeeds for the thread that already owns
    // the mutex.
    std::thread other([&] { taken = sender.mutex().TryLock(); });
    other.join();
    EXPECT_FALSE(taken);
    sender.mutex().Unlock();
    std::thread later([&] {
        taken = sender.mutex().TryLock();
        // The thread that took the mutex must release it itself, because an unlock from elsewhere
        // does nothing.
        if (taken) sender.mutex().Unlock();
    });
    later.join();
    EXPECT_TRUE(taken);
}

TEST_F(PacketSenderTest, ReadyMadeFillWritesTheParameterValueInMachineOrder) {
    // 0.375 is 3/8 and exact in binary, so the stored float can be compared for equality.
    plugin.parameters.Add(new AAX_CParameter<float>("Gain1", AAX_CString("Gain"), 0.375f,
                                                    AAX_CLinearTaperDelegate<float, 0>(),
                                                    CAudioWrapperAAXDisplayDelegate(nullptr), true));
    AAX_CPacketRecord packet;
    packet.id = 1;
    ASSERT_EQ(sender.FillFromParameter("Gain1", packet), kAAX_Success);
    ASSERT_EQ(packet.size, 4);
    ASSERT_EQ(packet.buffer.size(), 4u);
    float stored = 0.0f;
    // Copying the bytes back into a float reads them in the machine's own order, without any
    // demand on the buffer's alignment.
    std::memcpy(&stored, packet.buffer.data(), 4);
    EXPECT_EQ(stored, 0.375f);
    EXPECT_EQ(sender.FillFromParameter("Missing", packet), kAAX_MissingObject);
    // Without Attach there is no plug-in whose parameters could be searched, which gives the same
    // answer as an unknown identifier.
    AAX_CPacketSender unattached;
    EXPECT_EQ(unattached.FillFromParameter("Gain1", packet), kAAX_MissingObject);
}

TEST(OwnedMutexTest, OwnerNestsWithoutLockingTwiceAndOthersCannotUnlock) {
    AAX_COwnedMutex mutex;
    ASSERT_TRUE(mutex.IsValid());
    EXPECT_TRUE(mutex.Lock());
    // False here does not mean failure: the thread owns the mutex already, and the call took
    // nothing new.
    EXPECT_FALSE(mutex.Lock());
    // For the owner TryLock answers true, unlike the nested Lock above, so the two results cannot
    // be read in the same way.
    EXPECT_TRUE(mutex.TryLock());
    std::atomic<bool> otherTry{true};
    std::thread intruder([&] {
        // Not the owner: its unlock does nothing, and the mutex stays taken.
        mutex.Unlock();
        otherTry = mutex.TryLock();
    });
    intruder.join();
    EXPECT_FALSE(otherTry);
    {
        // A nested guard on the owning thread releases nothing.
        AAX_COwnedMutexGuard nested(mutex);
    }
    // The check is repeated because the guard's destructor has run since the last one.
    std::thread stillTaken([&] { otherTry = mutex.TryLock(); });
    stillTaken.join();
    EXPECT_FALSE(otherTry);
    // One unlock is enough after two Locks and a TryLock, since nested calls are not counted.
    mutex.Unlock();
    std::thread free([&] {
        // True here means that this thread really acquired the mutex.
        otherTry = mutex.Lock();
        mutex.Unlock();
    });
    free.join();
    EXPECT_TRUE(otherTry);
}

TEST(OwnedMutexTest, ThreadsTakeTurnsThroughTheSender) {
    CFakeController host;
    AAX_VController controller(host.unknown());
    AAX_CPacketSender sender;
    // No plug-in is needed, as the filler below makes its own data and reads no parameter.
    sender.Attach(&controller, nullptr);
    std::vector<std::string> fills;
    std::mutex fillsMutex;
    class CLockedFiller final : public AAX_IPacketFiller {
    public:
        CLockedFiller(std::vector<std::string>* calls, std::mutex* mutex) : m_calls(calls), m_mutex(mutex) {}
        AAX_IPacketFiller* Clone() const override { return new CLockedFiller(*this); }
        AAX_Result Fill(const char* identifier, AAX_CPacketRecord& packet) override {
            // The list has a mutex of its own, so recording does not lean on the sender's locking,
            // which is what the test examines.
            std::lock_guard<std::mutex> lock(*m_mutex);
            m_calls->push_back(identifier);
            packet.size = 1;
            return kAAX_Success;
        }

    private:
        std::vector<std::string>* m_calls;
        std::mutex* m_mutex;
    };
    sender.RegisterPacket("Gain1", 1, CLockedFiller(&fills, &fillsMutex));
    std::thread marker([&] {
        // Several marks may fall between two posts and merge into one packet, so the number of
        // packets varies from run to run. The test can therefore compare only fills with packets
        // and require at least one.
        for (int i = 0; i < 500; ++i) sender.MarkDirty("Gain1", true);
    });
    std::thread poster([&] {
        for (int i = 0; i < 500; ++i) sender.PostDirtyPackets();
    });
    // Both threads have to finish before the lists are read, as the reads below take no lock.
    marker.join();
    poster.join();
    // A last mark and post make sure that something is sent, however the two threads were
    // scheduled.
    sender.MarkDirty("Gain1", true);
    sender.PostDirtyPackets();
    // Every fill was followed by its post.
    EXPECT_EQ(host.packets.size(), fills.size());
    EXPECT_GE(fills.size(), 1u);
}

} // namespace
} // namespace kel::test::packetsendertest
