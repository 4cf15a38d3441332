#pragma once

// A popup panel of the MongoDB window that reports its closing, however it
// closes (a click outside, Escape, hide()).

#include <QFrame>
#include <functional>

class TClosingPopup : public QFrame {
 public:
  TClosingPopup(QWidget* parent, std::function<void()> onClose)
      : QFrame(parent, Qt::Popup), FOnClose(std::move(onClose)) {
    setFrameShape(QFrame::StyledPanel);
  }

 protected:
  void hideEvent(QHideEvent* event) override {
    QFrame::hideEvent(event);
    if (FOnClose) FOnClose();
  }

 private:
  std::function<void()> FOnClose;
};
