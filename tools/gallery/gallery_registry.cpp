/*
 * Collects page builders in a function-local static, constructed on first use, whatever order the
 * registrars' static constructors run in.
 */
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

std::vector<GalleryPage> &registeredPages() {
  static std::vector<GalleryPage> pages;
  return pages;
}

PageRegistrar::PageRegistrar(const char *name, std::function<QWidget *()> build) {
  registeredPages().push_back({QString::fromLatin1(name), std::move(build)});
}

}  // namespace ovra::gallery
