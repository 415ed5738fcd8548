// Helpers of the application tests: definitions compiled in memory and laid out as the resource
// embedder lays them out (uint32 little-endian length, then the bytes), in a table that lives as
// long as the test process, and a scope that runs one start of the application.
#pragma once

#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Streams/CResourceMap.h"

#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace apptest {

// Kept under the names the application tests use; the helpers themselves are the shared ones.
using kel::test::str;
using kel::test::takeLines;
using kel::test::takeMessage;
using LogCapture = kel::test::CLogCapture;

class ResourceTable {
public:
    // Adds raw bytes under name.
    void addBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t>& blob = m_blobs.emplace_back();
        const uint32_t n = uint32_t(bytes.size());
        blob = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        blob.insert(blob.end(), bytes.begin(), bytes.end());
        m_names.push_back(name);
    }
    // Compiles XML text and adds it under name.
    void addDefinition(const std::string& name, const std::string& xml) {
        std::vector<uint8_t> out;
        const std::string message =
            takeMessage(kel::CDefinitionCompiler::compileText(xml.data(), xml.size(), name.c_str(), out));
        EXPECT_EQ(message, "") << xml;
        addBytes(name, out);
    }
    // The table, ended by a null row; valid until the next add.
    const kel::CEmbeddedResource* table() {
        m_rows.clear();
        for (size_t i = 0; i < m_blobs.size(); ++i) m_rows.push_back({m_blobs[i].data(), m_names[i].c_str()});
        m_rows.push_back({nullptr, nullptr});
        return m_rows.data();
    }

private:
    std::deque<std::vector<uint8_t>> m_blobs;
    std::deque<std::string> m_names;
    std::vector<kel::CEmbeddedResource> m_rows;
};

// One start of the application for the life of the object.
class StartScope {
public:
    explicit StartScope(const kel::CEmbeddedResource* table) {
        error = takeMessage(kel::processStartup(table));
    }
    ~StartScope() { kel::processShutdown(); }
    StartScope(const StartScope&) = delete;
    StartScope& operator=(const StartScope&) = delete;
    std::string error;
};

} // namespace apptest
