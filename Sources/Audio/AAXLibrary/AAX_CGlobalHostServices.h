// The process-wide host services: one wrapper of the host's services object, installed by the
// start-up entry point and removed by the shut-down one, so that any code of the plug-in can
// report an assertion or trace a line into the host's log without a reference of its own; and
// the conversions between the host's normalised values and integers or flags.
#pragma once

#include "Platform/AAXHostInterfaces.h"

#include <cstdarg>
#include <cstdint>

namespace kel {

class AAX_IHostServices;

class AAX_CGlobalHostServices {
public:
    // Longest trace message, in bytes with the terminating zero; longer ones are cut.
    static constexpr int kTraceBufferBytes = 512;

    // A non-null host with no wrapper yet: makes the wrapper. Null with a wrapper: deletes it.
    // Anything else: nothing (a second start-up keeps the first wrapper). May raise
    // AAX_CHostException from the wrapper's construction. [main thread]
    static void Install(IACFUnknown* host);
    // The installed wrapper, or null. [any thread]
    static AAX_IHostServices* Services();

    // Forwarded to the host; 0 without a wrapper. [any thread]
    static AAX_Result ReportAssertion(const char* file, int32_t line, const char* note);
    // Formats printf-style into a fresh buffer (cut at 511 characters) and forwards; 0 without a
    // wrapper, in which case nothing is formatted. [any thread, not audio]
    static AAX_Result Trace(int32_t priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same with a stack trace of the given priority. [any thread, not audio]
    static AAX_Result TraceWithStack(int32_t priority, int32_t stackPriority, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // 0 … 1 onto the whole signed 32-bit range; below 0 and NaN count as 0, above 1 as 1.
    // [any thread]
    static int32_t NormalizedToSigned32(double normalized);
    // The inverse: -2^31 → 0.0, 2^31 - 1 → 1.0. [any thread]
    static double Signed32ToNormalized(int32_t value);
    // 1.0 for any non-zero flag. [any thread]
    static double FlagToNormalized(int32_t flag) { return flag != 0 ? 1.0 : 0.0; }
};

} // namespace kel
