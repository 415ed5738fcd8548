/*
 * Shows the stored date of the last check inside a title template and renews it on the "check"
 * event. initChilds loads template and date, onCheck replaces the date in memory and in the
 * application data, and both finish in updateTitle, which builds the title afresh from the two.
 * The clock is one function pointer shared by all instances.
 */
#include "UI/Controls/CLastCheckDate.h"

#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Dialogs/CURLOpener.h"

#include <cstdio>

#define KEL_SOURCE "UI/Controls/CLastCheckDate"

namespace kel {

namespace {
constexpr const char* kLastCheckDateHeader = "UI/Controls/CLastCheckDate.h";

std::time_t systemNow() {
    return std::time(nullptr);
}
// Never null: setNowSource puts the system clock back when given null, so onCheck calls it without
// a test.
CLastCheckDate::CNowSource s_now = &systemNow;
} // namespace

CLastCheckDate::~CLastCheckDate() {
    m_urlOpener.reset();
}

void CLastCheckDate::setNowSource(CNowSource source) {
    s_now = source ? source : &systemNow;
}

void CLastCheckDate::registerTypeEvents(CObjectTypeRecord& record) {
    CTextView::registerTypeEvents(record);
    record.setEventHandler("check", [](CObject* object) {
        return handlerResult(static_cast<CLastCheckDate*>(object)->onCheck(),
                             KEL_LOC(kLastCheckDateHeader, __LINE__));
    });
}

// Builds the full ctime line, cuts it at the spaces and keeps month, day and year. An empty result
// means the time could not be turned into a date, and onCheck then keeps the old one.
CString CLastCheckDate::dateText(const std::tm& local) {
    // The C library's ctime form, written here with English names: the locale must not change
    // what is stored and shared between editors.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Both fields index the name tables below, so a value outside them must stop here.
    if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11) return CString();
    char form[96];
    std::snprintf(form, sizeof form, "%s %s %2d %02d:%02d:%02d %d\n", kDays[local.tm_wday],
                  kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    CStringArray pieces;
    CString(form).split(U' ', pieces, true, true);
    // "%2d" pads day 3 with a second space, so the count is five only when the split drops the
    // empty piece between them.
    if (pieces.count() != 5) return CString();
    bool ok = false;
    const int32_t day = pieces[2].toInt(0, &ok);
    CString out(pieces[1]);
    out.append(" ");
    out.append(CString::fromInt(ok ? day : 0));
    out.append(", ");
    // The year is the last piece and still carries the line's "\n", which the trimming removes.
    out.append(CString::initTrimmed(pieces[4]));
    return out;
}

CError* CLastCheckDate::initChilds() {
    KEL_TRY_IN(CTextView::initChilds(), getFullName());
    m_urlOpener.init(this, CString(".url-opener"), CString(), nullptr, CString());
    m_urlOpener.reportMissing = true;
    // Must be read before the first updateTitle, which overwrites this same "title" attribute with
    // the finished text and would lose the "%date%" marks.
    m_titleTemplate = getAttrString("title");
    if (CAppDataLocal* store = appDataLocal())
        m_date = readAppDataString(*store, CString("last-check-date"), CString());
    KEL_TRY_IN(updateTitle(), getFullName());
    return nullptr;
}

CError* CLastCheckDate::updateTitle() {
    CString title;
    if (!m_date.isEmpty()) {
        title = m_titleTemplate;
        // The search resumes behind the inserted date, so text just put in is not searched again
        // and the loop ends whatever the stored date contains. The 6 is the length of "%date%".
        for (int32_t at = title.find("%date%"); at >= 0; at = title.find("%date%", at + m_date.length()))
            title.replaceAt(at, 6, m_date);
    }
    KEL_TRY_IN(setAttr(CString("title"), title, true), getFullName());
    return nullptr;
}

CError* CLastCheckDate::onCheck() {
    // Without the opener no page opens, so no check took place: the date stays as it was.
    if (CURLOpener* opener = m_urlOpener.resolve()) {
        CAttrMap none;
        opener->postBridgedEvent(getFullName(), CString("open-url"), none);
        const std::time_t now = s_now();
        std::tm local{};
        // A failed conversion returns null and leaves both the shown and the stored date as they
        // were.
        if (localtime_r(&now, &local)) {
            const CString date = dateText(local);
            if (!date.isEmpty()) {
                // Set even when there is no application data; the title then shows the new date,
                // but it is not stored.
                m_date = date;
                if (CAppDataLocal* store = appDataLocal())
                    writeAppDataString(*store, CString("last-check-date"), m_date, this);
            }
        }
    }
    KEL_TRY_IN(updateTitle(), getFullName());
    return nullptr;
}

} // namespace kel
