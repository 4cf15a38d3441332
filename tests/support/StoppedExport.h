#pragma once

// An export stopped part-way, as the user sees it: a command's progress
// window is acted on (Cancel pressed, the server stopped) once it shows a
// given status, and the file the user chose is compared before and after
// with everything its folder holds.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "shell/forms/ServerWait.h"
#include "shell/forms/TfrmProgress.h"

namespace rudo::test {

// A file's bytes and the names its folder holds beside it.
struct FolderState {
  std::string bytes;
  std::vector<std::string> names;
  bool operator==(const FolderState&) const = default;
  friend void PrintTo(const FolderState& state, std::ostream* out) {
    *out << state.bytes.size() << " bytes \"" << state.bytes.substr(0, 60) << "\", in a folder of";
    for (const std::string& name : state.names) *out << " " << name;
  }

  static FolderState of(const std::filesystem::path& file) {
    FolderState state;
    std::ifstream in(file, std::ios::binary);
    state.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
      state.names.push_back(entry.path().filename().string());
    std::sort(state.names.begin(), state.names.end());
    return state;
  }
};

// Writes `bytes` as the file the user's earlier export left.
inline void writeFileBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Acts once when a command's progress window shows a status that starts
// with `status`, from within the command's own pumping of events: by
// default it presses Cancel, so the command stops after the record that
// status counts.
class OnProgressStatus {
 public:
  explicit OnProgressStatus(QString status, std::function<void(TfrmProgress*)> act = {})
      : status_(std::move(status)), act_(std::move(act)) {
    timer_ = std::make_unique<QTimer>();
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
      if (seen_) return;
      for (QWidget* widget : QApplication::allWidgets()) {
        auto* progress = qobject_cast<TfrmProgress*>(widget);
        if (!progress || !progress->isVisible() || !progress->lStatus->text().startsWith(status_)) continue;
        seen_ = true;
        if (act_)
          act_(progress);
        else
          progress->bCancel->click();
        return;
      }
    });
    timer_->start(0);
  }
  bool seen() const { return seen_; }

 private:
  QString status_;
  std::function<void(TfrmProgress*)> act_;
  std::unique_ptr<QTimer> timer_;
  bool seen_ = false;
};

// Presses Cancel on a command's progress window once `ready` holds (the
// peer holds the record to stop after), as a click the user made meanwhile:
// it is taken where the command lets the user's input in, never inside a
// wait on the server, whose loop holds that input back.
class CancelOnceStored {
 public:
  explicit CancelOnceStored(std::function<bool()> ready) : ready_(std::move(ready)) {
    timer_ = std::make_unique<QTimer>();
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
      if (pressed_ || serverWaitsRunning() != 0) return;
      for (QWidget* widget : QApplication::allWidgets()) {
        auto* progress = qobject_cast<TfrmProgress*>(widget);
        if (!progress || !progress->isVisible()) continue;
        if (!ready_()) return;
        pressed_ = true;
        progress->bCancel->click();
        return;
      }
    });
    timer_->start(0);
  }
  bool pressed() const { return pressed_; }

 private:
  std::function<bool()> ready_;
  std::unique_ptr<QTimer> timer_;
  bool pressed_ = false;
};

}  // namespace rudo::test
