// <assert.h> in the host build: the C library's, with assert() made to fail a kernel's launch with
// cudaErrorAssert, as a device assert does (in host code it aborts as ever). Read at each
// include, as the C library's is, so that NDEBUG is honoured where it stands.
#include_next <assert.h>  // NOLINT(llvm-include-order)

#if defined(__cplusplus) && !defined(NDEBUG)
namespace host_stand_in {
[[noreturn]] void FailAssertion(const char* assertion, const char* file, unsigned int line, const char* function);
}  // namespace host_stand_in
#undef assert
#define assert(expression)         \
    (static_cast<bool>(expression) \
         ? static_cast<void>(0)    \
         : ::host_stand_in::FailAssertion(#expression, __FILE__, __LINE__, __PRETTY_FUNCTION__))
#endif
