// Fixtures shared by the text tests (line readers, text reader, CSV tables, profiler list): a
// fresh folder per test, byte files, strings as code-point sequences and error lines.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"

#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace texttest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The characters of a string as code points, whatever its width.
inline std::u32string chars(const kel::CString& s) {
    std::u32string out;
    for (int32_t i = 0; i < s.length(); ++i) out += s.charAt(i);
    return out;
}

// A string made from code points: narrow while all are below 256, as the framework keeps it.
inline kel::CString makeString(const std::u32string& text) {
    kel::CString s;
    for (char32_t c : text) s.appendChar(c);
    return s;
}

// UTF-8 of code points, written out from the encoding's definition.
inline std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Kept under the name the text tests use.
inline std::string ascii(const kel::CString& s) {
    return kel::test::text(s);
}
using kel::test::takeLines;

// The message line alone; the error is destroyed. Empty for success.
inline std::string message(kel::CError* error) {
    return kel::test::takeMessage(error);
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    writeFile(path, bytesOf(bytes));
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A fresh folder per test, removed afterwards.
class CTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_folder.path().empty()); }
    std::string path(const std::string& name) const { return m_folder.file(name); }

    kel::test::CTempFolder m_folder{"text"};
    const std::string m_dir = m_folder.path();
};

} // namespace texttest
