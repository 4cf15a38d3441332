#pragma once

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ShellFormsEnv.h"
#include "access/bson/RegionalFormat.h"
#include "shell/forms/JsonFormHooks.h"
#include "support/NextModal.h"

// The shell's test environment with the JSON windows' outside actions
// replaced: file choices answer from `chosenFile` (and are recorded), the
// desktop's "open" records the files instead of starting a program; and a
// fixed regional format.
class JsonFormsEnv : public ShellFormsEnv {
 protected:
  // A JSON text of one line of `size` bytes or a little more, as a server
  // gives a compact document or a compact export is written.
  static std::string oneLineJson(size_t size) {
    std::string text = R"({"case":"x","long":")" + std::string(1000, 'l') + R"(","records":[)";
    for (int i = 0; text.size() < size; ++i)
      text += (i ? R"(,{"id":)" : R"({"id":)") + std::to_string(i) + R"(,"name":"r\u00e9 )" +
              std::to_string(i) + R"(","n":1.10,"nested":{"a":[1,-0,"\u2028"],"b":null}})";
    return text + "]}";
  }
  void SetUp() override {
    ShellFormsEnv::SetUp();
    savedFormat = regionalFormat();
    setRegionalFormat({"M/d/yyyy", "h:mm:ss AP", '.'});
    JsonFormHooks::setFileChooser([this](const TFileChoice& c) {
      choices.push_back(c);
      return chosenFile;
    });
    JsonFormHooks::setFileOpener([this](const QString& path) {
      opened.push_back(path);
      return true;
    });
  }
  void TearDown() override {
    JsonFormHooks::setFileChooser({});
    JsonFormHooks::setFileOpener({});
    setRegionalFormat(savedFormat);
    ShellFormsEnv::TearDown();
  }

  // Runs `act` on the next modal dialog once it is shown (by an exec that
  // follows this call).
  static void onNextModal(std::function<void(QWidget*)> act) { rudo::test::onNextModal<QWidget>(std::move(act), 200, false); }

  static std::string pngBytes() {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data.toStdString();
  }

  RegionalFormat savedFormat;
  QString chosenFile;
  std::vector<TFileChoice> choices;
  std::vector<QString> opened;
};
