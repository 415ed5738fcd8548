// "ui:last-check-date": a text view that tells when the user last checked for a newer version,
// from a template such as "(last checked on %date%)". Its event "check" has the child
// "url-opener" open the version-check page and records today's date ("Jun 3, 2021") as the text
// item "last-check-date" of the per-product application data, so the date outlasts the editor
// and is shared by every instance. Main thread only; the page opens later through the event
// bridge.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Text/CTextView.h"

#include <ctime>

namespace kel {

class CURLOpener;

class CLastCheckDate : public CTextView {
public:
    // Where the current time comes from; tests replace it. [main thread]
    using CNowSource = std::time_t (*)();

    // Nothing bound until initChilds. [main thread]
    CLastCheckDate() = default;
    // Releases the references; the targets are not told. [main thread]
    ~CLastCheckDate() override;

    // CTextView's handlers, then "check". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CTextView's initChilds, the opener, the template, the stored date, then the title.
    // [main thread]
    CError* initChilds() override;
    // Opens the page and records today's date, then the title. Without the URL opener nothing
    // opens and no date is recorded (the title is still refreshed). [main thread]
    virtual CError* onCheck();
    // The template with every "%date%" replaced by the date; empty while there is no date.
    // [main thread]
    CError* updateTitle();

    const CString& date() const { return m_date; }                   // [main thread]
    const CString& titleTemplate() const { return m_titleTemplate; } // [main thread]

    // The date text of a local time: English month abbreviation, day without padding, year
    // ("Jun 3, 2021"), whatever the locale. [any thread, not audio]
    static CString dateText(const std::tm& local);
    // Replaces the clock (null: the system's). [main thread]
    static void setNowSource(CNowSource source);

private:
    CString m_date;
    CString m_titleTemplate;
    CTarget<CURLOpener*> m_urlOpener;
};

} // namespace kel
