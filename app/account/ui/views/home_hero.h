#pragma once

#include <QWidget>

namespace ovra {

// The block at the top of the home page: the app logo and the two lines that say what the app does.
class HomeHero : public QWidget {
  Q_OBJECT
 public:
  explicit HomeHero(QWidget *parent = nullptr);
};

}  // namespace ovra
