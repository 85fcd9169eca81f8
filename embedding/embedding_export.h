#pragma once

// The embedding layer is one shared library used by both the host and the app module. The app module is
// built with hidden visibility, so every type that crosses between them is exported explicitly: one copy
// of each vtable and type info, wherever the header is included.
#if defined(_WIN32)
#if defined(OVRA_EMBEDDING_BUILD)
#define OVRA_EMBEDDING_API __declspec(dllexport)
#else
#define OVRA_EMBEDDING_API __declspec(dllimport)
#endif
#else
#define OVRA_EMBEDDING_API __attribute__((visibility("default")))
#endif
