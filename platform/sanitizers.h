// Whether this build runs under the address sanitizer, for the few places
// whose limits its runtime breaks (its shadow memory, its allocator's locks).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KVR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVR_ADDRESS_SANITIZER 1
#endif
#endif
