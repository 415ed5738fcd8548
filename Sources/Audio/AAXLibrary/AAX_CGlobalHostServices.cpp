#include "Audio/AAXLibrary/AAX_CGlobalHostServices.h"

#include "Audio/AAXLibrary/AAX_VHostServices.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace kel {

namespace {
// Written only by Install on the main thread; traces read it from any thread and rely on none
// being written while shut-down runs.
std::atomic<AAX_VHostServices*> s_services{nullptr};

// vsnprintf never writes past the buffer: a longer message keeps its first 511 characters.
void formatMessage(char (&buffer)[AAX_CGlobalHostServices::kTraceBufferBytes], const char* format,
                   va_list args) {
    if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = 0;
}
} // namespace

void AAX_CGlobalHostServices::Install(IACFUnknown* host) {
    AAX_VHostServices* current = s_services.load(std::memory_order_acquire);
    if (host && !current) {
        s_services.store(new AAX_VHostServices(host), std::memory_order_release);
    } else if (!host && current) {
        s_services.store(nullptr, std::memory_order_release);
        delete current;
    }
}

AAX_IHostServices* AAX_CGlobalHostServices::Services() {
    return s_services.load(std::memory_order_acquire);
}

AAX_Result AAX_CGlobalHostServices::ReportAssertion(const char* file, int32_t line, const char* note) {
    AAX_VHostServices* services = s_services.load(std::memory_order_acquire);
    return services ? services->ReportAssertion(file, line, note) : kAAX_Success;
}

AAX_Result AAX_CGlobalHostServices::Trace(int32_t priority, const char* format, ...) {
    AAX_VHostServices* services = s_services.load(std::memory_order_acquire);
    if (!services) return kAAX_Success;
    char message[kTraceBufferBytes];
    va_list args;
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);
    return services->Trace(priority, message);
}

AAX_Result AAX_CGlobalHostServices::TraceWithStack(int32_t priority, int32_t stackPriority,
                                                   const char* format, ...) {
    AAX_VHostServices* services = s_services.load(std::memory_order_acquire);
    if (!services) return kAAX_Success;
    char message[kTraceBufferBytes];
    va_list args;
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);
    return services->TraceWithStack(priority, stackPriority, message);
}

int32_t AAX_CGlobalHostServices::NormalizedToSigned32(double normalized) {
    // Written so that NaN fails the first test and lands on 0.
    double x = normalized > 0.0 ? normalized : 0.0;
    if (x > 1.0) x = 1.0;
    return int32_t(std::floor(x * 4294967295.0 - 2147483648.0 + 0.5));
}

double AAX_CGlobalHostServices::Signed32ToNormalized(int32_t value) {
    return (double(value) + 2147483648.0) / 4294967295.0;
}

} // namespace kel
