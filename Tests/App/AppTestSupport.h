// Helpers of the application tests: definitions compiled in memory and laid out as the resource
// embedder lays them out (uint32 little-endian length, then the bytes), in a table that lives as
// long as the test process, and a scope that runs one start of the application.
#pragma once

#include "Core/App/CApplication.h"
#include "Core/Base/CConsole.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Base/KelLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

// A framework text as std::string; characters from 128 on become '?'.
inline std::string str(const kel::CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i) {
        const char32_t c = s.charAt(i);
        out += c < 128 ? char(c) : '?';
    }
    return out;
}

// Every line of an error (message first, then the locations); the error is destroyed. An empty
// list means success.
inline std::vector<std::string> takeLines(kel::CError* error) {
    std::vector<std::string> lines;
    if (!error) return lines;
    for (int32_t i = 0; i < error->lines().count(); ++i) lines.push_back(str(error->lines()[i]));
    kel::CError::destroy(error);
    return lines;
}

// The message line alone; the error is destroyed. Empty for success.
inline std::string takeMessage(kel::CError* error) {
    std::vector<std::string> lines = takeLines(error);
    return lines.empty() ? std::string() : lines[0];
}

// Sets environment variables for the life of the object and restores the old values.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Collects the log lines while it is installed.
class LogCapture : public kel::CConsole {
public:
    LogCapture() { kel::setConsole(this); }
    ~LogCapture() override { kel::setConsole(nullptr); }
    void clear() override {}
    void write(const char* text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(text);
    }
    kel::CError* run() override { return nullptr; }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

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
