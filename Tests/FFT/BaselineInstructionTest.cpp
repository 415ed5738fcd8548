// The Baseline variant must run on any x86-64 processor, which guarantees SSE2 only. This
// test disassembles its own executable and checks that no function of the library outside
// the Ssse3, Sse41 and Avx code contains an instruction beyond SSE2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>

namespace kel::test::baselineinstructiontest {
namespace {

// Lowercasing the symbol lets one lowercase search match any capitalisation, so both Avx and avx
// are found. The cast to unsigned char matters because std::tolower is undefined for negative
// values other than EOF.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Takes a bare mnemonic without operands: movapd gives false, pshufb is found in the set, and
// vmovapd is caught by its first letter. verr and verw are exempt because they are old segment
// checks, not SIMD.
bool beyondSse2(const std::string& m) {
    static const std::set<std::string> listed = {
        // SSE3
        "addsubpd", "addsubps", "haddpd", "haddps", "hsubpd", "hsubps", "lddqu", "movddup", "movshdup",
        "movsldup", "fisttp", "fisttpl", "fisttpll", "fisttps", "monitor", "mwait",
        // SSSE3
        "pabsb", "pabsw", "pabsd", "palignr", "phaddw", "phaddd", "phaddsw", "phsubw", "phsubd", "phsubsw",
        "pmaddubsw", "pmulhrsw", "pshufb", "psignb", "psignw", "psignd",
        // SSE4.1 / SSE4.2
        "blendpd", "blendps", "blendvpd", "blendvps", "dppd", "dpps", "extractps", "insertps", "movntdqa",
        "mpsadbw", "packusdw", "pblendvb", "pblendw", "pcmpeqq", "pextrb", "pextrd", "pextrq", "phminposuw",
        "pinsrb", "pinsrd", "pinsrq", "pmaxsb", "pmaxsd", "pmaxud", "pmaxuw", "pminsb", "pminsd", "pminud",
        "pminuw", "pmuldq", "pmulld", "ptest", "roundpd", "roundps", "roundsd", "roundss", "pcmpgtq",
        "pcmpestri", "pcmpestrm", "pcmpistri", "pcmpistrm", "crc32", "crc32b", "crc32l", "crc32q"};
    if (listed.count(m)) return true;
    // rfind with position 0 is a prefix test, so a single check covers every width pair, such as
    // pmovsxbw and pmovzxdq.
    if (m.rfind("pmovsx", 0) == 0 || m.rfind("pmovzx", 0) == 0) return true;
    // VEX/EVEX-encoded SIMD (AVX and later): v-prefixed mnemonics.
    return m.size() > 2 && m[0] == 'v' && m != "verr" && m != "verw";
}

TEST(BaselineInstructions, NoInstructionBeyondSse2OutsideTheOtherVariants) {
    char self[4096] = {};
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) GTEST_SKIP() << "cannot find the test executable";
    // Leaving out the raw bytes puts the mnemonic right after the first tab, and -C demangles
    // symbols so that the namespace can be searched for.
    const std::string command = "objdump -d --no-show-raw-insn -C '" +
                                std::string(self, static_cast<std::size_t>(len)) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) GTEST_SKIP() << "objdump not available";
    char line[4096];
    std::string function;
    bool checked = false, inLibrary = false;
    int functions = 0;
    std::set<std::string> offenders;
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        const std::size_t open = s.find(" <");
        // Only a function heading ends in ">:" and a newline; a branch target such as "call 1234
        // <f>" lacks the colon.
        if (open != std::string::npos && s.size() > 3 && s.compare(s.size() - 3, 3, ">:\n") == 0) {
            // The 5 removes the two characters of " <" and the three of the ending: "0000 <f>:"
            // plus newline has size 10 and open 4, leaving one character, "f".
            function = s.substr(open + 2, s.size() - open - 5);
            const std::string name = lower(function);
            inLibrary = name.find("kel::") != std::string::npos &&
                        name.find("kel::test") == std::string::npos &&
                        name.find("ssse3") == std::string::npos && name.find("sse41") == std::string::npos &&
                        name.find("avx") == std::string::npos;
            functions += inLibrary;
            continue;
        }
        // The heading's verdict holds for all following lines until the next heading.
        if (!inLibrary) continue;
        const std::size_t tab = s.find('\t');
        if (tab == std::string::npos) continue;
        std::size_t end = s.find_first_of(" \t\n", tab + 1);
        const std::string mnemonic = s.substr(tab + 1, end - tab - 1);
        checked = true;
        // The set reports a mnemonic repeated within one function once.
        if (beyondSse2(mnemonic)) offenders.insert(function + ": " + mnemonic);
    }
    const int rc = pclose(pipe);
    // A shell that cannot find objdump still opens the pipe, so that failure shows only in this
    // exit status.
    if (rc != 0 && !checked) GTEST_SKIP() << "objdump failed";
    // Guards against passing with nothing examined, for example when symbols are stripped.
    EXPECT_GT(functions, 20) << "the library's functions were not found in the disassembly";
    for (const std::string& o : offenders) ADD_FAILURE() << o;
}

} // namespace
} // namespace kel::test::baselineinstructiontest
