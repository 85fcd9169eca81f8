#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace ovra {

struct FeatureGuideEntry {
  QString title;
  QString description;
};

// The guide's entries for this device: the mobile-only ones appear only where the device reports its
// battery and network state.
std::vector<FeatureGuideEntry> featureGuideEntries(bool deviceStateSupported);

class FeatureGuideItem : public QWidget {
  Q_OBJECT
 public:
  FeatureGuideItem(int number, const FeatureGuideEntry &entry, QWidget *parent = nullptr);
};

// The content of the feature guide sheet: "功能介绍", a close button and the numbered entries.
class FeatureGuideDialog : public QWidget {
  Q_OBJECT
 public:
  FeatureGuideDialog(const std::vector<FeatureGuideEntry> &entries, std::function<void()> close,
                     QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *) override;
};

// Opens the guide as a bottom sheet over the page's window, 82 % of its height.
void openFeatureGuide(QWidget *page, bool deviceStateSupported);

}  // namespace ovra
