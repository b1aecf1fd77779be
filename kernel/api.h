// The one way to declare a function or variable that plug-ins reach by name.
#pragma once

#ifdef __cplusplus
#define ZUB_EXTERN_C extern "C"
#else
#define ZUB_EXTERN_C extern
#endif

// Default visibility: the build exports exactly these symbols from the Zub executable.
#define ZUB_API ZUB_EXTERN_C __attribute__((visibility("default")))
