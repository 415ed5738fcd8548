// Errors are values: every fallible operation returns a CError* (null for success). The first
// line says what went wrong; every caller on the way up adds a location line with chainError, so
// the error arrives at the top with the path it travelled. Whoever holds the pointer owns it.
// An error is created and passed on one thread; it is never shared. Errors live in pool blocks,
// so making, chaining and dropping one is fine on the render thread; only writing one out is not.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"

#include <cstdint>

namespace kel {

// A place in the source: a source name and a line number. The name is message text, not a path to
// follow: the area and the class without extension ("Core/CObject"), the same for a class's
// header and source file and whatever folder they live in. Written once per place through KEL_LOC
// so that location texts stay checkable.
struct CErrorLoc {
    const char* path;
    int32_t line;
};

#define KEL_LOC(path, line) (::kel::CErrorLoc{(path), (line)})

// Every unit that writes location lines names itself once, after its includes, as
//     #define KEL_SOURCE "UI/CMinMax"
// A macro rather than a file-local constant, so that units compiled together in one batch each
// keep their own name: the batch undefines it after every unit.
//
// Passes an error up with this place's location line: returns from the enclosing function when
// expr gives an error, after chaining a line with the unit's KEL_SOURCE name and __LINE__ (and the
// context name with KEL_TRY_IN, evaluated only on failure). Where a message fixes its line number
// the explicit chainError form stays, so that the number is written once.
#define KEL_TRY(expr)                                                                                        \
    do {                                                                                                     \
        if (::kel::CError* kelTryError = (expr))                                                             \
            return ::kel::chainError(kelTryError, KEL_LOC(KEL_SOURCE, __LINE__));                            \
    } while (0)
#define KEL_TRY_IN(expr, context)                                                                            \
    do {                                                                                                     \
        if (::kel::CError* kelTryError = (expr))                                                             \
            return ::kel::chainError(kelTryError, KEL_LOC(KEL_SOURCE, __LINE__), (context));                 \
    } while (0)

class CError {
public:
    // Line 0 is the message line; every further line is a location line. [audio thread]
    const CStringArray& lines() const { return m_lines; }
    CStringArray& lines() { return m_lines; }

    // Destroys the error and frees its block; null is ignored. [audio thread]
    static void destroy(CError* error);

    // Writes every line to the log; the error stays with the caller. [any thread, not audio]
    static void log(const CError* error);
    // Writes a line end, then every line in UTF-8 followed by a line end, to standard output.
    // [any thread, not audio]
    static void print(const CError* error);
    // All lines, each followed by "\n"; the error stays with the caller. [audio thread]
    static CString getText(const CError* error);
    // Sets text to the first line and "\n" (every line with allLines; empty without an error),
    // destroys the error and tells whether there was one. [audio thread]
    static bool takeText(CError* error, CString& text, bool allLines = false);

private:
    friend CError* chainError(CError*, const CString&, int32_t, const CString&, const CString&,
                              const CString&, const CString&, const CString&, const CString&, const CString&);
    CStringArray m_lines;
};

// Creates the error when given null, adds the message line when a message is given (the
// "@kelstr_..." key before the first blank is dropped and %1..%5 are filled from the arguments),
// always adds one location line: sourcePath "( " line " )", or " ) // " context. Returns the error.
// [audio thread]
CError* chainError(CError* error, const CString& sourcePath, int32_t line, const CString& context,
                   const CString& message, const CString& arg1 = CString::emptyString,
                   const CString& arg2 = CString::emptyString, const CString& arg3 = CString::emptyString,
                   const CString& arg4 = CString::emptyString, const CString& arg5 = CString::emptyString);

// The same with the place given by KEL_LOC. [audio thread]
inline CError*
chainError(CError* error, CErrorLoc loc, const CString& context = CString::emptyString,
           const CString& message = CString::emptyString, const CString& arg1 = CString::emptyString,
           const CString& arg2 = CString::emptyString, const CString& arg3 = CString::emptyString,
           const CString& arg4 = CString::emptyString, const CString& arg5 = CString::emptyString) {
    return chainError(error, CString(loc.path), loc.line, context, message, arg1, arg2, arg3, arg4, arg5);
}

// Fills "%1".."%9" from the arguments and turns "%%" into '%'; a missing argument, a trailing
// '%' and '%' before any other character produce nothing. Never fails. [audio thread]
CString formatMessageArgs(const CString& format, const CStringArray& arguments);

// The end of the road for errors nobody above can handle: logs the error, destroys it and
// clears the pointer. [any thread, not audio]
void reportApplicationError(CError*& error);

} // namespace kel
