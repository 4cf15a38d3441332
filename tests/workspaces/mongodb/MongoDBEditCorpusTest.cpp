// The edit corpus (tests/data/mongodb-edit-corpus.jsonl, canonical Extended
// JSON, and a record of this test's own) through every path of the MongoDB
// window: the data page (one page, and paged, also under the grid filter),
// the query page with a JSON query and with the shell's output.
// For every record: open and leave (the JSON viewer's OK, every cell
// editor, the value panel on every cell with its "Format JSON", the JSON
// value editor on every cell that holds a sub-document or list, and there
// its own value panel's "Format JSON" and "Edit JSON" of a deeper
// sub-document or list), one member changed at the top and
// inside a sub-document, a list element removed at the front and in the
// middle and one inserted at the front (through the JSON viewer, typed into
// the sub-document's or list's cell, and through the JSON value editor
// where it offers the change), delete. After each post every stored
// document is read back from the test server as its exact BSON bytes and
// compared with what it must be. The same again with every record made
// large (its text and its BSON past the sizes where the codec keeps a
// compact form, nested parts too; not through the shell's output, which the
// test's stand-in shell takes from one environment variable): a large record
// keeps what a small one keeps.

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <map>
#include <nlohmann/json.hpp>

#include "MongoEditCorpusRecords.h"
#include "MongoWindowEnv.h"
#include "access/bson/BSONArray.h"
#include "access/bson/BSONBinary.h"
#include "access/bson/BSONItem.h"
#include "access/mongo/CommandResult.h"
#include "shell/core/CellTyping.h"
#include "shell/core/TConnListModel.h"
#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmJSON.h"
#include "support/CellEditing.h"
#include "workspaces/mongodb/TMongoCopyPage.h"
#include "workspaces/mongodb/TMongoJsonCommands.h"
#include "workspaces/mongodb/core/MongoDocumentGrid.h"
#include "workspaces/mongodb/core/MongoGridEdit.h"

namespace {

using json = nlohmann::ordered_json;

std::vector<uint8_t> binaryBytes(const TBSONItem* item) {
  IBSONBinary binary = item ? item->GetAsBSONBinary() : nullptr;
  if (!binary) return {};
  const TMemoryStream& s = binary->GetStream();
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.size());
}

// A record of this test's own beside the corpus: doubles that are no numbers
// (which the window shows as NAN, INF and -INF) inside a sub-document and a
// list, one and two levels deep, beside a double 1.0 and an Int32.
const char* const kNonNumbersInside =
    R"({"_id":{"$oid":"5f0000000000000000000025"},"case":"doubles that are no numbers in a sub-document, a list, )"
    R"(and a sub-document and a list two levels deep, beside a double 1.0 and an Int32",)"
    R"("sub":{"nan":{"$numberDouble":"NaN"},"inf":{"$numberDouble":"Infinity"},"ninf":{"$numberDouble":"-Infinity"},)"
    R"("one":{"$numberDouble":"1.0"},"i":{"$numberInt":"7"}},)"
    R"("list":[{"$numberDouble":"NaN"},{"$numberDouble":"Infinity"},{"$numberDouble":"-Infinity"},)"
    R"({"$numberDouble":"1.0"},{"$numberInt":"7"}],)"
    R"("deep":{"x":{"nan":{"$numberDouble":"NaN"},"inf":{"$numberDouble":"Infinity"},)"
    R"("ninf":{"$numberDouble":"-Infinity"},"one":{"$numberDouble":"1.0"},"i":{"$numberInt":"7"}},)"
    R"("l":[{"$numberDouble":"NaN"},{"$numberDouble":"Infinity"},{"$numberDouble":"-Infinity"},)"
    R"({"$numberDouble":"1.0"},{"$numberInt":"7"}],"k":{"$numberInt":"7"}}})";

// And one with numbers the window shows as equal values beside each other
// in a sub-document and a list: an Int32 1 ("1") and a double 1.0 ("1.00"),
// a double negative zero and zero ("0.00") and an Int32 0 ("0"), and a
// 64-bit 1.
const char* const kEqualValuesInside =
    R"({"_id":{"$oid":"5f0000000000000000000026"},"case":"numbers shown as equal values beside each other in a )"
    R"(sub-document and a list",)"
    R"("sub":{"i":{"$numberInt":"1"},"d":{"$numberDouble":"1.0"},"nz":{"$numberDouble":"-0.0"},)"
    R"("i0":{"$numberInt":"0"},"z":{"$numberDouble":"0.0"}},)"
    R"("list":[{"$numberInt":"1"},{"$numberDouble":"1.0"},{"$numberDouble":"-0.0"},{"$numberInt":"0"},)"
    R"({"$numberDouble":"0.0"},{"$numberLong":"1"}]})";

std::vector<std::string> editCorpusLines() {
  std::vector<std::string> lines = rudo::test::mongoCorpusLines();
  lines.push_back(kNonNumbersInside);
  lines.push_back(kEqualValuesInside);
  return lines;
}

enum class Path { Browse, Paged, JsonQuery, ShellQuery, FilteredPaged };
enum class Op { Leave, ChangeTop, ChangeSub, RemoveFront, RemoveMiddle, InsertFront, Delete };
// How a sub-document or list is changed.
enum class Through { Viewer, Cell, Editor, EditorViewer };

const char* pathName(Path p) {
  static const char* names[] = {"browse", "paged", "JSON query", "shell query", "filtered and paged"};
  return names[static_cast<int>(p)];
}
const char* throughName(Through t) {
  static const char* names[] = {"through the JSON viewer", "typed into the cell", "through the JSON value editor",
                                "through the JSON value editor's JSON viewer"};
  return names[static_cast<int>(t)];
}
const char* opName(Op o) {
  static const char* names[] = {"open and leave",   "change a top member", "change a sub-document member",
                                "remove list front", "remove list middle", "insert list front", "delete"};
  return names[static_cast<int>(o)];
}

class MongoEditCorpus : public MongoWindowEnv {
 protected:
  void TearDown() override {
    ::unsetenv("STANDIN_FIND");
    MongoWindowEnv::TearDown();
  }

  ICommandResult command(const IBSONObject& c) { return client.getDB(dbName)->RunCommand(c); }

  void storeCorpus() {
    command(TBSONObject::NewFrom("drop", "people"));
    IBSONArray documents = TBSONArray::Create();
    for (const std::string& line : lines) documents->Put(Variant(line));
    ICommandResult r =
        command(TBSONObject::NewFrom("rudoTestInsertExtendedJson", "people")->Put("documents", Variant(documents)));
    ASSERT_TRUE(r->Ok()) << r->AsJson();
  }

  struct Stored {
    std::vector<uint8_t> bytes;
    std::string json, shell;
  };
  std::vector<Stored> stored(const char* collection = "people") {
    std::vector<Stored> out;
    ICommandResult r = command(TBSONObject::NewFrom("rudoTestStoredDocuments", collection));
    EXPECT_TRUE(r->Ok()) << r->AsJson();
    if (!r->Find("documents")) return out;
    IBSONArray documents = r->Find("documents")->GetAsBSONArray();
    for (int i = 0; i < documents->Count(); ++i) {
      IBSONObject d = documents->GetItem(i)->GetAsBSONObject();
      out.push_back({binaryBytes(d->Find("bytes")), d->Find("json")->GetAsString(), d->Find("shell")->GetAsString()});
    }
    return out;
  }
  std::vector<uint8_t> bytesOf(const json& ejson) {
    ICommandResult r = command(TBSONObject::NewFrom("rudoTestExtendedJsonBytes", ejson.dump()));
    return binaryBytes(r->Find("bytes"));
  }

  GridModel* grid() const {
    return path == Path::Browse || path == Path::Paged || path == Path::FilteredPaged ? w->gridView
                                                                                      : w->gridQuery;
  }
  GridView* view() const { return grid() == w->gridView ? w->tlView : w->tlQuery; }
  static int exact(GridModel* g, const char* caption) { return mongoColumnOfName(*g, caption); }

  // Loads the collection through the path, as the user does.
  void load() {
    messages.clear();
    answer = true;
    switch (path) {
      case Path::Browse:
        w->seRowLimit->setValue(100);
        w->cbMongoCollectionChange(w->bRefresh);
        break;
      case Path::Paged:
        w->seRowLimit->setValue(4);
        w->cbMongoCollectionChange(w->bRefresh);
        for (int i = 0; i < 6; ++i) w->cbMongoCollectionChange(w->bNextPage);
        break;
      case Path::FilteredPaged:
        // The grid filter (a condition every record's "case" meets) applied,
        // then further pages read under it.
        w->seRowLimit->setValue(4);
        w->tlFilter->clearRows();
        {
          GridRow* condition = w->tlFilter->addRow();
          w->tlFilter->setValue(condition, 0, Variant("case"));
          w->tlFilter->setValue(condition, 1, Variant("LIKE"));
          w->tlFilter->setValue(condition, 2, Variant("[a-z]"));
        }
        w->bApplyFilterClick();
        EXPECT_FALSE(w->lFilterStatus->isHidden());
        for (int i = 0; i < 6; ++i) w->cbMongoCollectionChange(w->bNextPage);
        break;
      case Path::JsonQuery:
        w->seRowLimit->setValue(100);
        w->pc->setCurrentWidget(w->tsQuery);
        w->mQuery->setPlainText("{}");
        w->bRunClick();
        break;
      case Path::ShellQuery: {
        // The shell prints every document, a Decimal128 as NumberDecimal.
        std::string text;
        for (const Stored& s : stored()) {
          std::string line;
          for (char c : s.shell) line += c == '\\' ? std::string("\\\\") : std::string(1, c);
          text += (text.empty() ? "" : "\\n") + line;
        }
        ::setenv("STANDIN_FIND", text.c_str(), 1);
        w->seRowLimit->setValue(100);
        w->pc->setCurrentWidget(w->tsQuery);
        w->mQuery->setPlainText("db.people.find()");
        w->bRunClick();
        EXPECT_GT(gridRowCount(w->gridQuery), 0) << w->mOutput->toPlainText().left(2000).toStdString() << "\n"
                                                 << (texts().empty() ? "" : texts()[0].toStdString());
        break;
      }
    }
  }

  // The shown row of a record, by its "case" text.
  GridRow* rowOf(const json& record) {
    GridModel* g = grid();
    const int c = exact(g, "case");
    for (int i = 0; i < g->rowCount(QModelIndex()); ++i)
      if (cellTextOf(shown(g, i)->value(c)) == record["case"].get<std::string>()) return shown(g, i);
    return nullptr;
  }

  void focusRow(GridRow* row) {
    GridModel* g = grid();
    g->setFocusedRow(row);
    view()->setCurrentIndex(g->indexOf(row, exact(g, "case")));
  }

  // The JSON viewer on the row, its document edited by `edit`, then OK.
  void viewerEdit(GridRow* row, std::function<void(json&)> edit) {
    focusRow(row);
    whenViewer([edit](TfrmViewJSON* v) {
      if (!edit) return;
      json doc = json::parse(v->memoJSON->toPlainText().toStdString());
      edit(doc);
      v->memoJSON->setPlainText(QString::fromStdString(doc.dump(2)));
    });
    (grid() == w->gridView ? w->bJSONView : w->bJSONView1)->click();
  }

  // Opens and closes every cell editor of the row without typing.
  void openEveryEditor(GridRow* row) { rudo::test::openEveryCellEditor(view(), *grid(), row); }

  // The value panel on the row's cell, its "Edit JSON", `edit` in the JSON
  // value editor, OK, and the panel closed, as the user does. False when the
  // editor was not shown (the cell holds no JSON object or list).
  bool editorOnCell(GridRow* row, int column, const std::function<void(TfrmJSON*)>& edit) {
    TValuePanel* panel = w->panelBlob;
    panel->popupInit(grid(), row, column);
    bool shown = false;
    if (panel->bEditJson->isEnabled()) {
      QTimer timer;
      QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* editor = dynamic_cast<TfrmJSON*>(QApplication::activeModalWidget());
        if (!editor || shown) return;
        shown = true;
        if (edit) edit(editor);
        editor->bOKClick();
      });
      timer.start(10);
      panel->bEditJsonClick();
    }
    panel->popupClose();
    return shown;
  }

  // "Format JSON" of the panel on its cell, where the cell's text looks like
  // JSON (begins with a brace or bracket). A sub-document or list
  // (`container`) is laid out without a message; any other such text (a
  // text "{...}") is refused as no JSON document and left as it is. What
  // does not hold goes to `said`.
  void formatJson(TValuePanel* panel, const std::string& where, bool container,
                  std::vector<std::string>& said) {
    if (!panel->bFormatJson->isEnabled() || !panel->bEditJson->isEnabled() || panel->text().isEmpty()) return;
    const QString before = panel->text();
    messages.clear();
    panel->bFormatJsonClick();
    for (const QString& t : texts())
      if (container || t != "Invalid JSON document." || panel->text() != before)
        said.push_back(where + ": " + t.toStdString());
  }

  // In the JSON value editor, its own value panel on every cell of its
  // rows: "Format JSON", then, on a sub-document or list, "Edit JSON" left
  // by OK without a change in the deeper editor, and the panel closed.
  // What the panels say goes to `said`.
  void deeperLeave(TfrmJSON* editor, std::vector<std::string>& said) {
    GridModel& values = *editor->tlJson;
    TValuePanel* panel = editor->panelBlob;
    for (int r = 0; r < values.topRowCount(); ++r)
      for (int c = 0; c < values.columnCount(); ++c) {
        const std::string where = "row " + std::to_string(r) + " " + values.columnCaption(c);
        panel->popupInit(&values, values.topRow(r), c);
        // A sub-document or list: a text the window reads as one.
        const bool container = mongoPanelJson(panel->text().toStdString()).has_value();
        formatJson(panel, where, container, said);
        if (container && panel->bEditJson->isEnabled()) {
          bool shown = false;
          QTimer timer;
          QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* deeper = dynamic_cast<TfrmJSON*>(QApplication::activeModalWidget());
            if (!deeper || deeper == editor) return;
            timer.stop();
            shown = true;
            deeper->bOKClick();
          });
          timer.start(10);
          messages.clear();
          panel->bEditJsonClick();
          timer.stop();
          for (const QString& t : texts()) said.push_back(where + ": " + t.toStdString());
          if (!shown) said.push_back(where + ": no editor");
        }
        panel->popupClose();
      }
  }

  // The editor's column captioned exactly `caption`, or -1.
  static int editorColumn(const TfrmJSON* editor, const std::string& caption) {
    for (int c = 0; c < editor->tlJson->columnCount(); ++c)
      if (editor->tlJson->columnCaption(c) == caption) return c;
    return -1;
  }

  // The editor's "View as JSON Document" on its row `at`, the viewer's
  // document edited by `edit` (as JSON), OK.
  void editorViewer(TfrmJSON* editor, int at, std::function<void(json&)> edit) {
    if (editor->tlJson->topRowCount() <= at) return;
    editor->tlJson->setFocusedRow(editor->tlJson->topRow(at));
    whenViewer([edit = std::move(edit)](TfrmViewJSON* v) {
      if (!edit) return;
      json doc = json::parse(v->memoJSON->toPlainText().toStdString());
      edit(doc);
      v->memoJSON->setPlainText(QString::fromStdString(doc.dump(2)));
    });
    editor->bViewAsJson->click();
  }

  // The JSON value editor on the member's cell: `op`'s change made in its
  // grid (a sub-document is its one row; a list has a row per element).
  void editorEdit(GridRow* row, const std::string& name, Op op, const std::string& member, size_t at) {
    const bool shown = editorOnCell(row, exact(grid(), name.c_str()), [&](TfrmJSON* editor) {
      GridModel* g = editor->tlJson;
      if (op == Op::ChangeSub) {
        const int c = editorColumn(editor, member);
        ASSERT_GE(c, 0) << member;
        g->setData(g->indexOf(g->topRow(0), c), "edited", Qt::EditRole);
        return;
      }
      ASSERT_LT(static_cast<int>(at), g->topRowCount());
      for (int r = 0; r < g->topRowCount(); ++r) g->setRowSelected(g->topRow(r), r == static_cast<int>(at));
      editor->bDeleteDocumentClick();
    });
    EXPECT_TRUE(shown) << name;
  }

  // What the operation does to a record (its Extended JSON), or false when
  // it does not apply; `viewer` gets the same change for the viewer's JSON,
  // `changed` the name of the top-level member it changes.
  static bool plan(Op op, json& expected, std::function<void(json&)>& viewer, std::string& changed) {
    switch (op) {
      case Op::ChangeSub:
        for (auto& [name, value] : expected.items()) {
          if (name == "_id" || !rudo::test::plainExtendedJsonDocument(value)) continue;
          const std::string member = value.begin().key();
          value[member] = "edited";
          changed = name;
          viewer = [name, member](json& doc) { doc[name][member] = "edited"; };
          return true;
        }
        return false;
      case Op::RemoveFront:
      case Op::RemoveMiddle:
      case Op::InsertFront:
        for (auto& [name, value] : expected.items()) {
          if (!value.is_array()) continue;
          const size_t need = op == Op::RemoveFront ? 2 : op == Op::RemoveMiddle ? 3 : 0;
          if (value.size() < need) continue;
          const size_t at = op == Op::RemoveMiddle ? value.size() / 2 : 0;
          changed = name;
          if (op == Op::InsertFront) {
            value.insert(value.begin(), json("new"));
            viewer = [name](json& doc) { doc[name].insert(doc[name].begin(), json("new")); };
          } else {
            value.erase(value.begin() + static_cast<std::ptrdiff_t>(at));
            viewer = [name, at](json& doc) { doc[name].erase(doc[name].begin() + static_cast<std::ptrdiff_t>(at)); };
          }
          return true;
        }
        return false;
      default:
        return true;
    }
  }

  void post() {
    answer = true;
    (grid() == w->gridView ? w->bPostChanges : w->bPostChanges1)->click();
  }

  // One operation on every record the path shows, one post, and the stored
  // documents compared with what they must be.
  // The member's cell typed anew: the JSON of its sub-document or list as
  // the cell shows it, with `edit`'s change. A text that is no JSON (doubles
  // that are no numbers shown as NAN, INF, -INF) is read and typed in the
  // window's own form of it.
  void cellEdit(GridRow* row, const std::string& name, const std::function<void(json&)>& edit) {
    const QModelIndex at = grid()->indexOf(row, exact(grid(), name.c_str()));
    const std::string text = grid()->data(at, Qt::EditRole).toString().toStdString();
    json doc = json::object();
    doc[name] = json::parse(text, nullptr, false);
    const bool plain = !doc[name].is_discarded();
    if (!plain) {
      const std::optional<json> read = mongoPanelJson(text);
      ASSERT_TRUE(read.has_value()) << text;
      doc[name] = *read;
    }
    edit(doc);
    grid()->setData(at, QString::fromStdString(plain ? doc[name].dump(2) : mongoPanelJsonText(doc[name])),
                    Qt::EditRole);
  }

  // `through`: how a sub-document or list is changed.
  void run(Op op, Through through = Through::Viewer) {
    SCOPED_TRACE(std::string(pathName(path)) + ": " + opName(op) + " (" + throughName(through) + ")");
    storeCorpus();
    load();
    std::vector<std::optional<json>> expected;
    for (const std::string& line : lines) {
      json record = json::parse(line);
      json after = record;
      std::function<void(json&)> viewer;
      std::string changed;
      GridRow* row = rowOf(record);
      const bool decimal = line.find("$numberDecimal") != std::string::npos;
      if (!row) {
        // Only the Decimal128 document is not read by the decoder (reported
        // and skipped); the shell's output shows it.
        EXPECT_TRUE(decimal && path != Path::ShellQuery) << record["case"];
        expected.push_back(record);
        continue;
      }
      if (!plan(op, after, viewer, changed)) {
        expected.push_back(record);
        continue;
      }
      switch (op) {
        case Op::Leave:
          viewerEdit(row, nullptr);
          EXPECT_TRUE(grid()->changeList().empty()) << "viewer: " << record["case"];
          openEveryEditor(row);
          EXPECT_TRUE(grid()->changeList().empty()) << "cell editors: " << record["case"];
          for (int c : grid()->visibleColumns()) {
            w->panelBlob->popupInit(grid(), row, c);
            w->panelBlob->popupClose();
          }
          EXPECT_TRUE(grid()->changeList().empty()) << "value panel: " << record["case"];
          // The value panel's "Edit JSON" on every sub-document and list,
          // OK without a change: the editor's own layout of the value is no
          // change.
          for (int c : grid()->visibleColumns()) editorOnCell(row, c, nullptr);
          EXPECT_TRUE(grid()->changeList().empty()) << "JSON value editor: " << record["case"];
          // The editor's "View as JSON Document" on its first row, OK
          // without a change, and the editor's OK.
          for (int c : grid()->visibleColumns())
            editorOnCell(row, c, [this](TfrmJSON* editor) { editorViewer(editor, 0, nullptr); });
          EXPECT_TRUE(grid()->changeList().empty()) << "JSON value editor's viewer: " << record["case"];
          // The value panel's "Format JSON" on every sub-document and list,
          // the panel closed; then in the JSON value editor its own panel's
          // "Format JSON" and "Edit JSON" on every cell, OK without a
          // change throughout. Each reads the window's text (NAN, INF, -INF
          // included) and says nothing.
          {
            std::vector<std::string> said;
            for (const auto& [name, value] : record.items()) {
              const int c = exact(grid(), name.c_str());
              if (c < 0) continue;
              w->panelBlob->popupInit(grid(), row, c);
              formatJson(w->panelBlob, name, value.is_array() || rudo::test::plainExtendedJsonDocument(value),
                         said);
              w->panelBlob->popupClose();
            }
            EXPECT_TRUE(grid()->changeList().empty()) << "Format JSON: " << record["case"];
            for (int c : grid()->visibleColumns())
              editorOnCell(row, c, [&](TfrmJSON* editor) { deeperLeave(editor, said); });
            EXPECT_TRUE(grid()->changeList().empty()) << "deeper JSON value editor: " << record["case"];
            EXPECT_TRUE(said.empty()) << record["case"] << ": " << said.front();
          }
          break;
        case Op::ChangeTop:
          type(grid(), row, "case", "changed");
          after["case"] = "changed";
          break;
        case Op::Delete:
          focusRow(row);
          (grid() == w->gridView ? w->bDeleteRow : w->bDelRec1)->click();
          break;
        default:
          if (through == Through::Cell) {
            cellEdit(row, changed, viewer);
          } else if (through == Through::EditorViewer) {
            const std::string member = record[changed].begin().key();
            const bool shown = editorOnCell(row, exact(grid(), changed.c_str()), [&](TfrmJSON* editor) {
              editorViewer(editor, 0, [&member](json& doc) { doc[member] = "edited"; });
            });
            EXPECT_TRUE(shown) << changed;
          } else if (through == Through::Editor) {
            const json& before = record[changed];
            editorEdit(row, changed, op, op == Op::ChangeSub ? before.begin().key() : std::string(),
                       op == Op::RemoveMiddle ? before.size() / 2 : 0);
          } else {
            viewerEdit(row, viewer);
          }
          break;
      }
      expected.push_back(op == Op::Delete ? std::nullopt : std::optional<json>(after));
    }
    if (op == Op::Leave) {
      // Nothing is marked, so there is nothing to post.
      EXPECT_FALSE((grid() == w->gridView ? w->bPostChanges : w->bPostChanges1)->isEnabled());
    } else {
      messages.clear();
      post();
      EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
    }
    expectStored(expected);
  }

  // Nothing left to post, and the collection holds exactly the expected
  // documents (nullopt: one that must be gone), byte for byte.
  void expectStored(const std::vector<std::optional<json>>& expected) {
    EXPECT_TRUE(grid()->changeList().empty());
    const std::vector<Stored> now = stored();
    size_t at = 0;
    for (const std::optional<json>& e : expected) {
      if (!e) continue;
      ASSERT_LT(at, now.size()) << "missing: " << (*e)["case"];
      EXPECT_EQ(now[at].bytes, bytesOf(*e)) << "stored:   " << now[at].json << "\nexpected: " << e->dump();
      ++at;
    }
    EXPECT_EQ(at, now.size()) << "documents that should not be stored";
  }

  void everyOperation(Path p, bool large = false) {
    ASSERT_GE(lines.size(), 16u);
    path = p;
    // The shell prints an Int32 1 and a double 1.0 alike ("1"), as it does
    // 0 and 0.0: which of two such neighbours a removal took cannot be told
    // from its output, so that record goes through the other pages.
    if (p == Path::ShellQuery) std::erase(lines, std::string(kEqualValuesInside));
    if (large)
      for (std::string& line : lines) line = rudo::test::largeMongoCorpusLine(line, false);
    for (Op op : {Op::Leave, Op::ChangeTop, Op::ChangeSub, Op::RemoveFront, Op::RemoveMiddle, Op::InsertFront,
                  Op::Delete})
      run(op);
    for (Op op : {Op::ChangeSub, Op::RemoveFront, Op::RemoveMiddle, Op::InsertFront}) run(op, Through::Cell);
    // The editor adds rows at the end only: no insertion at the front.
    for (Op op : {Op::ChangeSub, Op::RemoveFront, Op::RemoveMiddle}) run(op, Through::Editor);
    // A sub-document is one document of the editor: its member changed in
    // the editor's JSON viewer.
    run(Op::ChangeSub, Through::EditorViewer);
  }

  std::vector<std::string> lines = editCorpusLines();
  Path path = Path::Browse;
};

// Undo of the edits of every record (a sub-document member changed and a
// list's front element removed through the JSON viewer, a top member typed,
// a member cleared, one row deleted) on the data page and on the query page:
// every row is back as read and nothing is marked; a top member then typed
// and posted is the one change stored, every other member keeping its
// stored type and bytes (the row's document and "_id" as read came back
// with it).
TEST_F(MongoEditCorpus, UndoTakesEveryRecordBackAsRead) {
  for (Path p : {Path::Browse, Path::JsonQuery}) {
    path = p;
    SCOPED_TRACE(pathName(p));
    storeCorpus();
    load();
    GridRow* deleted = nullptr;
    for (const std::string& line : lines) {
      const json record = json::parse(line);
      GridRow* row = rowOf(record);
      if (!row) continue;
      for (Op op : {Op::ChangeSub, Op::RemoveFront}) {
        json after = record;
        std::function<void(json&)> viewer;
        std::string changed;
        if (plan(op, after, viewer, changed) && viewer) viewerEdit(row, viewer);
      }
      type(grid(), row, "case", "undone");
      for (const auto& [name, value] : record.items())
        if (name != "_id" && name != "case" && exact(grid(), name.c_str()) >= 0) {
          grid()->setFocusedRow(row);
          view()->setCurrentIndex(grid()->indexOf(row, exact(grid(), name.c_str())));
          (grid() == w->gridView ? w->bClearData : w->bClearData1)->click();
          break;
        }
      if (!deleted) deleted = row;
    }
    ASSERT_NE(deleted, nullptr);
    focusRow(deleted);
    (grid() == w->gridView ? w->bDeleteRow : w->bDelRec1)->click();
    messages.clear();
    answer = true;
    (grid() == w->gridView ? w->bUndoChanges : w->bUndoChanges1)->click();
    EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to undo all changes?"});
    EXPECT_TRUE(grid()->changeList().empty());

    std::vector<std::optional<json>> expected;
    for (const std::string& line : lines) {
      json record = json::parse(line);
      GridRow* row = rowOf(record);
      if (row) {
        type(grid(), row, "case", "changed");
        record["case"] = "changed";
      }
      expected.push_back(record);
    }
    messages.clear();
    post();
    EXPECT_EQ(texts(), std::vector<QString>{"Are you sure to post data changes to the current collection?"});
    expectStored(expected);
  }
}

// One test per path (the window's database is named after the test).
// Every record given a sub-document of its own, one member of it changed
// through the JSON viewer: the viewer writes the whole record back into its
// row, and every member the user left alone keeps its stored type and bytes
// (a stored text "true" or "12" stays a text).
TEST_F(MongoEditCorpus, ViewerChangeLeavesEveryOtherMember) {
  for (std::string& line : lines) line.insert(line.find_last_of('}'), R"(,"viewed":{"vk":"as stored"})");
  storeCorpus();
  load();
  std::vector<std::optional<json>> expected;
  for (const std::string& line : lines) {
    json record = json::parse(line);
    if (GridRow* row = rowOf(record)) {
      focusRow(row);
      // Typed over the value alone: the rest of the viewer's text stays
      // exactly as shown.
      whenViewer([](TfrmViewJSON* v) {
        QTextCursor at = v->memoJSON->document()->find(QStringLiteral("\"as stored\""));
        if (!at.isNull()) at.insertText(QStringLiteral("\"edited\""));
      });
      w->bJSONView->click();
      record["viewed"]["vk"] = "edited";
    }
    expected.push_back(record);
  }
  post();
  expectStored(expected);
}

// Every record, as it is and made large, copied by the copy page into
// another collection of the same server: each arrives with its stored
// bytes. A record the decoder refuses (a Decimal128) cannot be carried: the
// copy stops at it with the decoder's message and counts the records copied
// before it, which arrive whole; never a success.
TEST_F(MongoEditCorpus, CopyPageCopiesEveryRecordByteForByte) {
  TConnListModel& list = frm->getConnList();
  list.appendConnection(description);
  ASSERT_TRUE(frm->saveConnList(list));
  auto* page = w->findChild<TMongoCopyPage*>();
  ASSERT_NE(page, nullptr);
  const std::vector<std::string> corpus = lines;
  for (const bool large : {false, true})
    for (const bool refused : {false, true}) {
      SCOPED_TRACE(std::string(large ? "large" : "as they are") +
                   (refused ? ", a Decimal128 among them" : ""));
      lines.clear();
      size_t firstRefused = corpus.size();
      for (const std::string& line : corpus) {
        const bool decimal = line.find("\"$numberDecimal\"") != std::string::npos;
        if (decimal && !refused) continue;
        if (decimal) firstRefused = std::min(firstRefused, lines.size());
        lines.push_back(large ? rudo::test::largeMongoCorpusLine(line, false) : line);
      }
      ASSERT_EQ(firstRefused < lines.size(), refused);
      storeCorpus();
      command(TBSONObject::NewFrom("drop", "copied"));
      w->cbMongoCollectionChange(w->bRefresh);
      w->bCopy->click();
      ASSERT_EQ(w->pc->currentWidget(), w->tsCopy);
      page->cbTargetConn->setCurrentIndex(0);
      page->cbTargetConnChange();
      page->cbTargetDB->setCurrentIndex(page->cbTargetDB->findText(QString::fromStdString(dbName)));
      page->cbTargetDBChange();
      page->cbTargetCollection->setEditText("copied");
      messages.clear();
      answer = true;
      page->bStartCopyClick();
      const std::vector<QString> said = texts();
      const std::string shown = QStringList(said.begin(), said.end()).join("\n").toStdString();
      if (refused) {
        ASSERT_EQ(said.size(), 3u) << shown;
        EXPECT_EQ(said[1].toStdString(), "Decoder not implements the type \"19\".");
        EXPECT_EQ(said[2].toStdString(),
                  std::to_string(firstRefused) + " documents have been copied before the copy stopped.");
      } else {
        EXPECT_EQ(said, (std::vector<QString>{
                            "Are you sure to start data copy?",
                            QString::number(lines.size()) + " documents have been successfully copied."}))
            << shown;
      }
      const std::vector<Stored> source = stored();
      const std::vector<Stored> copied = stored("copied");
      ASSERT_EQ(source.size(), lines.size());
      ASSERT_EQ(copied.size(), refused ? firstRefused : source.size());
      for (size_t i = 0; i < copied.size(); ++i)
        EXPECT_EQ(copied[i].bytes, source[i].bytes)
            << "stored: " << source[i].json << "\ncopied: " << copied[i].json;
    }
}

// "As New Collection" on the data page and on a JSON query's page, "_id"
// kept: every record the grid shows is stored in the new collection as it
// was read, member for member with its type and value (nulls, empty texts
// and empty containers, texts that read as numbers, dates, GUIDs or MinKey
// included), and the saves end without a refusal. Two rows changed in the
// grid and not posted (a top-level 32-bit integer typed anew, a member of a
// sub-document whose date the user left) are stored as the post that
// follows stores them. The Decimal128 record is not read, so not saved.
TEST_F(MongoEditCorpus, AsNewCollectionStoresEveryRecordAsRead) {
  storeCorpus();
  const auto byCase = [](const std::vector<Stored>& documents) {
    std::map<std::string, json> out;
    for (const Stored& d : documents) {
      json document = json::parse(d.json);
      const std::string name = document.value("case", std::string());
      out[name] = std::move(document);
    }
    return out;
  };
  const std::string typedAnew = "_id is a double";
  const std::string subChanged = "nested documents and mixed lists";
  auto* commands = w->findChild<TMongoJsonCommands*>();
  ASSERT_NE(commands, nullptr);
  for (const Path p : {Path::Browse, Path::JsonQuery}) {
    SCOPED_TRACE(pathName(p));
    path = p;
    storeCorpus();
    command(TBSONObject::NewFrom("drop", "saved"));
    load();
    GridRow* typed = rowOf(json{{"case", typedAnew}});
    GridRow* nested = rowOf(json{{"case", subChanged}});
    ASSERT_TRUE(typed && nested);
    type(grid(), typed, "v", "2");
    cellEdit(nested, "sub", [](json& doc) { doc["sub"]["i"] = 5; });
    ASSERT_EQ(grid()->changeList().size(), 2u);
    commands->AsNewCollection1Click();
    ASSERT_TRUE(commands->popSaveAsNewColl->isVisible());
    commands->eSaveAsColl->setText("saved");
    messages.clear();
    answer = true;
    commands->popSaveAsNewCollButtonClick(1);
    const std::vector<QString> said = texts();
    EXPECT_EQ(QStringList(said.begin(), said.end()).join("\n").toStdString(),
              "Would you like to save _ID attribute?\n" + std::to_string(lines.size() - 1) +
                  " documents have been saved to a new collection saved");
    post();
    const std::map<std::string, json> source = byCase(stored());
    const std::map<std::string, json> saved = byCase(stored("saved"));
    ASSERT_EQ(saved.size(), source.size() - 1);
    for (const auto& [name, document] : source) {
      if (document.dump().find("$numberDecimal") != std::string::npos) continue;
      auto it = saved.find(name);
      ASSERT_NE(it, saved.end()) << name;
      // The grid's columns give the new documents' member order.
      EXPECT_EQ(it->second.size(), document.size()) << name << "\nsaved: " << it->second.dump();
      for (const auto& [member, value] : document.items())
        EXPECT_EQ(it->second.contains(member) ? it->second[member] : json(), value)
            << name << ", member " << member << "\nsaved: " << it->second.dump();
    }
    EXPECT_EQ(source.at(typedAnew)["v"], json::parse(R"({"$numberInt":"2"})"));
    EXPECT_EQ(source.at(subChanged)["sub"]["i"], json::parse(R"({"$numberInt":"5"})"));
  }
}

TEST_F(MongoEditCorpus, Browse) { everyOperation(Path::Browse); }
TEST_F(MongoEditCorpus, Paged) { everyOperation(Path::Paged); }
TEST_F(MongoEditCorpus, JsonQuery) { everyOperation(Path::JsonQuery); }
TEST_F(MongoEditCorpus, ShellQuery) { everyOperation(Path::ShellQuery); }
TEST_F(MongoEditCorpus, FilteredPaged) { everyOperation(Path::FilteredPaged); }
TEST_F(MongoEditCorpus, BrowseLarge) { everyOperation(Path::Browse, true); }
TEST_F(MongoEditCorpus, PagedLarge) { everyOperation(Path::Paged, true); }
TEST_F(MongoEditCorpus, JsonQueryLarge) { everyOperation(Path::JsonQuery, true); }

}  // namespace
