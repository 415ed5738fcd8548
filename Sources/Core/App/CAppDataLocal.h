// The application-data store of this product's own settings, kept in "<vendor>/<group>/<product>/"
// below the Preferences folder; a folder named after the product beside the bundle is read as
// well. Its embedded defaults are named "AppDataLocal_<item>". Made at library load; any thread
// but the render thread reads and writes it (see CAppData).
#pragma once

#include "Core/App/CAppData.h"

namespace kel {

class CAppDataLocal : public CAppData {
public:
    // Touches no file. [any thread, not audio]
    CAppDataLocal(const CString& vendor, const CString& group, const CString& product);
    ~CAppDataLocal() override = default; // [any thread, not audio]
};

} // namespace kel
