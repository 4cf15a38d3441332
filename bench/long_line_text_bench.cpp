// JSON texts of one long line in the JSON viewer and the value panel,
// against the same texts broken into lines.
//
// A document of records (texts, numbers, nested objects, lists) of about
// 5 MB and 20 MB, written once as one line (as a compact export or a
// server gives it) and once with a line break after every record (the same
// bytes otherwise), goes through the steps a user takes, on shown windows:
//   viewer: open the file, save it unchanged, show the tree, show the text
//           again, OK; open again, Format; open again, change one member in
//           the tree and show the text; open again, type one character into
//           a member
//   panel:  open on a cell holding the text, type one character into a
//           member, close (the value written back); open again, Format JSON
// Each step's time is the wall clock from the user's action until the
// window has handled the events it caused (painted its result); beside it,
// the longest time the window's thread went without handling an event
// during the step (what the user sees as a frozen window: no repaint, no
// Cancel).
//
// Figures: milliseconds per step and text, and the ratio one line / lines of
// each step (1.0: a text of one long line costs what the same text of many
// lines does), with the longest holds of both.
//
// Runs on the offscreen platform; settings and files go to a temporary home.
//   build/release/bench/long_line_text_bench            (5 MB and 20 MB)
//   build/release/bench/long_line_text_bench 5 viewer   (one size, one window)

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/grid/GridModel.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JsonTree.h"
#include "shell/forms/JsonFormHooks.h"
#include "shell/forms/MessageDialogs.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmViewJSON.h"

namespace {

using json = nlohmann::ordered_json;

// Records of texts, numbers, a nested object and a list, as one line of
// `size` bytes or a little more; `breaks` puts a line break after every
// record of the same records.
std::string recordsText(size_t size, bool breaks) {
  std::string text = R"({"case":"x","records":[)";
  for (int i = 0; text.size() < size; ++i) {
    if (i) text += ",";
    text += R"({"id":)" + std::to_string(i) + R"(,"name":"record \u00e9 )" + std::to_string(i) +
            R"(","score":)" + std::to_string(i % 997) + R"(.25,"ok":true,"nested":{"a":"alpha beta gamma","b":{"c":)" +
            std::to_string(i * 7) + R"(,"d":null}},"tags":["one","two",3,4.5]})";
  }
  text += "]}";
  if (!breaks) return text;
  std::string lines;
  lines.reserve(text.size() + text.size() / 64);
  const std::string boundary = R"(]},{"id":)";
  size_t from = 0;
  for (size_t at; (at = text.find(boundary, from)) != std::string::npos; from = at + 3)
    lines.append(text, from, at + 3 - from).append("\n");
  lines.append(text, from, std::string::npos);
  return lines + "\n";
}

// The longest time the thread went without running a timer of 1 ms.
class HoldWatch : public QObject {
 public:
  HoldWatch() {
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  }
  void start() {
    longest_ = 0;
    clock_.start();
    timer_.start();
  }
  qint64 stop() {
    tick();
    timer_.stop();
    return longest_;
  }

 private:
  void tick() {
    longest_ = std::max(longest_, clock_.restart());
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 longest_ = 0;
};

struct Figure {
  double ms = 0;
  double held = 0;
};
std::map<std::string, std::map<std::string, Figure>> gFigures;  // step -> text -> figure
std::vector<std::string> gSteps;

void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void timed(const std::string& step, const std::string& text, const std::function<void()>& act) {
  HoldWatch watch;
  QElapsedTimer clock;
  watch.start();
  clock.start();
  act();
  settle();
  Figure& f = gFigures[step][text];
  f.ms = static_cast<double>(clock.elapsed());
  f.held = static_cast<double>(watch.stop());
  if (std::find(gSteps.begin(), gSteps.end(), step) == gSteps.end()) gSteps.push_back(step);
  std::printf("  %-22s %-10s %9.0f ms  held %7.0f ms\n", step.c_str(), text.c_str(), f.ms, f.held);
  std::fflush(stdout);
}

QString gChosen;

void writeFile(const QString& path, const std::string& bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Shows `viewer` empty, its file chooser choosing `file`.
void showViewer(TfrmViewJSON& viewer, const QString& file) {
  viewer.setup(nullptr, json::object(), false);
  viewer.show();
  settle();
  gChosen = file;
}

// Shows `viewer` with `file` opened in it, untimed.
void openOn(TfrmViewJSON& viewer, const QString& file) {
  showViewer(viewer, file);
  viewer.bLoadClick();
}

void viewerSteps(const QString& folder, const std::string& name, const std::string& text) {
  const QString file = folder + "/in.jsn";
  const QString saved = folder + "/saved.jsn";
  writeFile(file, text);
  {
    TfrmViewJSON viewer(nullptr);
    showViewer(viewer, file);
    timed("viewer open", name, [&] { viewer.bLoadClick(); });
    gChosen = saved;
    timed("viewer save", name, [&] { viewer.bSaveClick(); });
    timed("viewer tree", name, [&] { viewer.pc->setCurrentWidget(viewer.tsTree); });
    timed("viewer text again", name, [&] { viewer.pc->setCurrentWidget(viewer.tsText); });
    timed("viewer ok", name, [&] { viewer.bOKClick(); });
  }
  {
    TfrmViewJSON viewer(nullptr);
    openOn(viewer, file);
    settle();
    timed("viewer format", name, [&] { viewer.bFormatClick(); });
  }
  {
    TfrmViewJSON viewer(nullptr);
    openOn(viewer, file);
    viewer.pc->setCurrentWidget(viewer.tsTree);
    settle();
    GridRow* row = nullptr;
    for (int i = 0; i < viewer.tlJSON->topRowCount(); ++i)
      if (cellTextOf(viewer.tlJSON->topRow(i)->value(kTreeNameColumn)) == "case") row = viewer.tlJSON->topRow(i);
    viewer.tlJSON->setData(viewer.tlJSON->indexOf(row, kTreeValueColumn), "changed", Qt::EditRole);
    timed("viewer tree edit", name, [&] { viewer.pc->setCurrentWidget(viewer.tsText); });
  }
  {
    TfrmViewJSON viewer(nullptr);
    openOn(viewer, file);
    settle();
    timed("viewer type", name, [&] {
      QTextCursor at(viewer.memoJSON->document());
      at.setPosition(9);  // inside "x" of "case"
      viewer.memoJSON->setTextCursor(at);
      viewer.memoJSON->insertPlainText("y");
    });
  }
}

void panelSteps(const std::string& name, const std::string& text) {
  GridModel grid;
  grid.addColumn("value");
  GridRow* row = grid.addRow();
  grid.setValue(row, 0, Variant::ansiText(text));
  TValuePanel panel(TValuePanelKind::Editor, nullptr);
  timed("panel open", name, [&] {
    panel.popupInit(&grid, row, 0);
    panel.show();
  });
  timed("panel type", name, [&] {
    QTextCursor at(panel.memoBlob->document());
    at.setPosition(9);  // inside "x" of "case"
    panel.memoBlob->setTextCursor(at);
    panel.memoBlob->insertPlainText("y");
  });
  timed("panel close", name, [&] {
    panel.hide();
    panel.popupClose();
  });
  panel.popupInit(&grid, row, 0);
  panel.show();
  settle();
  timed("panel format", name, [&] { panel.bFormatJsonClick(); });
  panel.hide();
  panel.popupClose();
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  ::setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  JsonFormHooks::setFileChooser([](const TFileChoice&) { return gChosen; });
  setMessageHandler([](TMessageKind, const QString& text) {
    std::printf("message: %s\n", text.left(200).toUtf8().constData());
    return true;
  });
  std::vector<size_t> sizes = {size_t(5) << 20, size_t(20) << 20};
  if (argc > 1) sizes = {static_cast<size_t>(std::atof(argv[1]) * (1 << 20))};
  const bool panel = argc <= 2 || std::string(argv[2]) != "viewer";
  const bool viewer = argc <= 2 || std::string(argv[2]) != "panel";
  for (size_t size : sizes) {
    const std::string mb = std::to_string(size >> 20) + "MB";
    for (bool breaks : {true, false}) {
      const std::string name = mb + (breaks ? " lines" : " line");
      const std::string text = recordsText(size, breaks);
      if (viewer) viewerSteps(home.path(), name, text);
      if (panel) panelSteps(name, text);
    }
  }
  std::printf("\nstep                   size   lines ms  one line ms  ratio   longest hold: lines, one line (ms)\n");
  for (const std::string& step : gSteps)
    for (size_t size : sizes) {
      const std::string mb = std::to_string(size >> 20) + "MB";
      const Figure lines = gFigures[step][mb + " lines"], line = gFigures[step][mb + " line"];
      std::printf("%-22s %5s %10.0f %12.0f %6.2f   %7.0f %7.0f\n", step.c_str(), mb.c_str(), lines.ms, line.ms,
                  lines.ms > 0 ? line.ms / lines.ms : 0.0, lines.held, line.held);
    }
  return 0;
}
