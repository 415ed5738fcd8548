/*
 * Turns a stepping list written as text, such as "1/5/10 2%/10%", into CRulerStepping records,
 * filling in the steps and their relative flags and leaving absStep at 0.
 */
#include "UI/Controls/CRulerArea.h"

#include "Core/Base/CStringArray.h"

namespace kel {

bool CRulerArea::parseStepping(const CString& text, std::vector<CRulerStepping>& out) {
    out.clear();
    CStringArray entries;
    text.split(U' ', entries, true, true);
    std::vector<CRulerStepping> parsed;
    for (int32_t i = 0; i < entries.count(); ++i) {
        CStringArray parts;
        entries[i].split(U'/', parts, true, true);
        // One entry with another number of parts rejects the whole text; out was cleared at the
        // start, so the caller then finds it empty.
        if (parts.count() != 2 && parts.count() != 3) return false;
        double steps[3] = {0.0, 0.0, 0.0};
        bool relative[3] = {false, false, false};
        for (int32_t k = 0; k < parts.count(); ++k) {
            CString part = parts[k];
            if (part.length() > 0 && part.charAt(part.length() - 1) == U'%') {
                relative[k] = true;
                part = CString::substring(part, 0, part.length() - 1);
            }
            bool ok = false;
            const double v = parseReal(part, &ok);
            // "10%" is stored as 0.1; a part that is no number becomes step 0 without failing the
            // parse.
            steps[k] = ok ? (relative[k] ? v * 0.01 : v) : 0.0;
        }
        CRulerStepping entry;
        // Two parts: minor and medium share the first.
        const int from[3] = {0, parts.count() == 2 ? 0 : 1, parts.count() == 2 ? 1 : 2};
        // "1/10" gives from = {0, 0, 1} and so the steps 1, 1 and 10.
        for (int k = 0; k < 3; ++k) {
            entry.step[k] = steps[from[k]];
            entry.isRelative[k] = relative[from[k]];
        }
        parsed.push_back(entry);
    }
    out.swap(parsed);
    return true;
}

} // namespace kel
