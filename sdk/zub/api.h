// How the SDK declares Zub's exported API: plain C functions and variables that a plug-in
// resolves by name against the running program when it is loaded.
#pragma once

// Zub's own sources (its tests of plug-in code) take the program's own spelling of the macros.
#ifdef ZUB_SOURCE_TREE
#include "kernel/api.h"
#endif

#ifdef __cplusplus
#define ZUB_BEGIN_DECLS extern "C" {
#define ZUB_END_DECLS }
#else
#define ZUB_BEGIN_DECLS
#define ZUB_END_DECLS
#endif

// Every exported function and variable: found in the program when the plug-in is loaded (a
// plug-in links no Zub library).
#ifndef ZUB_API
#define ZUB_API extern
#endif

// Checks printf-style formats.
#ifndef ZUB_PRINTF
#define ZUB_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

// A function or variable of the plug-in that Zub looks up by name (its entry point "ext_main",
// a class pointer it shares).
#ifdef __cplusplus
#define ZUB_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define ZUB_EXPORT __attribute__((visibility("default")))
#endif
