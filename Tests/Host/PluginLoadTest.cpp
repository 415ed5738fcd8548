// The plug-in library as a host sees it: loading starts the application, unloading finishes it and
// really unmaps the library, so that the next load starts it again; and the host harness.
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace pluginloadtest {

namespace {

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int indexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
}

// Whether the library is still mapped. A successful RTLD_NOLOAD probe takes a reference like any
// dlopen, so its handle is closed again: asking must not keep the library alive.
bool stillMapped() {
    void* probe = dlopen(HALMIRA_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!probe) return false;
    dlclose(probe);
    return true;
}

class PluginLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        setenv("HALMIRA_LOG_FILE", m_log.c_str(), 1);
    }
    void TearDown() override { unsetenv("HALMIRA_LOG_FILE"); }

    // Loads, checks the start, runs the shutdown hook and unloads; whether the library is gone.
    bool cycle() {
        void* library = dlopen(HALMIRA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(library, nullptr) << dlerror();
        if (!library) return false;
        auto status = reinterpret_cast<int (*)()>(dlsym(library, "HalmiraStartupStatus"));
        auto runLoop = reinterpret_cast<int (*)(int)>(dlsym(library, "HalmiraRunMainLoop"));
        auto prepare = reinterpret_cast<void (*)()>(dlsym(library, "HalmiraPrepareUnload"));
        EXPECT_NE(status, nullptr);
        EXPECT_NE(runLoop, nullptr);
        EXPECT_NE(prepare, nullptr);
        if (status) {
            EXPECT_EQ(status(), 0);
        }
        if (runLoop) runLoop(100);
        if (prepare) prepare();
        EXPECT_EQ(dlclose(library), 0);
        return !stillMapped();
    }

    kel::test::CTempFolder m_folder{"host"};
    const std::string m_log = m_folder.file("halmira.log");
};

TEST_F(PluginLoad, LoadStartsAndUnloadFinishesTheApplication) {
    void* library = dlopen(HALMIRA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    std::vector<std::string> lines = readLines(m_log);
    const int init = indexOf(lines, "Initializing application...");
    EXPECT_GE(init, 0);
    EXPECT_GT(indexOf(lines, "loadXMLData \"SharedData.xml\" init time: "), init);
    EXPECT_EQ(indexOf(lines, "Finalizing application..."), -1);
    const size_t startLines = lines.size();

    // Only the entry points leave the library.
    EXPECT_NE(dlsym(library, "HalmiraStartupStatus"), nullptr);
    EXPECT_EQ(dlsym(library, "_ZN3kel14processStartupEPKNS_17CEmbeddedResourceE"), nullptr);

    reinterpret_cast<void (*)()>(dlsym(library, "HalmiraPrepareUnload"))();
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_FALSE(stillMapped()) << "the library stayed mapped";
    lines = readLines(m_log);
    ASSERT_GT(lines.size(), startLines);
    EXPECT_EQ(lines[startLines], "Finalizing application...");

    // A second load runs the start-up again.
    std::remove(m_log.c_str());
    library = dlopen(HALMIRA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    lines = readLines(m_log);
    EXPECT_GE(indexOf(lines, "Initializing application..."), 0);
    reinterpret_cast<void (*)()>(dlsym(library, "HalmiraPrepareUnload"))();
    ASSERT_EQ(dlclose(library), 0);
}

// Run under AddressSanitizer, LeakSanitizer checks at exit that the cycles left nothing behind.
TEST_F(PluginLoad, HundredLoadsAndUnloadsAreClean) {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(cycle()) << "cycle " << i;
}

TEST_F(PluginLoad, HarnessLoadsAndReportsFailures) {
    const std::string out = m_log + ".out";
    const std::string command =
        std::string(HALMIRA_HOST_PATH) + " load --log " + m_log + " > " + out + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> lines = readLines(out);
    EXPECT_GE(indexOf(lines, "Initializing application..."), 0);
    EXPECT_GE(indexOf(lines, "Finalizing application..."), 0);
    EXPECT_GE(indexOf(lines, "halmira-host: load "), 0);

    const std::string missing = "HALMIRA_PLUGIN=/nonexistent/Halmira.so " + command;
    EXPECT_NE(std::system(missing.c_str()), 0);
    EXPECT_NE(std::system((std::string(HALMIRA_HOST_PATH) + " > /dev/null 2>&1").c_str()), 0);
    std::remove(out.c_str());
}

TEST_F(PluginLoad, HarnessStartsAndStopsTheHostBinding) {
    const std::string out = m_log + ".out";
    const std::string command =
        std::string(HALMIRA_HOST_PATH) + " load --host-services --log " + m_log + " > " + out + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> lines = readLines(out);
    // The host services are made once, both versions, through the host's factory.
    const int query = indexOf(lines, "host: Host.QueryFactory");
    const int first = indexOf(lines, "host: Factory.Create HostServices");
    EXPECT_GE(query, 0);
    EXPECT_GT(first, query);
    EXPECT_GE(indexOf(lines, "halmira-host: startup 0, live objects 0, shutdown 0"), 0);
    std::remove(out.c_str());
}

} // namespace

} // namespace pluginloadtest
