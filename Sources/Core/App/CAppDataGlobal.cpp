/*
 * Hands the base store a vendor-only folder, an empty second text and the name prefix of its
 * defaults.
 */
#include "Core/App/CAppDataGlobal.h"

namespace kel {

CAppDataGlobal::CAppDataGlobal(const CString& vendor, const CString&)
    : CAppData(CString::concat(vendor, "/"), CString(), CString("AppDataGlobal_")) {}

} // namespace kel
