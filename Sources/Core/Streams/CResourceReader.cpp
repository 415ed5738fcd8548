/*
 * Presents a named resource as one positioned stream, whether its bytes lie in memory or in a
 * file. open picks the source and points m_inner at it, and the stream methods forward to m_inner,
 * adding their own location to an error that comes back. While m_inner is null they fail through
 * notOpen, except getDataPointer, which returns null.
 */
#include "Core/Streams/CResourceReader.h"

#include "Core/App/CSystem.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CResourceMap.h"

#define KEL_SOURCE "Core/CResourceReader"

namespace kel {

namespace {

// Location name for notOpen and the forwarding methods; errors raised in open carry KEL_SOURCE
// instead.
constexpr const char* kResourceReaderHeader = "Core/CResourceReader";

constexpr const char* kNotOpen = "@kelstr_CResourceReader_checkOpen_NotOpen No resource is open.";
constexpr const char* kNotFound =
    "@kelstr_CResourceReader_open_NotFound Resource '%1' is not embedded and is no file in the bundle or "
    "settings folder.";
constexpr const char* kNameRefused =
    "@kelstr_CResourceReader_open_NameRefused Resource name '%1' is neither an embedded resource nor an "
    "absolute path or a path inside a known folder.";

// Whether any '/'-separated element of the path is "..", which could lead out of a known folder.
bool hasParentElement(const CString& path) {
    const int32_t n = path.length();
    int32_t start = 0;
    for (int32_t i = 0; i <= n; ++i) {
        // The end of the path counts as a separator, so a trailing ".." is caught too. In "a/../b"
        // the element starts at 2 and ends at i = 4, giving length 2 and a match; "..b" has length
        // 3 and passes.
        if (i == n || path.charAt(i) == U'/') {
            if (i - start == 2 && path.charAt(start) == U'.' && path.charAt(start + 1) == U'.') return true;
            start = i + 1;
        }
    }
    return false;
}

CString withSlash(const CString& folder) {
    // An empty folder stays empty, since adding a slash would turn it into the root.
    if (folder.isEmpty() || folder.charAt(folder.length() - 1) == U'/') return folder;
    return CString::concat(folder, "/");
}

} // namespace

CResourceReader::CResourceReader() = default;

CResourceReader::~CResourceReader() {
    close();
}

// Also runs at the start of open, so it must cope with nothing being open. m_inner does not own
// its target; only m_file is deleted.
void CResourceReader::close() {
    m_inner = nullptr;
    if (m_file) {
        delete m_file;
        m_file = nullptr;
    }
    m_memory = CMemoryReaderStatic(nullptr, 0);
}

// Starts a new error chain, as no earlier error exists. The line argument is the number the
// calling method also uses when it wraps an inner error.
CError* CResourceReader::notOpen(int32_t line) const {
    return chainError(nullptr, KEL_LOC(kResourceReaderHeader, line), CString::emptyString, kNotOpen);
}

CError* CResourceReader::open(const CString& name) {
    close();

    CResourceEntry entry;
    if (CResourceMap::find(name, entry)) {
        m_memory = CMemoryReaderStatic(entry.data, entry.length);
        m_inner = &m_memory;
        return nullptr;
    }

    // The embedded lookup above used the name exactly as given. Only this copy gets forward
    // slashes, which hasParentElement relies on to split elements, and error messages still show
    // the original name.
    CString path = name;
    path.replaceAll("\\", "/");
    // "*" and "*e" would be the host's standard streams; ".." could climb out of a known folder.
    if (path.isEmpty() || path.charAt(0) == U'*' || hasParentElement(path))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 29), CString::emptyString, kNameRefused, name);

    if (path.charAt(0) != U'/') {
        // A relative name is looked for only in the folders the plug-in owns.
        const CString folders[2] = {CSystem::bundlePath, CSystem::getUserPreferencesFolder()};
        // Stays empty unless a candidate exists and is not a folder; the first hit wins, so the
        // bundle takes precedence over the settings folder.
        CString found;
        for (const CString& folder : folders) {
            if (folder.isEmpty()) continue;
            CString candidate = CString::concatStr(withSlash(folder), path);
            if (CSystem::exists(candidate) && !CSystem::isFolder(candidate)) {
                found = candidate;
                break;
            }
        }
        if (found.isEmpty())
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, 29), CString::emptyString, kNotFound, name);
        path = found;
    }

    // m_file owns the reader before its open runs, so after a failure the next close still deletes
    // it.
    m_file = new CFileReader();
    m_inner = m_file;
    if (CError* error = m_file->open(path, false)) return chainError(error, KEL_LOC(KEL_SOURCE, 29));
    return nullptr;
}

const uint8_t* CResourceReader::getDataPointer() const {
    return m_inner ? m_inner->getDataPointer() : nullptr;
}

CError* CResourceReader::skip(int32_t count) {
    if (!m_inner) return notOpen(48);
    if (CError* error = m_inner->skip(count)) return chainError(error, KEL_LOC(kResourceReaderHeader, 48));
    return nullptr;
}

CError* CResourceReader::read(void* dst, int32_t count) {
    if (!m_inner) return notOpen(57);
    if (CError* error = m_inner->read(dst, count))
        return chainError(error, KEL_LOC(kResourceReaderHeader, 57));
    return nullptr;
}

// The inner stream receives the caller's pointer itself; when nothing is open, the count is left
// untouched.
CError* CResourceReader::read(void* dst, int32_t* count) {
    if (!m_inner) return notOpen(66);
    if (CError* error = m_inner->read(dst, count))
        return chainError(error, KEL_LOC(kResourceReaderHeader, 66));
    return nullptr;
}

CError* CResourceReader::getPosition(int64_t& position) {
    if (!m_inner) return notOpen(75);
    if (CError* error = m_inner->getPosition(position))
        return chainError(error, KEL_LOC(kResourceReaderHeader, 75));
    return nullptr;
}

// No range check happens here; which positions are accepted is up to the inner stream.
CError* CResourceReader::setPosition(int64_t position) {
    if (!m_inner) return notOpen(84);
    if (CError* error = m_inner->setPosition(position))
        return chainError(error, KEL_LOC(kResourceReaderHeader, 84));
    return nullptr;
}

CError* CResourceReader::getSize(int64_t& size) {
    if (!m_inner) return notOpen(93);
    if (CError* error = m_inner->getSize(size)) return chainError(error, KEL_LOC(kResourceReaderHeader, 93));
    return nullptr;
}

} // namespace kel
