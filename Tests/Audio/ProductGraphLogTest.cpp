// The product's instance builds its graph at every oversampling factor, with either design of the
// oversampling filters, without a "regModuleParam error" in the log: each module of the oversampled
// section finds every parameter slot it reads.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Env/CAudioLogQueue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace productgraphlogtest {

namespace {

using namespace wraptest;

// The distinct lines that name a parameter slot a module could not find, or lines lost.
std::set<std::string> slotErrorLines(const std::vector<std::string>& lines) {
    std::set<std::string> found;
    for (const std::string& line : lines)
        if (line.find("regModuleParam error") != std::string::npos ||
            line.find("Audio log lines dropped") != std::string::npos)
            found.insert(line);
    return found;
}

TEST(ProductGraphLog, EveryFactorAndFilterDesignBindsAllItsSlots) {
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    CAudioLogQueue::global().drain();
    kel::test::CLogCapture log;
    TestWrapper wrapper;
    ASSERT_EQ(takeMessage(wrapper.init()), "");
    wrapper.open();
    wrapper.configure({"L", "R"}, 2, 48000.0);
    // Starting builds every content of every switch at every factor.
    wrapper.startProcessing();
    CAudioLogQueue::global().drain();
    EXPECT_EQ(slotErrorLines(log.lines()), std::set<std::string>{}) << "at start";
    const char* const factors[] = {"Auto", "1X", "2X", "4X", "8X"};
    for (double linearPhase : {0.0, 1.0}) {
        for (int32_t factor = 0; factor < 5; ++factor) {
            SCOPED_TRACE(std::string(factors[factor]) + (linearPhase > 0.0 ? ", linear phase" : ""));
            writeMainValue(wrapper, "lp-oversampling-enable", 0, linearPhase);
            writeMainValue(wrapper, "oversampling", 0, double(factor));
            std::vector<float> in(512, 0.25f), left(512), right(512);
            const void* inputs[2] = {in.data(), in.data()};
            void* outputs[2] = {left.data(), right.data()};
            for (int block = 0; block < 8; ++block) wrapper.render(inputs, outputs, 512);
            CAudioLogQueue::global().drain();
            EXPECT_EQ(slotErrorLines(log.lines()), std::set<std::string>{});
        }
    }
    wrapper.stopProcessing();
}

} // namespace

} // namespace productgraphlogtest
