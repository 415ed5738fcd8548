/*
 * Carries a platform event to the window object in one call, copying its parameters into a map
 * that lives only for that call.
 */
#include "UI/Views/CWindowSurfaceClient.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"

namespace kel {

void CWindowSurfaceClient::toAttrMap(const platform::CEventParams& params, CAttrMap& map) {
    for (const platform::CEventParam& p : params.values()) {
        CAttrValue& value = map.findOrInsertCStr(p.name.c_str())->value;
        // The entry is inserted before the kind is looked at, so a kind outside these three would
        // still leave its name in the map.
        switch (p.kind) {
        case platform::CEventParam::kInt:
            value.setInt(p.intValue);
            break;
        case platform::CEventParam::kDouble:
            value.setDouble(p.doubleValue);
            break;
        case platform::CEventParam::kText: {
            CString text;
            text.setFromUtf8(p.text.data(), int32_t(p.text.size()));
            value.setText(text);
            break;
        }
        }
    }
}

void CWindowSurfaceClient::surfaceEvent(const char* name, const platform::CEventParams& params) {
    if (!m_window || !name) return;
    CError* error;
    if (params.empty()) {
        error = m_window->runEventNoArgs(CString(name));
    } else {
        CAttrMap map;
        toAttrMap(params, map);
        error = m_window->runEvent(CString(name), map);
    }
    // Null means success; otherwise the error belongs to this function, which destroys it after
    // logging.
    if (error) {
        CError::log(error);
        CError::destroy(error);
    }
}

} // namespace kel
