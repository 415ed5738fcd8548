/*
 * Builds an error as a growing list of texts and turns that list into log lines, standard output
 * or one string. chainError creates the error on first use and appends to it on later calls,
 * filling message texts through formatMessageArgs. log, print and getText only read the list;
 * takeText and reportApplicationError also end the error's life.
 */
#include "Core/Base/CError.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"

#include <cstdio>

namespace kel {

void CError::destroy(CError* error) { poolDelete(error); }

CError* chainError(CError* error, const CString& sourcePath, int32_t line, const CString& context,
                   const CString& message, const CString& arg1, const CString& arg2, const CString& arg3,
                   const CString& arg4, const CString& arg5) {
    if (!error) {
        error = poolNew<CError>();
        if (!error) storageExhausted(sizeof(CError));
    }

    if (message.length() > 0) {
        CStringArray arguments;
        arguments.add(arg1);
        arguments.add(arg2);
        arguments.add(arg3);
        arguments.add(arg4);
        arguments.add(arg5);
        // The key before the first blank only identifies the text; it is never shown.
        const int32_t blank = message.charAt(0) == U'@' ? message.find(" ", 0) : -1;
        // For "@key Cannot open %1" blank is 4, so the text starts at 5; without a leading '@' or
        // a blank it is -1 and the whole message is used.
        if (blank >= 0)
            error->m_lines.add(formatMessageArgs(CString::substring(message, blank + 1), arguments));
        else
            error->m_lines.add(formatMessageArgs(message, arguments));
    } else if (error->m_lines.count() == 0) {
        error->m_lines.addNew();
    }

    CString& location = error->m_lines.add(sourcePath);
    location.append("( ");
    location.append(CString::fromInt(line));
    if (context.length() > 0) {
        location.append(" ) // ");
        location.append(context);
    } else {
        location.append(" )");
    }
    return error;
}

CString formatMessageArgs(const CString& format, const CStringArray& arguments) {
    CString result;
    const int32_t n = format.length();
    int32_t runStart = 0;
    auto flushRun = [&](int32_t end) {
        if (end > runStart) result.append(CString::substring(format, runStart, end - runStart));
    };
    for (int32_t i = 0; i < n; ++i) {
        if (format.charAt(i) != U'%') continue;
        flushRun(i);
        if (i + 1 >= n) {
            // Leaves the final flushRun nothing to copy, which drops the trailing '%'.
            runStart = n;
            break;
        }
        const char32_t next = format.charAt(i + 1);
        if (next == U'%') {
            result.appendChar(U'%');
        } else if (next >= U'1' && next <= U'9') {
            // "%1" gives index 0; chainError passes five arguments, so "%6" to "%9" add nothing
            // there.
            const int32_t index = int32_t(next - U'1');
            if (index < arguments.count()) result.append(arguments[index]);
        }
        // Steps over the character after '%', so "%%1" yields "%1" instead of filling in an
        // argument.
        ++i;
        runStart = i + 1;
    }
    flushRun(n);
    return result;
}

void CError::log(const CError* error) {
    if (!error) return;
    for (const CString& line : error->m_lines) {
        const CString narrow = line.isWide() ? CString::initNarrowCopy(line) : line;
        // The line goes in as an argument of "%s", so a '%' inside it is not read as a format.
        logLine("%s", narrow.narrowData());
    }
}

void CError::print(const CError* error) {
    if (!error) return;
    std::fputc('\n', stdout);
    for (const CString& line : error->m_lines) {
        const CByteBuffer utf8 = CByteBuffer::initUtf8(line);
        std::fputs(reinterpret_cast<const char*>(utf8.data()), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

CString CError::getText(const CError* error) {
    CString text;
    if (!error) return text;
    for (const CString& line : error->m_lines) {
        text.append(line);
        text.appendChar(U'\n');
    }
    return text;
}

bool CError::takeText(CError* error, CString& text, bool allLines) {
    text.assignCStr("");
    if (!error) return false;
    if (allLines) {
        text = getText(error);
    } else if (error->m_lines.count() > 0) {
        text.assign(error->m_lines[0]);
        text.appendChar(U'\n');
    }
    // Must come after the text is filled, since the lines belong to the error.
    destroy(error);
    return true;
}

void reportApplicationError(CError*& error) {
    logAndDrop(error);
    error = nullptr;
}

} // namespace kel
