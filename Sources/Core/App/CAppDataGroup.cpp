/*
 * Joins the folder text in a free helper, because the base store needs it before any member of
 * this class exists. "V" and "G" give "V/G/".
 */
#include "Core/App/CAppDataGroup.h"

namespace kel {

namespace {

CString appDataGroupFolderOf(const CString& vendor, const CString& group) {
    CString folder(vendor);
    folder.appendChar(U'/');
    folder.append(group);
    folder.appendChar(U'/');
    return folder;
}

} // namespace

CAppDataGroup::CAppDataGroup(const CString& vendor, const CString& group)
    : CAppData(appDataGroupFolderOf(vendor, group), CString(), CString("AppDataGroup_")) {}

} // namespace kel
