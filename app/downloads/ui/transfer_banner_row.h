#pragma once
// The display-ad slot as the first row of every category's list. There is one slot widget: it sits in
// the first row of the list on screen and moves when the category changes. The row is as tall as the
// slot wants, and takes no room while the slot hides itself.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class QListView;

namespace ovra {

class TransferCategoryList;

class TransferBannerRow : public QObject {
  Q_OBJECT

 public:
  // parking: where the slot waits while no row holds it (the page).
  TransferBannerRow(QWidget *banner, QWidget *parking, QObject *parent = nullptr);

  // Gives the list its leading row and puts a holder for the slot into the view's first row.
  void attach(QListView *view, TransferCategoryList *list);
  // Moves the slot into the first row of the attached list at this position.
  void showIn(int position);
  int rowHeight() const;
  QWidget *banner() const { return banner_; }

 signals:
  void heightChanged();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  struct Place {
    QPointer<QListView> view;
    QPointer<TransferCategoryList> list;
    QPointer<QWidget> holder;
  };
  void makeHolder(Place &place);
  void park();
  bool hiddenByItself() const;

  QPointer<QWidget> banner_;
  QPointer<QWidget> parking_;
  std::vector<Place> places_;
  int current_ = 0;
};

}  // namespace ovra
