// "ui:url-opener": opens the web address in its attribute "url" in the user's browser when its
// event "open-url" runs (buttons of the editor's link windows run it through their commands).
// The address goes to the desktop's opener (xdg-open) as one argument of an argument vector,
// never through a shell, so no character of it can run as a command; blanks become "%20" and
// nothing else is touched. Tests and the harness replace the opener by a recorder. Main thread.
#pragma once

#include "Core/Objects/CObject.h"

#include <string>
#include <vector>

namespace kel {

// Where an address goes. [main thread]
class CURLOpenerBackend {
public:
    virtual ~CURLOpenerBackend() = default;
    // Hands the address (UTF-8) to the browser; never waits for it. [main thread]
    virtual void openAddress(const std::string& address) = 0;
};

// The desktop's opener: "xdg-open ADDRESS" started from PATH without a shell; the child is reaped
// on later turns of the calling thread's run loop. Without xdg-open one log line says so.
class CURLSpawnBackend final : public CURLOpenerBackend {
public:
    void openAddress(const std::string& address) override; // [main thread]
};

// Keeps the addresses instead of opening them (headless runs, tests). [main thread]
class CURLRecorder final : public CURLOpenerBackend {
public:
    void openAddress(const std::string& address) override { addresses.push_back(address); }
    std::vector<std::string> addresses;
};

class CURLOpener : public CObject {
public:
    CURLOpener() = default;
    ~CURLOpener() override = default;

    // CObject's handlers, then the event "open-url". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // Opens the address of "url" (blanks as "%20"); an empty address opens nothing and is logged.
    // Always succeeds: a missing opener or browser is only logged. [main thread]
    virtual CError* onOpenUrl();

    // The address as it is handed over: the text with every blank replaced by "%20". [any thread]
    static CString addressOf(const CString& url);

    // Replaces the opener of every URL opener (null: the desktop's, CURLSpawnBackend); the caller
    // keeps ownership and keeps it alive while it is set. [main thread]
    static void setBackend(CURLOpenerBackend* backend);
    static CURLOpenerBackend& backend(); // [main thread]
};

} // namespace kel
