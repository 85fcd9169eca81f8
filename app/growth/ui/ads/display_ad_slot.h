#pragma once
// The banner place of a page ("cloud_banner", "transfer_banner", "mine_banner"). It takes no space while
// nothing is loaded; a loaded banner sits in a card inside the page's spacing.

#include <QMargins>
#include <QPointer>
#include <QWidget>

namespace ovra {

class AppCard;
class DisplayAdSlotState;
class ServiceContainer;

// Where the platform's native banner would draw. No banner component exists on this desktop: the view
// only carries its creation parameters and draws nothing.
class NativeBannerView : public QWidget {
  Q_OBJECT
 public:
  NativeBannerView(QString viewId, QString unitId, QString adType, QString slotId, int width,
                   QWidget *parent = nullptr);

  const QString &viewId() const { return viewId_; }
  const QString &slotId() const { return slotId_; }
  int bannerWidth() const { return width_; }
  // A new view id always makes a new native view.
  QString identityKey() const { return viewId_ + QLatin1Char(':') + slotId_; }

 private:
  QString viewId_;
  QString unitId_;
  QString adType_;
  QString slotId_;
  int width_;
};

class DisplayAdSlot : public QWidget {
  Q_OBJECT
 public:
  DisplayAdSlot(ServiceContainer &container, const QString &unitId, QWidget *parent = nullptr);
  ~DisplayAdSlot() override;

  DisplayAdSlotState *state() const { return state_; }
  NativeBannerView *nativeView() const { return native_; }
  // The outer spacing of the slot's page, applied only while a banner is loaded.
  static QMargins paddingOf(const QString &unitId);

 protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void followRoute();
  bool routeIsCurrent() const;
  void rebuild();
  int bannerWidth() const;

  ServiceContainer &container_;
  QString unitId_;
  DisplayAdSlotState *state_;
  QPointer<AppCard> card_;
  QPointer<NativeBannerView> native_;
  QPointer<QObject> router_;
};

}  // namespace ovra
