// The workspace windows' value panel, "View as JSON Document", query
// templates, query files and grid exports.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "access/bson/Base64.h"
#include "core/MemoryServer.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/core/CellTyping.h"
#include "shell/core/DataFolder.h"
#include "shell/core/GridExport.h"
#include "shell/core/QueryTemplates.h"
#include "shell/core/Settings.h"
#include "shell/core/ValuePanelData.h"
#include "shell/forms/DBWindowDispatcher.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmJSON.h"
#include "shell/forms/TfrmMain.h"
#include "shell/forms/TfrmViewJSON.h"
#include "shell/forms/json_forms_env.h"
#include "support/EditorTyping.h"
#include "support/FileSizeLimit.h"
#include "support/FullDevice.h"
#include "support/QueryFileForms.h"
#include "support/StoppedExport.h"
#include "support/TestPaths.h"
#include "workspaces/frame/TfrmWorkspace.h"

namespace {

const std::string kCass = R"({"dbtype":"Cassandra","host":"cass.local","port":9160})";

class TCommandsWorkspace : public TfrmWorkspace {
 public:
  explicit TCommandsWorkspace(TfrmMain& frmMain) : TfrmWorkspace(frmMain, cassandraWorkspaceKind()) {
    viewLoader = &viewServer;
    queryLoader = &queryServer;
  }
  MemoryServer viewServer{3};
  MemoryServer queryServer{2};

 protected:
  bool targetSelected() const override { return true; }
  bool postChanges(GridModel&) override { return true; }
  bool buildDataSource(std::string&, std::string&) override { return false; }
};

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Variant base64Of(const std::string& bytes) {
  return Variant::ansiText("&base64;" + base64Encode(TBytes(bytes.begin(), bytes.end())));
}

class WorkspaceCommands : public JsonFormsEnv {
 protected:
  void SetUp() override {
    JsonFormsEnv::SetUp();
    setDefaultSettings();
    bit64Warn = false;  // no Oracle client warning from the main window's timer
    frm = std::make_unique<TfrmMain>();
    frm->resize(1000, 800);
    frm->show();
    previous = registerDBWindowKind("Cassandra", [](TDBWindowOpening& opening) -> TfrmDBWindow* {
      auto* w = new TCommandsWorkspace(opening.frmMain);
      opening.adopt(w);
      return w;
    });
    w = dynamic_cast<TCommandsWorkspace*>(frm->openDBWindow("Cassandra", kCass, "MDIChildType"));
    ASSERT_NE(w, nullptr);
    w->loadView(static_cast<QObject*>(w->bRefresh));
    grid = w->viewGrid;
  }
  void TearDown() override {
    frm.reset();
    registerDBWindowKind("Cassandra", std::move(previous));
    JsonFormsEnv::TearDown();
  }
  GridRow* shown(int i) const { return grid->rowAt(grid->index(i, 0)); }
  std::string status(GridRow* row) const { return cellTextOf(grid->rowStatus(row)); }

  std::unique_ptr<TfrmMain> frm;
  TDBWindowFactory previous;
  TCommandsWorkspace* w = nullptr;
  GridModel* grid = nullptr;
};

TEST_F(WorkspaceCommands, ThePanelOpensOnThePageTheValueNeedsAndFollowsTheEditPanel) {
  TValuePanel* panel = w->panelBlob;
  EXPECT_EQ(panel->pcBlob->tabText(static_cast<int>(TValuePage::DataValue)), "Data Value");
  GridRow* row = shown(0);
  struct Case {
    Variant value;
    TValuePage page;
    bool readOnly;
  } cases[] = {{base64Of(pngBytes()), TValuePage::Image, false},
               {base64Of("plain text é"), TValuePage::DataValue, false},
               {base64Of(std::string("\x00\x01\x02\xff\xfe", 5)), TValuePage::BinaryData, true}};
  for (const Case& c : cases) {
    grid->setValue(row, 1, c.value);
    panel->popupInit(grid, row, 1);
    EXPECT_EQ(panel->activePage(), c.page);
    EXPECT_EQ(panel->memoBlob->isReadOnly(), c.readOnly);
    EXPECT_TRUE(panel->bLoadBlob->isEnabled());
    panel->popupClose();
  }
  EXPECT_EQ(status(row), "");  // nothing changed, nothing marked
  // A disabled edit panel opens the panel read-only, its buttons disabled.
  w->pViewHeader->setEnabled(false);
  panel->popupInit(grid, row, 1);
  EXPECT_TRUE(panel->memoBlob->isReadOnly());
  for (QPushButton* b : {panel->bLoadBlob, panel->bClearBlob, panel->bSaveBlob, panel->bEditJson, panel->bFormatJson})
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
  panel->popupClose();
}

TEST_F(WorkspaceCommands, APanelWriteBackMarksTheRowAndEnablesPostAndUndo) {
  TValuePanel* panel = w->panelBlob;
  // Clear on an unchanged row: Null, "Changed".
  GridRow* row = shown(1);
  panel->popupInit(grid, row, 1);
  panel->bClearBlobClick();
  panel->popupClose();
  EXPECT_TRUE(row->value(1).isNull());
  EXPECT_EQ(status(row), "Changed");
  EXPECT_TRUE(w->bPostChanges->isEnabled());
  EXPECT_TRUE(w->bUndoChanges->isEnabled());
  EXPECT_EQ(grid->changeList().size(), 1u);

  // An inserted row stays "Inserted".
  w->bAddRow->click();
  GridRow* added = grid->focusedRow();
  ASSERT_EQ(status(added), "Inserted");
  panel->popupInit(grid, added, 1);
  panel->memoBlob->setPlainText(QString("line\x01with a control character"));
  panel->popupClose();
  EXPECT_EQ(status(added), "Inserted");
  // Text with a control character is stored as binary data.
  EXPECT_EQ(added->value(1).text().rfind("&base64;", 0), 0u) << added->value(1).text();
  EXPECT_EQ(textOfBytes(binaryValueBytes(added->value(1))), "line\x01with a control character");
}

TEST_F(WorkspaceCommands, EditJsonStartsFromAnEmptyObjectAndFormatRefusesOtherText) {
  TValuePanel* panel = w->panelBlob;
  GridRow* row = shown(0);
  grid->setValue(row, 1, Variant::Null());
  panel->popupInit(grid, row, 1);
  ASSERT_TRUE(panel->bEditJson->isEnabled());
  std::string edited, parentClass;
  onNextModal([&](QWidget* modal) {
    if (auto* editor = qobject_cast<TfrmJSON*>(modal)) {
      edited = editor->jsonBase.dump();
      parentClass = editor->frmParentClass;
    }
    modal->close();
  });
  panel->bEditJson->click();
  EXPECT_EQ(edited, "{}");
  EXPECT_EQ(parentClass, "TfrmCassView");

  panel->memoBlob->setPlainText("not json");
  messages.clear();
  panel->bFormatJson->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "Invalid JSON document.");
  EXPECT_EQ(panel->memoBlob->toPlainText(), "not json");
  panel->memoBlob->setPlainText(R"({"a":[1,2]})");
  panel->bFormatJson->click();
  EXPECT_EQ(panel->memoBlob->toPlainText().count('\n'), 5);
  panel->popupClose();
}

TEST_F(WorkspaceCommands, ViewAsJsonShowsTheFocusedRowReadOnly) {
  GridRow* row = shown(2);
  grid->setValue(row, 0, Variant::ansiText("007"));
  grid->setValue(row, 1, Variant::ansiText(R"({"street":"Main","no":[1,2]})"));
  grid->setValue(row, 2, Variant::ansiText("12"));
  grid->setFocusedRow(row);
  QString shownText;
  bool readOnly = false, loadEnabled = true;
  onNextModal([&](QWidget* modal) {
    if (auto* viewer = qobject_cast<TfrmViewJSON*>(modal)) {
      shownText = viewer->memoJSON->toPlainText();
      readOnly = viewer->memoJSON->isReadOnly();
      loadEnabled = viewer->bLoad->isEnabled();
    }
    modal->close();
  });
  w->actViewJson->trigger();
  EXPECT_EQ(nlohmann::ordered_json::parse(shownText.toStdString()),
            nlohmann::ordered_json::parse(R"({"id":"007","name":{"street":"Main","no":[1,2]},"active":12})"));
  EXPECT_TRUE(readOnly);
  EXPECT_FALSE(loadEnabled);
}

// A template file that is a link to a device taking no bytes: the pop-up
// opens without reading for ever, and closing it says the save failed and
// leaves the link and the device as they were.
TEST_F(WorkspaceCommands, ATemplateSaveToAFullDeviceIsReportedAsFailed) {
  rudo::test::TempDir dir;
  const std::filesystem::path device = rudo::test::makeFullDevice(dir.path());
  if (device.empty()) GTEST_SKIP() << "no device nodes here";
  const std::filesystem::path file = w->templateFile();
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::remove(file);
  std::filesystem::create_symlink(device, file);
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText("select * from ks.t");
  w->bAddTempl->click();
  ASSERT_TRUE(w->popupQueryTempl->isVisible());
  messages.clear();
  w->popupQueryTemplButtonClick(0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, TMessageKind::Error);
  EXPECT_TRUE(messages[0].second.contains("No space left on device")) << messages[0].second.toStdString();
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_TRUE(rudo::test::isCharDevice(device));
  std::filesystem::remove(file);
}

TEST_F(WorkspaceCommands, TemplatesAreSharedThroughTheirFileAndCleanedUpOnClose) {
  const std::string path = dataFolder() + "templates/cassandra.tpl";
  EXPECT_EQ(w->templateFile(), path);
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->setPlainText("  select * from ks.t  ");
  w->bAddTempl->click();
  ASSERT_TRUE(w->popupQueryTempl->isVisible());
  w->popupQueryTemplButtonClick(0);  // Cancel
  EXPECT_FALSE(w->popupQueryTempl->isVisible());
  TQueryTemplateList list;
  ASSERT_TRUE(loadQueryTemplates(path, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].text, "select * from ks.t");
  EXPECT_TRUE(list[0].selected);

  // The same query in other letter case and blanks selects the existing row.
  w->mQuery->setPlainText("\tSELECT * FROM KS.T ");
  w->bAddTempl->click();
  EXPECT_EQ(w->tlQueryTempl->topRowCount(), 1);
  EXPECT_EQ(w->tlQueryTempl->rowAt(w->tlQueryTemplView->currentIndex()), w->tlQueryTempl->topRow(0));
  // Add gives a placeholder row; an empty row and the placeholder go on close.
  w->popupQueryTemplButtonClick(3);
  GridRow* blank = w->tlQueryTempl->addRow();
  w->tlQueryTempl->setValue(blank, 0, Variant::ansiText("  "));
  EXPECT_EQ(cellTextOf(w->tlQueryTempl->topRow(1)->value(0)), kTemplatePlaceholder);
  w->popupQueryTemplButtonClick(0);
  ASSERT_TRUE(loadQueryTemplates(path, list));
  EXPECT_EQ(list.size(), 1u);

  // Use puts the focused template into the editor.
  w->mQuery->clear();
  w->bQueryTempl->click();
  ASSERT_TRUE(w->popupQueryTempl->isVisible());
  // The placeholder held the mark: no row is focused until the user picks one.
  EXPECT_FALSE(w->tlQueryTemplView->currentIndex().isValid());
  w->tlQueryTemplView->setCurrentIndex(w->tlQueryTempl->index(0, 0));
  w->popupQueryTemplButtonClick(1);
  EXPECT_EQ(w->mQuery->toPlainText(), "select * from ks.t");
  EXPECT_FALSE(w->popupQueryTempl->isVisible());

  // The mark chooses the focused row next time; Delete leaves an empty
  // list, which still writes its file.
  w->bQueryTempl->click();
  EXPECT_EQ(w->tlQueryTempl->rowAt(w->tlQueryTemplView->currentIndex()), w->tlQueryTempl->topRow(0));
  w->popupQueryTemplButtonClick(2);
  EXPECT_TRUE(w->popupQueryTempl->isVisible());
  w->popupQueryTemplButtonClick(0);
  ASSERT_TRUE(loadQueryTemplates(path, list));
  EXPECT_TRUE(list.empty());

  // An unreadable file opens the pop-up empty.
  std::ofstream(path, std::ios::trunc) << "garbage";
  messages.clear();
  w->bQueryTempl->click();
  EXPECT_TRUE(w->popupQueryTempl->isVisible());
  EXPECT_EQ(w->tlQueryTempl->topRowCount(), 0);
  w->popupQueryTemplButtonClick(0);
}

// A template file that cannot be read is not replaced by the list the
// pop-up saves on close: its bytes are kept beside it, each under a name of
// its own.
TEST_F(WorkspaceCommands, ATemplateFileThatCannotBeReadIsKeptAsideByTheSave) {
  const std::string path = dataFolder() + "templates/cassandra.tpl";
  const std::string damaged[] = {
      R"([{"query":"select * from ks.a","selected":true},{"query":"select * fr)",  // cut short
      R"({"query":"select * from ks.b"})",                                          // no list
  };
  w->pc->setCurrentWidget(w->tsQuery);
  std::string kept = path + ".unreadable";
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    w->mQuery->setPlainText("select * from ks.c");
    w->bAddTempl->click();
    ASSERT_TRUE(w->popupQueryTempl->isVisible());
    w->popupQueryTemplButtonClick(0);
    EXPECT_EQ(fileText(kept), bytes);
    TQueryTemplateList list;
    ASSERT_TRUE(loadQueryTemplates(path, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "select * from ks.c");
    kept = path + ".unreadable.2";
  }
  // A readable file is replaced as before, nothing more kept aside.
  w->bQueryTempl->click();
  w->popupQueryTemplButtonClick(0);
  EXPECT_FALSE(std::filesystem::exists(path + ".unreadable.3"));
}

// A typed query is kept as typed: the query file and the template hold a
// no-break space, a U+2028 (Shift+Enter) and a line break inside a literal
// unchanged.
TEST_F(WorkspaceCommands, TypedQueriesAreSavedAsTyped) {
  const QString query = QStringLiteral("select * from ks.t\nwhere id = 'x\u00A0y\u2028z\nw'");
  w->pc->setCurrentWidget(w->tsQuery);
  w->mQuery->clear();
  rudo::test::typeInto(w->mQuery, query);
  chosenFile = QString::fromStdString((tmp.path() / "typed.cql").string());
  w->bSaveQuery->click();
  EXPECT_EQ(fileText(chosenFile.toStdString()), query.toStdString());
  w->bAddTempl->click();
  w->popupQueryTemplButtonClick(0);
  TQueryTemplateList list;
  ASSERT_TRUE(loadQueryTemplates(dataFolder() + "templates/cassandra.tpl", list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].text, query.toStdString());
}

// A query file loaded and saved keeps the form it was written in (its line
// breaks, its byte-order mark): unchanged it keeps every byte, with one
// literal changed every byte but that literal's. A file that is no UTF-8
// text is refused and the query the editor holds is kept.
TEST_F(WorkspaceCommands, AQueryFileKeepsItsFormAndAFileThatIsNoTextIsRefused) {
  const std::string lf = "select * from ks.t\nwhere id = 'Ann'\n";
  const std::string in = (tmp.path() / "in.cql").string();
  rudo::test::expectQueryFileFormsKept(
      lf, tmp.path(), w->mQuery,
      [&](const std::string& path) {
        chosenFile = QString::fromStdString(path);
        w->bLoadQuery->click();
      },
      [&](const std::string& path) {
        chosenFile = QString::fromStdString(path);
        w->bSaveQuery->click();
      });
  EXPECT_TRUE(messages.empty());

  w->mQuery->setPlainText("select * from ks.t");
  std::ofstream(in, std::ios::binary) << "select * from ks.t where id = '\xFF\xFE'";
  chosenFile = QString::fromStdString(in);
  w->bLoadQuery->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "The file does not hold UTF-8 text and is not opened.");
  EXPECT_EQ(w->mQuery->toPlainText(), "select * from ks.t");
}

TEST_F(WorkspaceCommands, QueryFilesAndGridExportsWriteTheirFiles) {
  // Query files.
  w->mQuery->setPlainText("select * from ks.t\nwhere id = 'é'");
  chosenFile = QString::fromStdString((tmp.path() / "q.cql").string());
  w->bSaveQuery->click();
  EXPECT_EQ(choices.back().title, "Save CQL To File");
  EXPECT_EQ(choices.back().filter, "CQLFiles (*.cql);;All Files (*.*)");
  w->mQuery->clear();
  w->bLoadQuery->click();
  EXPECT_EQ(choices.back().title, "Load CQL");
  EXPECT_EQ(w->mQuery->toPlainText(), "select * from ks.t\nwhere id = 'é'");

  // Each file export writes its file, with the format's extension.
  auto exportAs = [this](const QString& caption) {
    for (QAction* a : w->popExport->actions())
      if (a->text() == caption) a->trigger();
  };
  struct Case {
    const char* caption;
    const char* extension;
    const char* start;
  } cases[] = {{"Text", "txt", "id"}, {"Excel", "xlsx", "PK"}, {"HTML", "html", "<"}, {"XML", "xml", "<?xml"},
               {"PDF", "pdf", "%PDF"}};
  for (const Case& c : cases) {
    chosenFile = QString::fromStdString((tmp.path() / "grid.dat").string());
    exportAs(c.caption);
    const std::string written = (tmp.path() / (std::string("grid.") + c.extension)).string();
    EXPECT_EQ(fileText(written).rfind(c.start, 0), 0u) << c.extension;
    EXPECT_EQ(choices.back().defaultSuffix.toStdString(), c.extension);
  }
  // An empty grid is not exported.
  const size_t asked = choices.size();
  w->pc->setCurrentWidget(w->tsQuery);
  exportAs("Text");
  EXPECT_EQ(choices.size(), asked);
}

// A file name as long as the system allows (255 bytes, here with letters
// beyond ASCII) takes an export as any other name does.
TEST_F(WorkspaceCommands, ExportsWriteFilesWhoseNamesAreAsLongAsAllowed) {
  const std::string stem = std::string(3, 'n') + [] {
    std::string s;
    for (int i = 0; i < 82; ++i) s += "\xe8\xa1\xa8";  // U+8868, three bytes each
    return s;
  }();
  struct Case {
    QAction* command;
    const char* extension;
    const char* start;
  } cases[] = {{w->popExport->actions().value(0), "txt", "id"}, {w->actExportGrid->menu()->actions().value(4), "json", "{"}};
  for (const Case& c : cases) {
    ASSERT_NE(c.command, nullptr);
    const std::string name = stem + "." + c.extension;
    ASSERT_LE(name.size(), 255u);
    const std::string path = (tmp.path() / name).string();
    chosenFile = QString::fromStdString(path);
    messages.clear();
    c.command->trigger();
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0].second.toStdString());
    const std::string written = fileText(path);
    EXPECT_EQ(written.rfind(c.start, 0), 0u) << c.extension << ": " << written.substr(0, 20);
  }
}

TEST_F(WorkspaceCommands, PrintPreviewShowsTheGridAndSkipsAnEmptyOne) {
  QString shown;
  onNextModal([&](QWidget* modal) {
    shown = modal->metaObject()->className();
    modal->close();
  });
  w->actPrintPreview->trigger();
  EXPECT_EQ(shown, "QPrintPreviewDialog");
  // The query page's grid has no rows: nothing opens.
  w->pc->setCurrentWidget(w->tsQuery);
  shown.clear();
  w->actPrintPreview->trigger();
  w->actPrint->trigger();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WorkspaceCommands, JsonExportOfTheGridAndOfTheValueEditorsGrid) {
  // A deleted row is left out.
  grid->setFocusedRow(shown(1));
  w->bDelRow->click();
  grid->setValue(shown(0), 1, Variant::ansiText("é 中"));
  chosenFile = QString::fromStdString((tmp.path() / "grid.jsn").string());
  w->actExportGrid->menu()->actions()[4]->trigger();  // "JSON"
  EXPECT_EQ(choices.back().title, "Save JSON File");
  const std::string out = fileText(chosenFile.toStdString());
  EXPECT_EQ(out.find("row 1"), std::string::npos);
  EXPECT_NE(out.find("\"name\":\"é 中\""), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '}'), 2);

  // From the JSON value editor its own rows are written.
  TfrmJSON editor(w);
  editor.frmParent = w;
  editor.frmParentClass = "TfrmCassView";
  editor.jsonBase = nlohmann::ordered_json::parse(R"([{"k":"a"},{"k":"b"},{"k":"c"}])");
  editor.loadJson(editor.jsonBase);
  chosenFile = QString::fromStdString((tmp.path() / "editor.jsn").string());
  editor.exportJsonClick();
  const std::string fromEditor = fileText(chosenFile.toStdString());
  EXPECT_NE(fromEditor.find("\"k\":\"c\""), std::string::npos);
  EXPECT_EQ(fromEditor.find("row 0"), std::string::npos);

  // The export pop-up's file button.
  QLineEdit edit;
  w->eJSONFileButtonClick(&edit);
  EXPECT_EQ(edit.text(), chosenFile);
}

// An export that does not end (Cancel pressed at the JSON export's first
// progress, after ten of 22 rows; a write past a size limit, as on a full
// disk) leaves the file the user chose as it was, or makes none where there
// was none, says so, and leaves no file of its own beside it.
TEST_F(WorkspaceCommands, AnExportThatDoesNotEndLeavesTheChosenFileAsItWas) {
  for (int i = 3; i < 22; ++i) w->viewServer.table.push_back({i, "row " + std::to_string(i)});
  w->loadView(static_cast<QObject*>(w->bRefresh));
  ASSERT_EQ(shownGridRows(*grid).size(), 22u);
  const std::filesystem::path folder = tmp.path() / "exports";
  std::filesystem::create_directories(folder);
  auto menuEntry = [this](const QString& caption) {
    for (QAction* a : w->popExport->actions())
      if (a->text() == caption) return a;
    return static_cast<QAction*>(nullptr);
  };
  struct Case {
    const char* name;
    const char* command;
    bool cancel;  // else the size limit
    const char* file;
    TMessageKind kind;
    std::string said;  // the message's start
  };
  const std::vector<Case> cases = {
      {"JSON, cancelled", "JSON", true, "grid.jsn", TMessageKind::Information, "The export was cancelled. "},
      {"JSON, a full disk", "JSON", false, "grid.jsn", TMessageKind::Error, "The file cannot be written: "},
      {"Excel, a full disk", "Excel", false, "grid.xlsx", TMessageKind::Error, "Unable to write file "},
  };
  for (const Case& c : cases)
    for (const bool existed : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (existed ? ", over a file" : ", no file"));
      const std::filesystem::path file = folder / c.file;
      std::filesystem::remove(file);
      if (existed) rudo::test::writeFileBytes(file, "{\r\n    \"earlier\":\"export\"\r\n}\r\n");
      const rudo::test::FolderState before = rudo::test::FolderState::of(file);
      chosenFile = QString::fromStdString(file.string());
      messages.clear();
      QAction* command = menuEntry(c.command);
      ASSERT_NE(command, nullptr);
      {
        std::optional<rudo::test::OnProgressStatus> cancel;
        std::optional<rudo::test::FileSizeLimit> limit;
        if (c.cancel)
          cancel.emplace("Export Progress :: 10 of 22 ");
        else
          limit.emplace(20);
        command->trigger();
        if (cancel) {
          EXPECT_TRUE(cancel->seen());
        }
      }
      EXPECT_EQ(rudo::test::FolderState::of(file), before);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].first, c.kind);
      const std::string said = messages[0].second.toStdString();
      const std::string kept = existed ? "The file " + file.string() + " is as it was before the export."
                                       : "No file " + file.string() + " was made.";
      EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
      ASSERT_GE(said.size(), kept.size());
      EXPECT_EQ(said.substr(said.size() - kept.size()), kept) << said;
      EXPECT_TRUE(w->isEnabled());
      EXPECT_TRUE(frm->isEnabled());
    }
}

}  // namespace
