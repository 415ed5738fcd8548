// The application-data store of the settings shared by every product of the maker, kept in
// "<vendor>/" below the Preferences folder. Its embedded defaults are named "AppDataGlobal_<item>".
// Made at library load; any thread but the render thread reads and writes it (see CAppData).
#pragma once

#include "Core/App/CAppData.h"

namespace kel {

class CAppDataGlobal : public CAppData {
public:
    // The group is taken like the other stores take it, and not used. Touches no file.
    // [any thread, not audio]
    CAppDataGlobal(const CString& vendor, const CString& group);
    ~CAppDataGlobal() override = default; // [any thread, not audio]
};

} // namespace kel
