/*
 * Turns the attributes of one link between two processes into fields, checking them on the way.
 * init splits the two ends through splitEnd, "src" before "dst", straight into the member fields,
 * then reads the state id and the bypass ids. The first refused value ends it with a chained
 * error, so after a failure the fields may be only partly filled.
 */
#include "Audio/Graph/CAudioProcessLinkDef.h"

#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"

#define KEL_SOURCE "Audio/CAudioProcessLinkDef"

namespace kel {

namespace {

// Splits "name/port" (port 0 without '/'); false when the port is not a whole number of at least
// 0, or the name is empty. portBad tells which of the two failed.
bool splitEnd(const CString& text, CString& process, int32_t& port, bool& portBad) {
    // The first '/' divides the text: "eq/2" gives process "eq" and port 2, and "eq" alone gives
    // port 0. "/2" has a readable port but fails at the end for its empty name.
    const int32_t slash = text.find("/");
    portBad = false;
    if (slash < 0) {
        process = text;
        port = 0;
    } else {
        process = CString::substring(text, 0, slash);
        // The fallback of -1 makes unreadable port text fail the same test as a negative number.
        port = CString::substring(text, slash + 1).toInt(-1);
        if (port < 0) {
            portBad = true;
            return false;
        }
    }
    return !process.isEmpty();
}

} // namespace

CError* CAudioProcessLinkDef::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    const CString src = getAttrString("src");
    if (src.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined."));
    const CString dst = getAttrString("dst");
    if (dst.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("@kelstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined."));
    bool portBad = false;
    if (!splitEnd(src, m_sourceProcess, m_sourcePort, portBad))
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            portBad ? CString("@kelstr_CAudioProcessLinkDef_init_InvalidSrcPort Invalid port in the "
                              "'src' attribute value '%1' specified.")
                    : CString("@kelstr_CAudioProcessLinkDef_init_InvalidSrcProcess Invalid process in "
                              "the 'src' attribute value '%1' specified."),
            src);
    // portBad can be shared by both calls because splitEnd clears it before it looks at the port.
    if (!splitEnd(dst, m_destinationProcess, m_destinationPort, portBad))
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            portBad ? CString("@kelstr_CAudioProcessLinkDef_init_InvalidDstPort Invalid port in the "
                              "'dst' attribute value '%1' specified.")
                    : CString("@kelstr_CAudioProcessLinkDef_init_InvalidDstProcess Invalid process in "
                              "the 'dst' attribute value '%1' specified."),
            dst);
    const CString stateText = getAttrString("state-id");
    m_stateId = stateText.toInt(-1);
    if (m_stateId < -1)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CAudioProcessLinkDef_init_InvalidStateId Invalid state identifier '%1' "
                    "specified."),
            stateText);
    CStringArray pieces;
    getAttrString("bypass-state-id").split(U' ', pieces, true, true);
    // Cleared first, so that ids do not pile up if init runs again on the same object.
    m_bypassStateIds.clear();
    for (const CString& piece : pieces) {
        bool ok = false;
        // ok tells an unreadable piece from a real 0, which is a valid id: "3 x 0 -1" leaves 3 and
        // 0.
        const int32_t id = piece.toInt(0, &ok);
        if (ok && id >= 0) m_bypassStateIds.add(id);
    }
    return nullptr;
}

} // namespace kel
