/*
 * Stores clipboard content as a list of items, each holding typed byte buffers, and keeps the
 * pointer to the pasteboard currently in use. A reader goes from count to index to identifier,
 * then lists flavours and copies bytes. A writer calls clear first, or its flavours merge into
 * items already there under the same identifiers.
 */
#include "Platform/PlatformClipboard.h"

#include <cstring>

namespace kel::platform {

namespace {

CInProcessPasteboard& processPasteboard() {
    static CInProcessPasteboard pasteboard;
    return pasteboard;
}

// Returned by reference so that setGeneralPasteboard can assign through it; it starts at the
// in-process pasteboard.
CPasteboard*& currentPasteboard() {
    static CPasteboard* current = &processPasteboard();
    return current;
}

} // namespace

bool typeConformsTo(const std::string& type, const char* conformsTo) {
    if (!conformsTo) return false;
    if (type == conformsTo) return true;
    // Conformance runs one way: "public.utf8-plain-text" conforms to "public.plain-text", not the
    // reverse.
    if (std::strcmp(conformsTo, kFlavorPlainText) == 0)
        return type == kFlavorUTF8PlainText || type == kFlavorUTF16PlainText ||
               type == "public.utf16-external-plain-text";
    return false;
}

// The result points into m_items, so adding an item or clearing invalidates it.
CInProcessPasteboard::CItem* CInProcessPasteboard::findItem(ItemId item) {
    for (CItem& entry : m_items)
        if (entry.id == item) return &entry;
    return nullptr;
}

bool CInProcessPasteboard::getItemCount(int32_t& count) {
    count = int32_t(m_items.size());
    return true;
}

bool CInProcessPasteboard::getItemIdentifier(int32_t index, ItemId& item) {
    // With two items, 1 and 2 pass; 0 would pass the size test alone and then index element -1.
    if (index < 1 || size_t(index) > m_items.size()) return false;
    item = m_items[size_t(index - 1)].id;
    return true;
}

bool CInProcessPasteboard::copyItemFlavors(ItemId item, std::vector<std::string>& flavors) {
    const CItem* entry = findItem(item);
    if (!entry) return false;
    flavors.clear();
    for (const CFlavor& flavor : entry->flavors) flavors.push_back(flavor.type);
    return true;
}

bool CInProcessPasteboard::copyItemFlavorData(ItemId item, const std::string& flavor,
                                              std::vector<uint8_t>& data) {
    const CItem* entry = findItem(item);
    if (!entry) return false;
    for (const CFlavor& f : entry->flavors) {
        if (f.type == flavor) {
            data = f.data;
            return true;
        }
    }
    return false;
}

bool CInProcessPasteboard::clear() {
    m_items.clear();
    return true;
}

bool CInProcessPasteboard::putItemFlavor(ItemId item, const std::string& flavor, const uint8_t* data,
                                         size_t size) {
    CItem* entry = findItem(item);
    if (!entry) {
        m_items.push_back(CItem{item, {}});
        entry = &m_items.back();
    }
    // Null data stores an empty flavour whatever size says.
    std::vector<uint8_t> bytes(data, data + (data ? size : 0));
    for (CFlavor& f : entry->flavors) {
        if (f.type == flavor) {
            f.data = std::move(bytes);
            return true;
        }
    }
    entry->flavors.push_back(CFlavor{flavor, std::move(bytes)});
    return true;
}

CPasteboard* generalPasteboard() {
    return currentPasteboard();
}

// Only the pointer is kept, so the pasteboard must outlive its use here; passing the returned one
// back restores it.
CPasteboard* setGeneralPasteboard(CPasteboard* pasteboard) {
    CPasteboard* previous = currentPasteboard();
    currentPasteboard() = pasteboard;
    return previous;
}

} // namespace kel::platform
