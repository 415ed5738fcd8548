/*
 * Turns the "open-url" event of an object into a call on a replaceable back-end. The handler reads
 * the attribute, escapes its blanks, converts it to UTF-8 and passes it to whichever back-end is
 * set at that moment. Failures on this path end in log lines, so the event itself reports no
 * error.
 */
#include "UI/Dialogs/CURLOpener.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/PlatformSpawn.h"

#include <cerrno>
#include <cstring>

namespace kel {

namespace {

constexpr const char* kURLOpenerHeader = "UI/CURLOpener";
constexpr const char* kOpener = "xdg-open";

CURLSpawnBackend s_spawnBackend;
// Not owned; while null, backend() falls back to s_spawnBackend.
CURLOpenerBackend* s_backend = nullptr;

std::string utf8Of(const CString& text) {
    const CByteBuffer bytes = CByteBuffer::initUtf8(text);
    // The encoding ends with a zero byte, which the size counts; zero characters are dropped.
    return bytes.size() > 0 ? std::string(reinterpret_cast<const char*>(bytes.data())) : std::string();
}

} // namespace

void CURLSpawnBackend::openAddress(const std::string& address) {
    const platform::CSpawnResult started = platform::spawnProgram(kOpener, {address});
    if (started.errorNumber == ENOENT) {
        logLine("URL opener: %s is not installed; the address is not opened", kOpener);
        return;
    }
    if (!started.started()) {
        logLine("URL opener: %s could not be started (%s)", kOpener, std::strerror(started.errorNumber));
        return;
    }
    // The child is not waited for here, but an exited child stays a zombie until its parent
    // collects it.
    platform::reapChildLater(CMainRunLoop::forCurrentThread(), started.pid);
}

void CURLOpener::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    // The cast is unchecked, so the record must belong to CURLOpener or a subclass; an overridden
    // onOpenUrl is still reached.
    record.setEventHandler("open-url", [](CObject* object) {
        return handlerResult(static_cast<CURLOpener*>(object)->onOpenUrl(),
                             KEL_LOC(kURLOpenerHeader, __LINE__));
    });
}

CString CURLOpener::addressOf(const CString& url) {
    CString address(url);
    // Existing escapes stay as they are: "a b%20c" becomes "a%20b%20c".
    address.replaceAll(" ", "%20");
    return address;
}

CError* CURLOpener::onOpenUrl() {
    const CString address = addressOf(getAttrString("url"));
    if (address.isEmpty()) {
        logLine("URL opener: no address in \"url\" // %s", utf8Of(getFullName()).c_str());
        return nullptr;
    }
    backend().openAddress(utf8Of(address));
    return nullptr;
}

void CURLOpener::setBackend(CURLOpenerBackend* backend) {
    s_backend = backend;
}

CURLOpenerBackend& CURLOpener::backend() {
    return s_backend ? *s_backend : s_spawnBackend;
}

} // namespace kel
