// UNDER_ADDRESS_SANITIZER is defined when the tests are built with the address sanitizer (the
// sanitizer build also checks undefined behaviour), for the few tests that cannot run under it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif
