// A stand-in for a window object: records every event a surface sends, in order.
#pragma once

#include "Platform/PlatformInput.h"

#include <string>
#include <vector>

namespace kel::test {

struct CRecordedEvent {
    std::string name;
    platform::CEventParams params;
};

class CRecordingClient final : public platform::CSurfaceClient {
public:
    void surfaceEvent(const char* name, const platform::CEventParams& params) override {
        events.push_back({name, params});
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const CRecordedEvent& e : events) out.push_back(e.name);
        return out;
    }
    std::vector<CRecordedEvent> events;
};

// Parameter names in order, for checking the order of a set.
inline std::vector<std::string> paramNames(const platform::CEventParams& p) {
    std::vector<std::string> out;
    for (const platform::CEventParam& v : p.values()) out.push_back(v.name);
    return out;
}

inline int32_t intParam(const platform::CEventParams& p, const char* name) {
    const platform::CEventParam* v = p.find(name);
    return v && v->kind == platform::CEventParam::kInt ? v->intValue : -99999;
}

inline std::string textParam(const platform::CEventParams& p, const char* name) {
    const platform::CEventParam* v = p.find(name);
    return v && v->kind == platform::CEventParam::kText ? v->text : std::string("(none)");
}

// The characters the "key-press" events carry, in order: all of a commit's "text", else the
// "keycode".
inline std::vector<int32_t> typedCodes(const std::vector<CRecordedEvent>& events) {
    std::vector<int32_t> out;
    for (const CRecordedEvent& e : events) {
        if (e.name != "key-press") continue;
        if (const platform::CEventParam* text = e.params.find("text")) {
            for (const char32_t c : platform::utf8CodePoints(text->text)) out.push_back(int32_t(c));
        } else {
            out.push_back(intParam(e.params, "keycode"));
        }
    }
    return out;
}

inline double doubleParam(const platform::CEventParams& p, const char* name) {
    const platform::CEventParam* v = p.find(name);
    return v && v->kind == platform::CEventParam::kDouble ? v->doubleValue : -99999.0;
}

} // namespace kel::test
