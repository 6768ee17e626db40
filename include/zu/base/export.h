// ZU_API marks the public API: what a shared build of the libraries exports.
// Their own code is compiled with hidden visibility, so nothing else leaves.
#pragma once

#if defined(__ELF__)
#define ZU_API [[gnu::visibility("default")]]
#else
#define ZU_API
#endif
