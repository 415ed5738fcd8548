// The system clipboard as a pasteboard: numbered items, each offering its content in one or more
// typed flavours (uniform type identifiers such as "public.utf8-plain-text") of bytes. Which
// flavour is read and how its bytes become text is decided by the portable code (Core/CClipboard);
// this layer only stores and hands out bytes and answers type conformance. The implementation
// here keeps the clipboard inside the process, which is what a headless host and the tests have;
// a desktop selection backend takes its place with the editor windows. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel::platform {

// Flavours of plain text, most specific first.
inline constexpr const char* kFlavorUTF16PlainText = "public.utf16-plain-text";
inline constexpr const char* kFlavorUTF8PlainText = "public.utf8-plain-text";
inline constexpr const char* kFlavorPlainText = "public.plain-text";

class CPasteboard {
public:
    using ItemId = uintptr_t;

    virtual ~CPasteboard() = default;

    // Brings the local view of the clipboard up to date; false when that failed. [main thread]
    virtual bool synchronize() = 0;
    // The number of items. [main thread]
    virtual bool getItemCount(int32_t& count) = 0;
    // The identifier of the item at index, counted from 1. [main thread]
    virtual bool getItemIdentifier(int32_t index, ItemId& item) = 0;
    // The item's flavours in the order the clipboard gives them. [main thread]
    virtual bool copyItemFlavors(ItemId item, std::vector<std::string>& flavors) = 0;
    // The bytes of one flavour of an item. [main thread]
    virtual bool copyItemFlavorData(ItemId item, const std::string& flavor, std::vector<uint8_t>& data) = 0;
    // Whether flavor is, or is a more specific kind of, type. [main thread]
    virtual bool conformsTo(const std::string& flavor, const char* type) = 0;
    // Removes every item. [main thread]
    virtual bool clear() = 0;
    // Adds a flavour to the item with that identifier (made when new; items keep the order in
    // which they were first given a flavour). A flavour given twice replaces the first.
    // [main thread]
    virtual bool putItemFlavor(ItemId item, const std::string& flavor, const uint8_t* data, size_t size) = 0;
};

// The uniform type identifiers' conformance for the types a clipboard text can come in: a type
// conforms to itself, and each plain-text encoding to "public.plain-text". [main thread]
bool typeConformsTo(const std::string& type, const char* conformsTo);

// A clipboard held in this process's memory. [main thread]
class CInProcessPasteboard final : public CPasteboard {
public:
    bool synchronize() override { return true; }
    bool getItemCount(int32_t& count) override;
    bool getItemIdentifier(int32_t index, ItemId& item) override;
    bool copyItemFlavors(ItemId item, std::vector<std::string>& flavors) override;
    bool copyItemFlavorData(ItemId item, const std::string& flavor, std::vector<uint8_t>& data) override;
    bool conformsTo(const std::string& flavor, const char* type) override {
        return typeConformsTo(flavor, type);
    }
    bool clear() override;
    bool putItemFlavor(ItemId item, const std::string& flavor, const uint8_t* data, size_t size) override;

private:
    struct CFlavor {
        std::string type;
        std::vector<uint8_t> data;
    };
    struct CItem {
        ItemId id;
        std::vector<CFlavor> flavors;
    };
    CItem* findItem(ItemId item);

    std::vector<CItem> m_items;
};

// The general clipboard, or null when it cannot be reached. [main thread]
CPasteboard* generalPasteboard();
// Puts another pasteboard (a test's, or null for an unreachable clipboard) in the place of the
// general one and returns the one it replaces; the caller keeps ownership of both.
// [main thread]
CPasteboard* setGeneralPasteboard(CPasteboard* pasteboard);

} // namespace kel::platform
