// The readers of bytes other programs hand us: dropped uri-lists and selection text.
#include "Platform/PlatformInput.h"

#include <gtest/gtest.h>

namespace outsidebytestest {

using namespace kel::platform;

namespace {

std::optional<std::vector<std::string>> parse(const std::string& s) {
    return parseUriList(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(UriList, AcceptedLists) {
    struct {
        const char* list;
        std::vector<std::string> files;
    } cases[] = {
        {"file:///a", {"/a"}},
        {"file:///a\r\nfile:///b\r\n", {"/a", "/b"}},
        {"file:///a\nfile:///b", {"/a", "/b"}}, // lone LF, as some programs send
        {"FILE:///x%2fy", {"/x/y"}},
        {"file:/single/slash", {"/single/slash"}},
        {"file://localhost/h", {"/h"}},
        {"#c\r\n\r\nfile:///%E2%82%AC", {"/\xe2\x82\xac"}},
        {"file:///100%25", {"/100%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        auto files = parse(c.list);
        ASSERT_TRUE(files.has_value());
        EXPECT_EQ(*files, c.files);
    }
}

TEST(UriList, RefusedLists) {
    const std::string longPath = "file:///" + std::string(kMaxPathBytes, 'a');
    const char* cases[] = {
        "",                         // nothing
        "#only\r\n",                // no file
        "http://host/a",            // not a file
        "file://otherhost/a",       // another machine's file
        "file://localhostx/a",      // not exactly localhost
        "file://",                  // no path
        "file:relative",            // not absolute
        "file:///a%2",              // escape cut short
        "file:///a%zz",             // escape not hex
        "file:///a%00b",            // NUL in a path
        "file:///%C3",              // invalid UTF-8 after decoding
        "file:///%ED%A0%80",        // an encoded surrogate
        "file:///%C0%AF",           // overlong
        "file:///a b",              // raw space
        "file:///a?q",              // query
        "file:///a#f",              // fragment
        "file:///ok\r\nhttp://x/y", // one bad line refuses the whole drop
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(parse(c).has_value());
    }
    EXPECT_FALSE(parse(longPath).has_value());
    EXPECT_TRUE(parse("file:///" + std::string(kMaxPathBytes - 1, 'a')).has_value());
    std::string many;
    for (size_t i = 0; i <= kMaxDroppedFiles; ++i) many += "file:///f\r\n";
    EXPECT_FALSE(parse(many).has_value());
    const uint8_t raw[] = {'f', 'i', 'l', 'e', ':', '/', '/', '/', 0xC3, 0xA9};
    EXPECT_FALSE(parseUriList(raw, sizeof raw).has_value()); // raw bytes above ASCII
    EXPECT_FALSE(parseUriList(nullptr, 5).has_value());
}

TEST(SelectionText, Decoding) {
    struct {
        std::string bytes;
        CSelectionEncoding encoding;
        std::optional<std::string> text;
    } cases[] = {
        {"abc", CSelectionEncoding::kUtf8, "abc"},
        {std::string("abc\0", 4), CSelectionEncoding::kUtf8, "abc"}, // a trailing NUL is dropped
        {std::string("a\0c", 3), CSelectionEncoding::kUtf8, std::nullopt},
        {"\xe2\x82\xac", CSelectionEncoding::kUtf8, "\xe2\x82\xac"},
        {"\xe2\x82", CSelectionEncoding::kUtf8, std::nullopt},
        {"\xf4\x90\x80\x80", CSelectionEncoding::kUtf8, std::nullopt}, // above U+10FFFF
        {"caf\xe9", CSelectionEncoding::kLatin1, "caf\xc3\xa9"},
        {"\xff", CSelectionEncoding::kLatin1, "\xc3\xbf"},
        {"", CSelectionEncoding::kUtf8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto text =
            decodeSelectionText(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.encoding);
        EXPECT_EQ(text, c.text);
    }
}

} // namespace

} // namespace outsidebytestest
