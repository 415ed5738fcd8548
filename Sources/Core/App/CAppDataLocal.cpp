/*
 * Joins vendor, group and product into the base store's folder and passes the product's own folder
 * as a second text. Both end in a slash: "V", "G" and "P" give "V/G/P/" and "P/".
 */
#include "Core/App/CAppDataLocal.h"

namespace kel {

namespace {

CString appDataLocalFolderOf(const CString& vendor, const CString& group, const CString& product) {
    CString folder(vendor);
    folder.appendChar(U'/');
    folder.append(group);
    folder.appendChar(U'/');
    folder.append(product);
    folder.appendChar(U'/');
    return folder;
}

} // namespace

CAppDataLocal::CAppDataLocal(const CString& vendor, const CString& group, const CString& product)
    : CAppData(appDataLocalFolderOf(vendor, group, product), CString::concat(product, "/"),
               CString("AppDataLocal_")) {}

} // namespace kel
