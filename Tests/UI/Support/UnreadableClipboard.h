// While it lives, the general clipboard is one that cannot be read, as another program's that
// does not answer in time or hands over what is not text: bringing it up to date fails, and it
// holds nothing then, as the X11 clipboard does. Test code only.
#pragma once

#include "Platform/PlatformClipboard.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kel::test {

class CUnreadableClipboard final : public platform::CPasteboard {
public:
    CUnreadableClipboard() : m_previous(platform::setGeneralPasteboard(this)) {}
    ~CUnreadableClipboard() override { platform::setGeneralPasteboard(m_previous); }
    CUnreadableClipboard(const CUnreadableClipboard&) = delete;
    CUnreadableClipboard& operator=(const CUnreadableClipboard&) = delete;

    bool synchronize() override { return false; }
    bool getItemCount(int32_t& count) override { return m_board.getItemCount(count); }
    bool getItemIdentifier(int32_t index, ItemId& item) override {
        return m_board.getItemIdentifier(index, item);
    }
    bool copyItemFlavors(ItemId item, std::vector<std::string>& flavors) override {
        return m_board.copyItemFlavors(item, flavors);
    }
    bool copyItemFlavorData(ItemId item, const std::string& flavor, std::vector<uint8_t>& data) override {
        return m_board.copyItemFlavorData(item, flavor, data);
    }
    bool conformsTo(const std::string& flavor, const char* type) override {
        return m_board.conformsTo(flavor, type);
    }
    bool clear() override { return m_board.clear(); }
    bool putItemFlavor(ItemId item, const std::string& flavor, const uint8_t* data, size_t size) override {
        return m_board.putItemFlavor(item, flavor, data, size);
    }

private:
    platform::CInProcessPasteboard m_board;
    platform::CPasteboard* m_previous;
};

} // namespace kel::test
