#pragma once

// The pages the gallery renders. A sheet registers itself with OVRA_GALLERY_PAGE in its own source file.

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace ovra::gallery {

struct GalleryPage {
  QString name;  // file stem of the PNGs
  std::function<QWidget *()> build;
};

std::vector<GalleryPage> &registeredPages();

struct PageRegistrar {
  PageRegistrar(const char *name, std::function<QWidget *()> build);
};

}  // namespace ovra::gallery

#define OVRA_GALLERY_CONCAT2(a, b) a##b
#define OVRA_GALLERY_CONCAT(a, b) OVRA_GALLERY_CONCAT2(a, b)
#define OVRA_GALLERY_PAGE(name, fn) \
  static const ::ovra::gallery::PageRegistrar OVRA_GALLERY_CONCAT(galleryPage_, __COUNTER__)(name, fn)
