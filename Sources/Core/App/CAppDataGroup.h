// The application-data store of the settings shared by the maker's products of one group, kept in
// "<vendor>/<group>/" below the Preferences folder. Its embedded defaults are named
// "AppDataGroup_<item>". Made at library load; any thread but the render thread reads and writes
// it (see CAppData).
#pragma once

#include "Core/App/CAppData.h"

namespace kel {

class CAppDataGroup : public CAppData {
public:
    // Touches no file. [any thread, not audio]
    CAppDataGroup(const CString& vendor, const CString& group);
    ~CAppDataGroup() override = default; // [any thread, not audio]
};

} // namespace kel
