// The band bank against the real modules of a dynamic band (|x|, the two levellers with the
// product's settings, the envelope, the signal mix of each channel), band after band: the bank's
// outputs, envelopes and levels must be the modules' to the bit, block after block, and the
// envelope state the bank carries must stay the module's.
#include "DcdawTestSupport.h"
#include "ModuleOwnerSupport.h"

#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Env/CAudioChannelDesc.h"
#include "Audio/Processes/CModAbs.h"
#include "Audio/Processes/CModHalmEnvEQ.h"
#include "Audio/Processes/CModLeveler.h"
#include "Audio/Processes/CModSignalMix.h"
#include "Audio/Processes/HalmBandBank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace halmbandbankmoduletest {

namespace {

using namespace dcdawtest;

// A module owner with side channels by port.
class BandModuleOwner : public audiotest::SlotOwner {
public:
    BandModuleOwner() : SlotOwner("band") {}
    // Every requested channel gets the one pointer stored for that port, or null where the port
    // has no entry. The map is read at the moment of the call, so the answer depends on what it
    // holds when a module asks.
    void getInputChannels(CAudioChannelDesc* const** results, CAudioChannelDesc* const* const*, int32_t count,
                          int32_t portKey) const override {
        auto it = sides.find(portKey);
        for (int32_t i = 0; i < count; ++i) results[i] = it == sides.end() ? nullptr : it->second;
    }
    // Has to run before the module is built: bandModule() calls update() once, and block() later
    // calls process() alone.
    void set(int32_t slot, double v) {
        CAudioParamStorage& st = storage(slot);
        st.setFormat(1, CAudioParamStorage::kDataReal, true, true);
        audiotest::setSingleValue(st, v);
    }

    std::map<int32_t, CAudioChannelDesc* const*> sides;
};

// A channel between modules: its record and the pointer the input slots lead through.
struct BandChannel {
    CAudioChannelDesc desc;
    // Points into the object itself. A copied or moved channel would still lead to the source's
    // record, so channels that feed modules must stay where they were built.
    CAudioChannelDesc* pointer = &desc;
};

// Builds a module with one output for each input and leaves it ready for process(). Owner, pool
// and channels are kept as raw pointers and must outlive it.
template <typename TModule>
std::unique_ptr<TModule> bandModule(BandModuleOwner& owner, CBlockBufferPool& pool,
                                    std::vector<BandChannel*> inputs) {
    auto m = std::make_unique<TModule>();
    m->owner = &owner;
    m->bufferPool = &pool;
    m->sampleRate = 48000.0;
    m->blockLength = 1;
    m->inputCount = int32_t(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        m->inputSlots[i] = &inputs[i]->pointer;
        // The record is copied here, once, so the channel's code must already be set. Buffers
        // assigned to the input later do not reach this copy.
        m->outputs[i] = inputs[i]->desc;
    }
    m->outputCount = int32_t(inputs.size());
    m->registerParams();
    m->init();
    // With every flag and the format marked as changed, the one update() call has to take in all
    // settings rather than skip those it believes unchanged.
    for (int32_t i = 0; i < m->changedFlags.count(); ++i)
        if (m->changedFlags[i]) *m->changedFlags[i] = 1;
    m->formatChanged = true;
    m->update();
    m->formatChanged = false;
    return m;
}

// One dynamic band as its modules run it, and the bank's copy of its states.
struct ModuleBand {
    BandChannel dry[2], filtered[2], absDry[2], absFiltered[2], levelDry, levelFiltered, envelope;
    // Modules of the same kind share an owner, and with it the parameter slots and the side
    // channels.
    BandModuleOwner absOwner, levelOwner, envOwner, mixOwner;
    std::unique_ptr<CModAbsModule> absD[2], absF[2];
    std::unique_ptr<CModLevelerModule> levD, levF;
    std::unique_ptr<CModHalmEnvEQModule> env;
    std::unique_ptr<CModSignalMixModule> mix[2];
    double* filterState[2] = {};     // the modules' side
    double* bankFilterState[2] = {}; // the bank's side
    CHalmEnvState bankEnvelope;
    bool inverted = false;

    ModuleBand(CBlockBufferPool& pool, int32_t k) {
        for (int32_t ch = 0; ch < 2; ++ch)
            for (BandChannel* c : {&dry[ch], &filtered[ch], &absDry[ch], &absFiltered[ch]}) c->desc.code = ch;
        absD[0] = bandModule<CModAbsModule>(absOwner, pool, {&dry[0]});
        absD[1] = bandModule<CModAbsModule>(absOwner, pool, {&dry[1]});
        absF[0] = bandModule<CModAbsModule>(absOwner, pool, {&filtered[0]});
        absF[1] = bandModule<CModAbsModule>(absOwner, pool, {&filtered[1]});
        levelOwner.set(CModLevelerModule::kSlotLinking, 1.0); // maximum, mix 0, "Avg", "Lin"
        levD = bandModule<CModLevelerModule>(levelOwner, pool, {&absDry[0], &absDry[1]});
        levF = bandModule<CModLevelerModule>(levelOwner, pool, {&absFiltered[0], &absFiltered[1]});
        // The settings vary by band index, so neighbours never agree. Band 5, for example, is
        // inverted (5 % 3 == 2), has attack 0.007, release 0.10 and a dyn of 2.5, while band 2 is
        // inverted with a dyn of 1.0.
        inverted = k % 3 == 2;
        envOwner.set(CModHalmEnvEQModule::kSlotInvert, inverted ? 1.0 : 0.0);
        envOwner.set(CModHalmEnvEQModule::kSlotAttack, 0.002 + 0.001 * k);
        envOwner.set(CModHalmEnvEQModule::kSlotRelease, 0.05 + 0.01 * k);
        envOwner.set(CModHalmEnvEQModule::kSlotDyn, k % 2 ? 2.5 : 1.0);
        envOwner.set(CModHalmEnvEQModule::kSlotEnvAttack, 0.001);
        envOwner.set(CModHalmEnvEQModule::kSlotEnvRelease, 0.02 + 0.01 * k);
        // The envelope has the filtered level as its main input and the unfiltered level on port
        // 1. The channel has no buffer yet; block() supplies it through the same pointer.
        envOwner.sides[1] = &levelDry.pointer;
        env = bandModule<CModHalmEnvEQModule>(envOwner, pool, {&levelFiltered});
        mixOwner.sides[2] = &envelope.pointer;
        mixOwner.sides[1] = &dry[0].pointer;
        mix[0] = bandModule<CModSignalMixModule>(mixOwner, pool, {&filtered[0]});
        // The owner is shared, so port 1 is switched to the other dry channel between the two
        // builds. This relies on mix[0] having fetched its side channels while it was built.
        mixOwner.sides[1] = &dry[1].pointer;
        mix[1] = bandModule<CModSignalMixModule>(mixOwner, pool, {&filtered[1]});
        // Taken after the module's update(), so the bank starts with the same coefficients and the
        // same signal state.
        bankEnvelope = env->state();
    }
};

// Feeds the same blocks to the bank and to a chain of real modules. Both keep their states from
// block to block, so an error in a carried state also shows in later blocks.
class ModuleBankRig {
public:
    explicit ModuleBankRig(int32_t count) {
        m_desc = dcdawIirKernels(&rig.context, kDCDAWKeyBiquad);
        for (int32_t k = 0; k < count; ++k) {
            auto band = std::make_unique<ModuleBand>(*rig.pool, k);
            const std::vector<double> c = {1.3 - 0.02 * k, -1.7, 0.62, -1.74 + 0.003 * k, 0.80};
            // Each side gets its own state from the same setup. With a shared one, the second path
            // would start where the first had left the filter.
            for (int32_t ch = 0; ch < 2; ++ch)
                for (double** s : {&band->filterState[ch], &band->bankFilterState[ch]}) {
                    *s = rig.state(m_desc->stateBytes);
                    rig.context.runSetupKernel(m_desc->init, int32_t(c.size()), *s, rig.buffer(c), 48000.0);
                }
            m_bands.push_back(std::move(band));
        }
    }

    void block(const std::vector<double>& x0, const std::vector<double>& x1) {
        const int32_t n = int32_t(x0.size());
        const size_t count = m_bands.size();
        // The bank.
        std::vector<CHalmBankBand> bank(count);
        for (size_t k = 0; k < count; ++k) {
            ModuleBand& band = *m_bands[k];
            CHalmBankBand& b = bank[k];
            for (int32_t ch = 0; ch < 2; ++ch) {
                // The bank needs filters that are not gliding. If one is, the assertion leaves
                // block() before either path has processed anything.
                ASSERT_TRUE(dcdawBiquadSteady(band.bankFilterState[ch], b.filter[ch]));
                b.filtered[ch] = rig.buffer(n);
                b.absInput[ch] = rig.buffer(n);
                b.absFiltered[ch] = rig.buffer(n);
                b.out[ch] = rig.buffer(n);
            }
            b.levelInput = rig.buffer(n);
            b.levelFiltered = rig.buffer(n);
            b.envelopeOut = rig.buffer(n);
            b.envelope = &band.bankEnvelope;
            b.inverted = band.inverted;
        }
        // The bank runs the whole chain in one call, on its own copies of the input; the modules
        // get fresh ones below.
        runHalmBandBank(CDCDAWBiquadForm::kCommon, bank.data(), int32_t(count), rig.buffer(x0),
                        rig.buffer(x1), n);

        // The modules, band after band.
        double* in[2] = {rig.buffer(x0), rig.buffer(x1)};
        for (size_t k = 0; k < count; ++k) {
            ModuleBand& band = *m_bands[k];
            for (CAudioModule* m : std::initializer_list<CAudioModule*>{
                     band.absD[0].get(), band.absD[1].get(), band.absF[0].get(), band.absF[1].get(),
                     band.levD.get(), band.levF.get(), band.env.get(), band.mix[0].get(), band.mix[1].get()})
                m->blockLength = n;
            for (int32_t ch = 0; ch < 2; ++ch) {
                // Input slots lead to this record, so changing its buffer is enough to feed the
                // module a new block.
                band.dry[ch].desc.buffer = in[ch];
                band.filtered[ch].desc.buffer = rig.buffer(n);
                rig.context.runProcessKernel(m_desc->process, n, band.filtered[ch].desc.buffer,
                                             band.filterState[ch], in[ch]);
            }
            // Runs one module and hands its first output to the channel the next module reads. The
            // buffer is noted for release in the destructor.
            auto run = [&](CAudioModule& m, BandChannel& out) {
                m.process();
                out.desc.buffer = m.outputs[0].buffer;
                m_taken.push_back(out.desc.buffer);
            };
            // The order follows the data: absolute values, levels, envelope, then the mixes.
            for (int32_t ch = 0; ch < 2; ++ch) {
                run(*band.absD[ch], band.absDry[ch]);
                run(*band.absF[ch], band.absFiltered[ch]);
            }
            run(*band.levD, band.levelDry);
            run(*band.levF, band.levelFiltered);
            run(*band.env, band.envelope);
            BandChannel out[2];
            run(*band.mix[0], out[0]);
            run(*band.mix[1], out[1]);

            const CHalmBankBand& b = bank[k];
            // Compares bit patterns, so 0.0 and -0.0 count as different and equal NaN patterns as
            // the same. It reports just the first differing frame of a buffer.
            auto same = [&](const double* ours, const double* theirs, const char* what) {
                for (int32_t i = 0; i < n; ++i)
                    if (std::memcmp(&ours[i], &theirs[i], sizeof(double)) != 0) {
                        ADD_FAILURE() << what << " of band " << k << " differs at frame " << i;
                        return;
                    }
            };
            same(b.levelInput, band.levelDry.desc.buffer, "input level");
            same(b.levelFiltered, band.levelFiltered.desc.buffer, "filtered level");
            same(b.envelopeOut, band.envelope.desc.buffer, "envelope");
            same(b.out[0], out[0].desc.buffer, "left output");
            same(b.out[1], out[1].desc.buffer, "right output");
            EXPECT_EQ(std::memcmp(&band.bankEnvelope, &band.env->state(), sizeof(CHalmEnvState)), 0)
                << "envelope state of band " << k;
            // The next band continues from the modules' own output, not the bank's, so the lowest
            // band reported is the place to start looking.
            in[0] = out[0].desc.buffer;
            in[1] = out[1].desc.buffer;
        }
    }

    // Buffers are held until here because later bands and the comparisons still read them. The
    // pool is alive at this point, as members are destroyed after this body.
    ~ModuleBankRig() {
        for (double* b : m_taken) CBlockBufferPool::release(b);
    }

    // Declared before the bands and so destroyed after them; their modules point into its pool.
    KernelRig rig;

private:
    const CDCDAWKernelDesc* m_desc;
    // Held by pointer so that a band keeps its address when the vector grows.
    std::vector<std::unique_ptr<ModuleBand>> m_bands;
    std::vector<double*> m_taken;
};

TEST(HalmBandBankModules, TheBankGivesWhatTheBandModulesGive) {
    for (int32_t bands : {1, 2, 5, 8, 11}) {
        SCOPED_TRACE(testing::Message() << bands << " bands");
        ModuleBankRig r(bands);
        std::mt19937 rng{uint32_t(40 + bands)};
        std::normal_distribution<double> d(0.0, 0.4);
        // The lengths run in turn on one rig, so the one-frame block starts from the states the
        // 512-frame block left.
        for (int32_t n : {512, 1, 6, 300, 2048}) {
            std::vector<double> x0(static_cast<size_t>(n)), x1(static_cast<size_t>(n));
            for (size_t i = 0; i < x0.size(); ++i) {
                x0[i] = d(rng);
                // Channel 1 is silent in frames 0 to 63, 192 to 255 and so on, which makes it
                // silent throughout the blocks of 1 and 6 frames.
                x1[i] = (i / 64) % 3 == 0 ? 0.0 : d(rng); // a channel that falls silent now and then
            }
            r.block(x0, x1);
        }
    }
}

} // namespace

} // namespace halmbandbankmoduletest
