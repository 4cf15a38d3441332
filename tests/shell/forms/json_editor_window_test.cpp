#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "json_forms_env.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/Settings.h"
#include "shell/forms/JsonEditorParent.h"
#include "shell/forms/PageSetup.h"
#include "shell/forms/SharedStyles.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmViewJSON.h"
#include "shell/forms/ValueColumnDelegate.h"
#include "support/CellEditing.h"
#include "support/FileSizeLimit.h"
#include "support/WindowFit.h"
#include "workspaces/ServerWaitCheck.h"

namespace {

using json = nlohmann::ordered_json;

// A database window as the editor sees it.
class StandInWindow : public QWidget, public IJsonEditorParent {
 public:
  void JSON1Click(TfrmJSON& sender) override {
    ++exports;
    exportedRows = sender.tlJson->rowCount();
  }
  bool popSaveAsNewCollButtonClick(TfrmJSON& sender, const std::string& name, int index) override {
    saves.emplace_back(name, index);
    savedRows = sender.tlJson->rowCount();
    return !name.empty();
  }
  int exports = 0;
  int exportedRows = 0;
  int savedRows = 0;
  std::vector<std::pair<std::string, int>> saves;
};

class EditorTest : public JsonFormsEnv {
 protected:
  void load(TfrmJSON& editor, const char* text) {
    editor.jsonBase = json::parse(text);
    editor.loadJson(editor.jsonBase);
  }
  QModelIndex at(TfrmJSON& editor, int row, int column) { return editor.tlJson->index(row, column); }
  std::string fileText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }
  // A list of 50,000 rows of four members, for the exports that take a
  // while (seconds under the sanitizers).
  static std::string manyRows() {
    std::string rows = "[";
    for (int i = 0; i < 50000; ++i)
      rows += std::string(i ? "," : "") + R"({"name":"row number )" + std::to_string(i) + R"(","n":)" +
              std::to_string(i) + R"(,"note":"a note <&> of the row","more":"more text"})";
    return rows + "]";
  }
};

TEST_F(EditorTest, OkWithoutEditsGivesTheValueBack) {
  for (const char* text : {R"([{"a":1}])", "[]", "{}", R"([1,null,3,"  "])", R"({"value":1})",
                           R"([{"a":1},null,{"b":"01234"}])", R"({"x":"say \"hi\""})"}) {
    SCOPED_TRACE(text);
    TfrmJSON editor(nullptr);
    EXPECT_EQ(editor.windowTitle(), "Edit JSON");
    load(editor, text);
    EXPECT_FALSE(editor.modified());
    editor.bOKClick();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(editor.jsonBase, json::parse(text));
  }
  EXPECT_TRUE(store()->contains("editJson/geometry"));
}

TEST_F(EditorTest, EditedGridIsRebuilt) {
  TfrmJSON editor(nullptr);
  load(editor, R"([{"a":1,"b":"x"}])");
  ASSERT_TRUE(editor.tlJson->setData(at(editor, 0, 0), "-5", Qt::EditRole));
  EXPECT_TRUE(editor.modified());
  editor.bOKClick();
  EXPECT_EQ(editor.jsonBase, json::parse(R"([{"a":-5,"b":"x"}])"));

  TfrmJSON cancelled(nullptr);
  load(cancelled, R"({"a":1})");
  cancelled.tlJson->setData(at(cancelled, 0, 0), "2", Qt::EditRole);
  cancelled.bCancelClick();
  EXPECT_EQ(cancelled.jsonBase, json::parse(R"({"a":1})"));
}

TEST_F(EditorTest, DocumentsAndAttributes) {
  TfrmJSON editor(nullptr);
  load(editor, "{}");
  editor.bAddDocumentClick();  // no column yet: nothing
  EXPECT_EQ(editor.tlJson->rowCount(), 0);
  EXPECT_TRUE(editor.bAddAttribute->isEnabled());
  editor.eAttributeName->setText("  ");
  editor.popAddAttributeButtonClick(1);
  editor.eAttributeName->setText("Name");
  editor.popAddAttributeButtonClick(1);
  editor.eAttributeName->setText("NAME");
  editor.popAddAttributeButtonClick(1);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second, "Atribute name is not specified.");
  EXPECT_EQ(messages[1].second, "Such attrubute already exists.");
  ASSERT_EQ(editor.tlJson->columnCount(), 1);
  EXPECT_EQ(editor.tlJson->column(0).width, 100);
  editor.bAddDocumentClick();
  editor.bAddDocumentClick();
  ASSERT_EQ(editor.tlJson->rowCount(), 2);
  editor.tlJson->setData(at(editor, 0, 0), "a", Qt::EditRole);
  editor.tlJson->setData(at(editor, 1, 0), "b", Qt::EditRole);
  editor.tlJsonView->setCurrentIndex(at(editor, 1, 0));
  editor.bClearCellClick();
  EXPECT_TRUE(editor.tlJson->topRow(1)->value(0).isNull());
  editor.bAddDocumentClick();
  editor.tlJson->setData(at(editor, 2, 0), "c", Qt::EditRole);
  editor.tlJson->setRowSelected(editor.tlJson->topRow(2), false);
  editor.tlJson->setRowSelected(editor.tlJson->topRow(0), true);
  editor.tlJson->setRowSelected(editor.tlJson->topRow(1), true);
  editor.bDeleteDocumentClick();
  ASSERT_EQ(editor.tlJson->rowCount(), 1);
  editor.bOKClick();
  EXPECT_EQ(editor.jsonBase, json::parse(R"({"Name":"c"})"));

  TfrmJSON plain(nullptr);
  load(plain, "[1,2]");
  EXPECT_FALSE(plain.bAddAttribute->isEnabled());
}

TEST_F(EditorTest, ViewedDocumentGoesIntoTheRowShownLast) {
  TfrmJSON editor(nullptr);
  load(editor, R"([{"a":1},{"a":2},{"a":3}])");
  editor.tlJson->setFocusedRow(editor.tlJson->topRow(0));
  onNextModal([](QWidget* modal) {
    auto* viewer = qobject_cast<TfrmViewJSON*>(modal);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(*viewer->jsonObj, json::parse(R"({"a":1})"));
    viewer->bNextClick();
    viewer->memoJSON->setPlainText(R"({"a":20,"b":[1,2]})");
    viewer->bOKClick();
  });
  editor.viewAsJsonDocument(false);
  EXPECT_EQ(cellTextOf(editor.tlJson->topRow(0)->value(0)), "1");
  EXPECT_EQ(cellTextOf(editor.tlJson->topRow(1)->value(0)), "20");
  ASSERT_EQ(editor.tlJson->columnCount(), 2);
  EXPECT_EQ(editor.tlJson->column(1).caption, "b");

  onNextModal([](QWidget* modal) {
    auto* viewer = qobject_cast<TfrmViewJSON*>(modal);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(*viewer->jsonObj, json::object());
    viewer->memoJSON->setPlainText(R"({"a":4})");
    viewer->bOKClick();
  });
  editor.viewAsJsonDocument(true);
  ASSERT_EQ(editor.tlJson->rowCount(), 4);
  editor.bOKClick();
  EXPECT_EQ(editor.jsonBase, json::parse(R"([{"a":1},{"a":20,"b":[1,2]},{"a":3},{"a":4}])"));
}

// A document the viewer reached by "Previous document" or "Next document"
// and confirmed with OK goes back into its row as the one viewed first does:
// what comes back as it was shown keeps its cell and the value the row was
// given (a text's blanks, a text that reads as a number or a date, a whole
// double, -0.0, digits a double does not hold); a member changed there is
// the only change.
TEST_F(EditorTest, ADocumentReachedByPagingKeepsWhatItWasGiven) {
  const std::string member =
      R"("pad":"  padded  ","num":"12","when":"1/2/2020 10:00:00 AM","n":7.0,"z":-0.0,)"
      R"("big":12345678901234567890,"nested":{"w":7.0,"s":" s "})";
  const std::string given = "[{\"case\":\"c1\"," + member + "},{\"case\":\"c2\"," + member + "}]";
  const struct {
    const char* name;
    int from;  // the row viewed first
    bool next;
    bool change;  // "case" changed on the page reached
  } cases[] = {{"next", 0, true, false}, {"previous", 1, false, false}, {"next, changed", 0, true, true}};
  for (const auto& c : cases) {
    for (bool byText : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byText ? ", numbers by text" : ""));
      TfrmJSON editor(nullptr);
      editor.setNumbersByText(byText);
      load(editor, given.c_str());
      editor.tlJson->setFocusedRow(editor.tlJson->topRow(c.from));
      onNextModal([&c](QWidget* modal) {
        auto* viewer = qobject_cast<TfrmViewJSON*>(modal);
        ASSERT_NE(viewer, nullptr);
        if (c.next)
          viewer->bNextClick();
        else
          viewer->bPrevClick();
        if (c.change) {
          json shown = json::parse(viewer->memoJSON->toPlainText().toStdString());
          shown["case"] = "changed";
          viewer->memoJSON->setPlainText(QString::fromStdString(shown.dump()));
        }
        viewer->bOKClick();
      });
      editor.viewAsJsonDocument(false);
      editor.bOKClick();
      json expected = json::parse(given);
      if (c.change) expected[1 - c.from]["case"] = "changed";
      EXPECT_EQ(editor.jsonBase.dump(), expected.dump());
    }
  }
}

// A value typed into a cell whose editor is still open is the row's value
// for every command that takes the row: OK, viewing the row as a document
// (the viewer shows it, and its OK writes the document back over the row)
// and the grid's exports.
TEST_F(EditorTest, AValueTypedIntoAnOpenCellEditorIsTakenByEveryCommand) {
  const std::string file = (tmp.path() / "typed.txt").string();
  struct Command {
    const char* name;
    std::function<void(TfrmJSON&)> run;
  };
  const Command commands[] = {
      {"OK", [](TfrmJSON& editor) { editor.bOKClick(); }},
      {"view as document",
       [](TfrmJSON& editor) {
         onNextModal([](QWidget* modal) {
           auto* viewer = qobject_cast<TfrmViewJSON*>(modal);
           ASSERT_NE(viewer, nullptr);
           EXPECT_EQ(*viewer->jsonObj, json::parse(R"({"a":7})"));
           viewer->bOKClick();
         });
         editor.viewAsJsonDocument(false);
         editor.bOKClick();
       }},
      {"export as text", [&](TfrmJSON& editor) {
         chosenFile = QString::fromStdString(file);
         editor.exportTextClick();
         EXPECT_EQ(fileText(file).find("1\r\n"), std::string::npos) << fileText(file);
         EXPECT_NE(fileText(file).find("7\r\n"), std::string::npos) << fileText(file);
         editor.bOKClick();
       }}};
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    TfrmJSON editor(nullptr);
    load(editor, R"([{"a":1},{"a":2}])");
    editor.show();
    editor.tlJson->setFocusedRow(editor.tlJson->topRow(0));
    ASSERT_NE(rudo::test::typeWithoutLeaving(editor.tlJsonView, at(editor, 0, 0), "7"), nullptr);
    c.run(editor);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(editor.jsonBase, json::parse(R"([{"a":7},{"a":2}])"));
  }
}

TEST_F(EditorTest, ReadOnlyGridOnlyShowsDocuments) {
  TfrmJSON editor(nullptr);
  load(editor, R"([{"a":1}])");
  editor.setCommandBarEnabled(false);
  editor.tlJson->setFocusedRow(editor.tlJson->topRow(0));
  onNextModal([](QWidget* modal) {
    auto* viewer = qobject_cast<TfrmViewJSON*>(modal);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->memoJSON->isReadOnly());
    EXPECT_FALSE(viewer->bLoad->isEnabled());
    viewer->bOKClick();
  });
  editor.viewAsJsonDocument(false);
  EXPECT_FALSE(editor.modified());
}

TEST_F(EditorTest, JsonExportAndNewCollectionGoThroughTheParent) {
  StandInWindow window;
  struct Case {
    const char* cls;
    bool exports;
    bool newCollection;
  };
  const Case cases[] = {{"TfrmMongoDBView", true, true},  {"TfrmCassView", true, false},
                        {"TfrmHBaseView", true, false},   {"TfrmCouchDBView", true, false},
                        {"TfrmCouchBaseView", true, false}, {"TfrmOracleView", false, false},
                        {"", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    window.exports = 0;
    window.saves.clear();
    TfrmJSON editor(nullptr);
    editor.frmParent = &window;
    editor.frmParentClass = c.cls;
    load(editor, R"([{"a":1},{"a":2}])");
    editor.show();
    EXPECT_EQ(editor.miAsNewCollection->isVisible(), c.newCollection);
    editor.exportJsonClick();
    EXPECT_EQ(window.exports, c.exports ? 1 : 0);
    if (c.exports) {
      EXPECT_EQ(window.exportedRows, 2);
    }
    editor.eSaveAsColl->setText("copy");
    editor.popSaveAsNewCollButtonClick(1);
    ASSERT_EQ(window.saves.size(), c.newCollection ? 1u : 0u);
    if (c.newCollection) {
      EXPECT_EQ(window.saves[0], std::make_pair(std::string("copy"), 1));
      EXPECT_EQ(window.savedRows, 2);
    }
    editor.hide();
  }
}

TEST_F(EditorTest, GridExportsAndCopies) {
  TfrmJSON editor(nullptr);
  load(editor, "[]");
  editor.exportTextClick();
  EXPECT_TRUE(choices.empty());  // no rows: nothing
  load(editor, R"([{"name":"Ann","n":1},{"name":"Bo"}])");
  struct Case {
    void (TfrmJSON::*command)();
    const char* file;
    const char* suffix;
    const char* start;
  };
  const Case cases[] = {{&TfrmJSON::exportTextClick, "g.txt", "txt", "name n"},
                        {&TfrmJSON::exportExcelClick, "g.xlsx", "xlsx", "PK"},
                        {&TfrmJSON::exportHtmlClick, "g.html", "html", "<!DOCTYPE html>"},
                        {&TfrmJSON::exportXmlClick, "g.xml", "xml", "<?xml"},
                        {&TfrmJSON::exportPdfClick, "g.pdf", "pdf", "%PDF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (tmp.path() / c.file).string();
    chosenFile = QString::fromStdString(path);
    (editor.*c.command)();
    EXPECT_EQ(choices.back().title, "Save Data");
    EXPECT_EQ(choices.back().defaultSuffix, c.suffix);
    EXPECT_EQ(fileText(path).rfind(c.start, 0), 0u);
  }
  editor.copyAllClick();
  EXPECT_EQ(QApplication::clipboard()->text(), "Ann\t1\r\nBo\t\r\n");
}

// An export or a print of many rows runs off the user-interface thread, with
// progress and Cancel while another window takes a click: Cancel of an
// export says so and leaves the file chosen for it with its old bytes and
// nothing beside it, in every format; without Cancel the file holds every
// row. Cancel of a print prints nothing.
TEST_F(EditorTest, AnExportOrPrintOfManyRowsShowsProgressAndCancelKeepsTheFile) {
  TfrmJSON editor(nullptr);
  load(editor, manyRows().c_str());
  editor.show();
  const std::filesystem::path folder = tmp.path() / "exports";
  std::filesystem::create_directory(folder);
  const std::pair<void (TfrmJSON::*)(), const char*> cases[] = {{&TfrmJSON::exportTextClick, "g.txt"},
                                                                {&TfrmJSON::exportExcelClick, "g.xlsx"},
                                                                {&TfrmJSON::exportHtmlClick, "g.html"},
                                                                {&TfrmJSON::exportXmlClick, "g.xml"}};
  for (const auto& [command, name] : cases) {
    SCOPED_TRACE(name);
    const std::string path = (folder / name).string();
    {
      std::ofstream old(path, std::ios::binary);
      old << "old bytes";
    }
    chosenFile = QString::fromStdString(path);
    messages.clear();
    QCoreApplication::processEvents();
    {
      rudo::test::ServerWaitCheck wait("Exporting the grid...");
      (editor.*command)();
      wait.expectSeen();
    }
    EXPECT_EQ(fileText(path), "old bytes");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, TMessageKind::Information);
    EXPECT_EQ(messages[0].second.toStdString(),
              "The export was cancelled. The file " + path + " is as it was before the export.");
    std::filesystem::remove(path);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  const std::string path = (folder / "all.txt").string();
  chosenFile = QString::fromStdString(path);
  messages.clear();
  QCoreApplication::processEvents();
  editor.exportTextClick();
  EXPECT_TRUE(messages.empty());
  const std::string text = fileText(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50001);
  EXPECT_NE(text.find("row number 49999 "), std::string::npos);

  // Printed (to a PDF file), the same: Cancel prints nothing; a few rows
  // print as before.
  const std::string printed = (folder / "printed.pdf").string();
  const auto printToFile = [printed](QWidget* modal) {
    if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
      // Accepting takes the dialog's choices: the file is named after it.
      dialog->accept();
      dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
      dialog->printer()->setOutputFileName(QString::fromStdString(printed));
    }
  };
  QCoreApplication::processEvents();
  onNextModal(printToFile);
  {
    rudo::test::ServerWaitCheck wait("Printing the grid...");
    editor.printClick();
    wait.expectSeen();
  }
  EXPECT_FALSE(std::filesystem::exists(printed));
  load(editor, R"([{"name":"Ann"},{"name":"Bo"}])");
  QCoreApplication::processEvents();
  onNextModal(printToFile);
  editor.printClick();
  EXPECT_EQ(fileText(printed).rfind("%PDF", 0), 0u);
  EXPECT_TRUE(messages.empty());
}

// An export of many rows whose Cancel came only once the file was written
// (it had its name) says that the grid was exported: the user who pressed
// Cancel would take it for the file as it was.
TEST_F(EditorTest, AnExportThatEndedBeforeCancelTookEffectSaysSo) {
  TfrmJSON editor(nullptr);
  load(editor, manyRows().c_str());
  editor.show();
  const std::string path = (tmp.path() / "g.txt").string();
  {
    std::ofstream old(path, std::ios::binary);
    old << "old bytes";
  }
  chosenFile = QString::fromStdString(path);
  QCoreApplication::processEvents();  // the user's next click comes from the event loop
  {
    // Cancel is pressed once the file under the name holds the export.
    rudo::test::ServerWaitCheck wait("Exporting the grid...", [&] {
      for (int i = 0; i < 12000 && QFileInfo(chosenFile).size() == 9; ++i) QThread::msleep(10);
    });
    editor.exportTextClick();
    wait.expectSeen();
  }
  const std::string text = fileText(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50001);
  EXPECT_NE(text.find("row number 49999 "), std::string::npos);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Information);
  EXPECT_EQ(messages[0].second.toStdString(),
            "The grid was exported to " + path + ": the export had ended before Cancel took effect.");
}

// An export that cannot be written whole (here a size limit, as a full disk)
// says why and leaves the file of that name as it was, with nothing beside it.
TEST_F(EditorTest, GridExportsToAFullDiskSayWhyAndKeepTheFile) {
  TfrmJSON editor(nullptr);
  std::string rows = "[";
  for (int i = 0; i < 200; ++i) rows += std::string(i ? "," : "") + R"({"name":"row number )" + std::to_string(i) + R"("})";
  load(editor, (rows + "]").c_str());
  const std::filesystem::path folder = tmp.path() / "exports";
  std::filesystem::create_directory(folder);
  const std::pair<void (TfrmJSON::*)(), const char*> cases[] = {{&TfrmJSON::exportTextClick, "g.txt"},
                                                                {&TfrmJSON::exportExcelClick, "g.xlsx"},
                                                                {&TfrmJSON::exportHtmlClick, "g.html"},
                                                                {&TfrmJSON::exportXmlClick, "g.xml"},
                                                                {&TfrmJSON::exportPdfClick, "g.pdf"}};
  for (const auto& [command, name] : cases) {
    SCOPED_TRACE(name);
    const std::string path = (folder / name).string();
    { std::ofstream(path) << "kept"; }
    chosenFile = QString::fromStdString(path);
    messages.clear();
    {
      rudo::test::FileSizeLimit full(1024);
      (editor.*command)();
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, TMessageKind::Error);
    EXPECT_TRUE(messages[0].second.startsWith(QString::fromStdString("Unable to write file " + path + ": ")))
        << messages[0].second.toStdString();
    EXPECT_TRUE(messages[0].second.contains("File too large")) << messages[0].second.toStdString();
    EXPECT_EQ(fileText(path), "kept");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{name});
    std::filesystem::remove(path);
  }
}

// With "Row Auto Height" off every row is one line high, whatever its text;
// the alternate-row colour fills every cell of an odd row, not only the
// cells drawn as pictures.
TEST_F(EditorTest, RowsOneLineHighAndAlternateRowsInEveryCell) {
  TfrmJSON editor(nullptr);
  load(editor, R"([{"a":"first\nsecond\nthird","n":1},{"a":"x","n":2},{"a":"y","n":3}])");
  editor.tlJsonView->setRowAutoHeight(false);
  editor.resize(800, 500);
  editor.show();
  editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  GridView* view = editor.tlJsonView;
  view->clearSelection();
  view->setCurrentIndex(QModelIndex());
  const int line = view->visualRect(at(editor, 1, 0)).height();
  EXPECT_EQ(view->visualRect(at(editor, 0, 0)).height(), line);
  EXPECT_LT(line, 3 * view->fontMetrics().height());

  const QImage shot = view->viewport()->grab().toImage();
  for (int column : {0, 1}) {
    const QRect cell = view->visualRect(at(editor, 1, column));
    const QPoint corner = cell.topLeft() + QPoint(2, 2);
    EXPECT_EQ(QColor(shot.pixel(corner * shot.devicePixelRatio())), stripeColour(view->palette()))
        << "column " << column;
  }

  editor.tlJsonView->setRowAutoHeight(true);
  QCoreApplication::processEvents();
  EXPECT_GE(view->visualRect(at(editor, 0, 0)).height(), 3 * view->fontMetrics().height());
}

TEST_F(EditorTest, PrintUsesThePageSetup) {
  TfrmJSON editor(nullptr);
  load(editor, R"([{"name":"Ann"}])");
  const QPageLayout before = pageSetupLayout();
  setPageSetupLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF(7, 7, 7, 7)));
  QPageLayout seen;
  onNextModal([&seen](QWidget* modal) {
    if (auto* d = qobject_cast<QPrintDialog*>(modal)) {
      seen = d->printer()->pageLayout();
      d->reject();
    }
  });
  editor.printClick();
  setPageSetupLayout(before);
  EXPECT_EQ(seen.orientation(), QPageLayout::Landscape);
  EXPECT_EQ(seen.pageSize().id(), QPageSize::A5);
}

TEST_F(EditorTest, EditJsonOfAPanelText) {
  GridModel grid;
  grid.addColumn("doc");
  GridRow* row = grid.addRow();
  TfrmJSON owner(nullptr);
  TValuePanel& panel = *owner.panelBlob;
  panel.popupInit(&grid, row, 0);
  ASSERT_TRUE(panel.text().isEmpty());
  onNextModal([](QWidget* modal) {
    auto* nested = qobject_cast<TfrmJSON*>(modal);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->jsonBase, json::object());
    nested->eAttributeName->setText("k");
    nested->popAddAttributeButtonClick(1);
    nested->bAddDocumentClick();
    nested->tlJson->setData(nested->tlJson->index(0, 0), "v", Qt::EditRole);
    nested->bOKClick();
  });
  panel.bEditJsonClick();
  EXPECT_EQ(panel.text().toStdString(), "{\n  \"k\": \"v\"\n}");
  EXPECT_TRUE(panel.changed());
  panel.popupClose();
  EXPECT_EQ(cellTextOf(row->value(0)), "{\n  \"k\": \"v\"\n}");

  // A change of letter case only is a change.
  panel.popupInit(&grid, row, 0);
  onNextModal([](QWidget* modal) {
    auto* nested = qobject_cast<TfrmJSON*>(modal);
    ASSERT_NE(nested, nullptr);
    nested->tlJson->setData(nested->tlJson->index(0, 0), "V", Qt::EditRole);
    nested->bOKClick();
  });
  panel.bEditJsonClick();
  EXPECT_EQ(panel.text().toStdString(), "{\n  \"k\": \"V\"\n}");
  panel.popupClose();

  // Cancel leaves an empty cell empty.
  grid.setValue(row, 0, Variant::Null());
  panel.popupInit(&grid, row, 0);
  onNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  panel.bEditJsonClick();
  panel.popupClose();
  EXPECT_TRUE(row->value(0).isNull());

  panel.popupInit(&grid, row, 0);
  panel.memoBlob->setPlainText("[1,");
  panel.bEditJsonClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Invalid JSON document.");
  panel.popupClose();
}

// One cell changed through the panel's "Edit JSON": every member and item
// the user did not touch comes back as it was given (blanks and control
// characters at a text's ends, a double quote, a double that is a whole
// number, -0.0, numbers a double cannot hold with their digits, nested
// values), in an object, a list of objects and a list of plain values (and
// a null and an empty object among objects); a removed row takes only its
// own value with it.
TEST_F(EditorTest, OneCellChangedLeavesEveryOtherValueAsGiven) {
  const std::string member =
      R"("pad":"  padded  ","quote":"say \"hi\"","ctl":"\u0007bell\t","n":7.0,"z":-0.0,"e":1E2,)"
      R"("big":12345678901234567890,"u65":18446744073709551617,"s65":-18446744073709551617,)"
      R"("long":0.10000000000000000000000000000001,"tiny":123.456e-789,"huge":1e400,)"
      R"("nested":{"q":"\"","w":7.0,"s":" s ","u65":18446744073709551617},)"
      R"("list":[" a ",7.0,null,"",0.30000000000000001])";
  const struct {
    std::string given;
    int row;  // the row whose first cell is changed
    int removed;  // a row removed first, or -1
    std::function<void(json&)> change;
  } cases[] = {
      {"{\"case\":\"c\"," + member + "}", 0, -1, [](json& v) { v["case"] = "changed"; }},
      {"[{\"case\":\"c1\"," + member + "},{\"case\":\"c2\"," + member + "},{\"case\":\"c3\",\"n\":7.0}]", 1,
       0,
       [](json& v) {
         v.erase(v.begin());
         v[0]["case"] = "changed";
       }},
      {R"([" a ",7.0,-0.0,"\u0007x","b",{"k":" v "},18446744073709551617,2.5e-400])", 4, 0,
       [](json& v) {
         v.erase(v.begin());
         v[3] = "changed";
       }},
      // An empty object and a null among objects give their rows no cell.
      {R"([{"case":"c1","n":7.0},{},null,{"case":"c4","e":{}},null])", 3, 0,
       [](json& v) {
         v.erase(v.begin());
         v[2]["case"] = "changed";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    GridModel grid;
    grid.addColumn("doc");
    GridRow* row = grid.addRow();
    grid.setValue(row, 0, Variant::ansiText(c.given));
    TfrmJSON owner(nullptr);
    TValuePanel& panel = *owner.panelBlob;
    panel.popupInit(&grid, row, 0);
    onNextModal([&c](QWidget* modal) {
      auto* editor = qobject_cast<TfrmJSON*>(modal);
      ASSERT_NE(editor, nullptr);
      GridModel& g = *editor->tlJson;
      int at = c.row;
      if (c.removed >= 0) {
        for (int r = 0; r < g.topRowCount(); ++r) g.setRowSelected(g.topRow(r), r == c.removed);
        editor->bDeleteDocumentClick();
        --at;
      }
      ASSERT_TRUE(g.setData(g.indexOf(g.topRow(at), 0), "changed", Qt::EditRole));
      editor->bOKClick();
    });
    panel.bEditJsonClick();
    json expected = parseExactJsonText(c.given);
    c.change(expected);
    EXPECT_EQ(jsonTextWithNumbers(parseExactJsonText(panel.text().toStdString()), -1),
              jsonTextWithNumbers(expected, -1));
    panel.popupClose();
  }
}

TEST_F(EditorTest, ValueCellsAreDrawnAndEdited) {
  showJsonIcon = "Y";
  TfrmJSON editor(nullptr);
  load(editor, R"([{"bin":"&base64;AAECAw==","json":{"a":1},"text":"t"}])");
  editor.resize(600, 300);
  editor.show();
  QPixmap shot(editor.size());
  editor.render(&shot);  // draws the binary and JSON cells as pictures
  editor.tlJsonView->setCurrentIndex(at(editor, 0, 0));
  editor.tlJsonView->edit(at(editor, 0, 0));
  auto* binaryEditor = qobject_cast<QLineEdit*>(editor.tlJsonView->indexWidget(at(editor, 0, 0)));
  ASSERT_NE(binaryEditor, nullptr);
  EXPECT_TRUE(binaryEditor->isReadOnly());
  EXPECT_TRUE(binaryEditor->text().isEmpty());
  editor.tlJsonView->setCurrentIndex(at(editor, 0, 2));
  editor.tlJsonView->edit(at(editor, 0, 2));
  auto* textEditor = qobject_cast<QLineEdit*>(editor.tlJsonView->indexWidget(at(editor, 0, 2)));
  ASSERT_NE(textEditor, nullptr);
  EXPECT_FALSE(textEditor->isReadOnly());
  textEditor->setText("typed");
  editor.bOKClick();  // a pending edit is committed first
  EXPECT_EQ(editor.jsonBase[0]["text"], "typed");
  EXPECT_EQ(editor.jsonBase[0]["bin"], "&base64;AAECAw==");
  showJsonIcon = "N";
}

// At its own size the editor shows every control and its grid's captions whole.
TEST_F(EditorTest, FitsItsOwnSize) {
  TfrmJSON editor(nullptr);
  load(editor, R"([{"name":"Ann","address":{"city":"Oslo"},"Document Attribute With A Long Name":1}])");
  editor.show();
  QTest::qWait(10);
  EXPECT_EQ(rudo::test::fitProblems(&editor, &editor, "json-editor").join("\n").toStdString(), "");
}

// The editor's pop-ups (modal: checked while open, then cancelled) lie on
// the screen with their captions whole, the editor at its own size.
TEST_F(EditorTest, EveryPopupFitsTheScreen) {
  StandInWindow window;
  TfrmJSON editor(nullptr);
  editor.frmParent = &window;
  editor.frmParentClass = "TfrmMongoDBView";
  load(editor, R"([{"name":"Ann","address":{"city":"Oslo"}}])");
  editor.show();
  QTest::qWait(10);
  const auto none = [] { return static_cast<QWidget*>(nullptr); };
  const std::vector<rudo::test::PopupCase> cases = {
      {"popAddAttribute", [&] { editor.bAddAttributeClick(); return none(); }, editor.popAddAttribute},
      {"popSaveAsNewColl", [&] { editor.asNewCollectionClick(); return none(); }, editor.popSaveAsNewColl},
      {"panelBlob",
       [&] {
         const QModelIndex index = at(editor, 0, editor.tlJson->columnCount() - 1);
         const QRect cell = editor.tlJsonView->visualRect(index);
         editor.panelBlob->popup(editor.tlJson, editor.tlJson->rowAt(index), index.column(),
                                 editor.tlJsonView->viewport()->mapToGlobal(cell.bottomLeft()));
         return none();
       },
       editor.panelBlob},
  };
  QStringList names;
  for (const auto& c : cases) names << c.name;
  names.sort();
  EXPECT_EQ(rudo::test::popupNames(&editor), names);
  EXPECT_EQ(rudo::test::popupsFitProblems(cases, "json-editor-popup").join("\n").toStdString(), "");
}

}  // namespace
