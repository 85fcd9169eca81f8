#pragma once
// libmpv is opened when the first player starts, not with the app. Linked at start, it and the two
// hundred libraries it pulls in (codecs, filters, speech, GPU layers) were mapped and relocated in every
// session, played or not, and held about 30 MiB of resident memory.

namespace ovra::mpv_library {

// Opens the library on the first call; false (logged once) when it cannot be opened.
bool available();
// The library's entry point of that name, or null when the library or the name is missing.
void *resolve(const char *name);

template <class Function>
Function entry(const char *name) {
  return reinterpret_cast<Function>(resolve(name));
}

}  // namespace ovra::mpv_library

// A member holding the library's entry point `name`, typed as libmpv's header declares it; a struct of these,
// made once, is how a file calls the library.
#define OVRA_MPV_ENTRY(name) decltype(&::name) name = ::ovra::mpv_library::entry<decltype(&::name)>(#name)
