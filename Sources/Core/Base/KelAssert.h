// KEL_ASSERT(cond): checks a precondition that a header states, in Debug and sanitizer builds;
// compiled out (the condition is not evaluated) in Release. It guards what inline storage hides
// from AddressSanitizer, such as an index inside an array's capacity but past its length.
// A failed check names the condition and its place on standard error and aborts. [any thread]
#pragma once

#if !defined(NDEBUG) || defined(HALMIRA_SANITIZED)
#define KEL_ASSERT_ENABLED 1
#else
#define KEL_ASSERT_ENABLED 0
#endif

namespace kel {
// Writes "file:line: assertion failed: text" to standard error and aborts. [any thread]
[[noreturn]] void assertionFailed(const char* text, const char* file, int line) noexcept;
} // namespace kel

#if KEL_ASSERT_ENABLED
#define KEL_ASSERT(cond) ((cond) ? void(0) : ::kel::assertionFailed(#cond, __FILE__, __LINE__))
#else
#define KEL_ASSERT(cond) void(0)
#endif
