#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "json_locale_fixture.h"
#include "platform/grid/GridModel.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JsonTree.h"

namespace {

using json = nlohmann::ordered_json;

class JsonTree : public JsonLocaleTest {
 protected:
  void SetUp() override {
    JsonLocaleTest::SetUp();
    setupJsonTree(tree);
  }
  std::string name(const GridRow* r) const { return cellTextOf(r->value(kTreeNameColumn)); }
  std::string value(const GridRow* r) const { return cellTextOf(r->value(kTreeValueColumn)); }
  GridRow* top(const std::string& n) const {
    for (int i = 0; i < tree.topRowCount(); ++i)
      if (name(tree.topRow(i)) == n) return tree.topRow(i);
    return nullptr;
  }
  json roundTrip(const json& doc) {
    jsonObjectToTree(tree, doc);
    const json back = jsonTreeToObject(tree);
    tree.clearRows();
    return back;
  }

  GridModel tree;
};

TEST_F(JsonTree, NestedObjectsAndListsBecomeRows) {
  ASSERT_TRUE(jsonTextToTree(tree, R"({"a":{"b":[1,2]}})"));
  ASSERT_EQ(tree.topRowCount(), 1);
  const GridRow* a = tree.topRow(0);
  EXPECT_EQ(name(a), "a");
  EXPECT_EQ(value(a), kJsonObjectMarker);
  EXPECT_EQ(cellTextOf(a->value(kTreeTypeColumn)), kJsonObjectMarker);
  ASSERT_EQ(a->childCount(), 1);
  const GridRow* b = a->child(0);
  EXPECT_EQ(name(b), "b");
  EXPECT_EQ(value(b), kJsonListMarker);
  ASSERT_EQ(b->childCount(), 2);
  EXPECT_EQ(name(b->child(0)), "<List Item 1>");
  EXPECT_EQ(name(b->child(1)), "<List Item 2>");
  EXPECT_EQ(value(b->child(0)), "1");
  EXPECT_EQ(value(b->child(1)), "2");
  EXPECT_FALSE(tree.column(kTreeTypeColumn).visible);
  EXPECT_EQ(jsonTreeToObject(tree), json::parse(R"({"a":{"b":[1,2]}})"));
}

TEST_F(JsonTree, DocumentsSurviveTreeTextTree) {
  const char* docs[] = {
      R"({"name":"Ann","age":41,"ratio":0.25,"ok":true,"no":false,"none":null})",
      R"({"nested":{"deeper":{"list":[1,"two",{"three":3},[4,[5]],null]}},"empty":{},"emptyList":[]})",
      R"({"blob":"&base64;aGVsbG8gd29ybGQ=\r\n","zip":"01234","flag":"true","when":"1/5/2020","big":12345678901234567890})",
      R"({"quote":"say &quot;hi&quot;","neg":-5,"small":1.5e-7})",
  };
  for (const char* text : docs) {
    SCOPED_TRACE(text);
    const json doc = json::parse(text);
    const json once = roundTrip(doc);
    // Through the readable text and back into a tree gives the same rows.
    ASSERT_TRUE(jsonTextToTree(tree, readableJsonText(once)));
    EXPECT_EQ(jsonTreeToObject(tree), once);
    tree.clearRows();
    // A tree nobody changed gives every text back as it was read.
    EXPECT_EQ(once, doc);
  }
}

TEST_F(JsonTree, EditedValuesAreTypedAtTheTopLevelOnly) {
  jsonObjectToTree(tree, json::parse(R"({"n":"x","d":"x","t":"x","m":"x","b":"x","nested":{"d":"x","n":"x"}})"));
  tree.setValue(top("n"), kTreeValueColumn, Variant::ansiText("12"));
  tree.setValue(top("d"), kTreeValueColumn, Variant::ansiText("1/5/2020"));
  tree.setValue(top("t"), kTreeValueColumn, Variant::ansiText("neither 1-2"));
  tree.setValue(top("m"), kTreeValueColumn, Variant::ansiText("-5"));
  tree.setValue(top("b"), kTreeValueColumn, Variant::ansiText("True"));
  tree.setValue(top("nested")->child(0), kTreeValueColumn, Variant::ansiText("1/5/2020"));
  tree.setValue(top("nested")->child(1), kTreeValueColumn, Variant::ansiText("12.5"));
  const json out = jsonTreeToObject(tree);
  EXPECT_EQ(out["n"], 12);
  EXPECT_EQ(out["d"], "1/5/2020");  // a date-time, in the regional text
  EXPECT_EQ(out["t"], "neither 1-2");
  EXPECT_EQ(out["m"], -5);
  EXPECT_EQ(out["b"], true);
  EXPECT_EQ(out["nested"]["d"], "1/5/2020");
  EXPECT_EQ(out["nested"]["n"], 12.5);
}

TEST_F(JsonTree, DuplicateNamesBlankTextsAndStrayRows) {
  jsonObjectToTree(tree, json::parse(R"({"a":1,"blank":"  ","empty":""})"));
  EXPECT_TRUE(top("blank")->value(kTreeValueColumn).isNull());
  EXPECT_TRUE(top("empty")->value(kTreeValueColumn).isNull());
  GridRow* second = tree.addRow();
  tree.setValue(second, kTreeNameColumn, Variant::ansiText("a"));
  tree.setValue(second, kTreeValueColumn, Variant::ansiText("2"));
  // A row with children but no marker is left out.
  GridRow* stray = tree.addRow();
  tree.setValue(stray, kTreeNameColumn, Variant::ansiText("stray"));
  tree.addRow(stray);
  // Blank texts nobody changed stay the texts they were.
  EXPECT_EQ(jsonTreeToObject(tree), json::parse(R"({"a":1,"blank":"  ","empty":""})"));
}

TEST_F(JsonTree, TextThatIsNoObjectLeavesTheTreeEmpty) {
  for (const char* text : {"", "[1,2]", "{oops", "12"}) {
    jsonObjectToTree(tree, json::parse(R"({"a":1})"));
    EXPECT_FALSE(jsonTextToTree(tree, text)) << text;
    EXPECT_EQ(tree.topRowCount(), 0) << text;
  }
}

TEST_F(JsonTree, BuildingCommands) {
  jsonObjectToTree(tree, json::parse(R"({"list":[1],"obj":{"x":1},"leaf":3})"));
  GridRow* list = top("list");
  GridRow* item = list->child(0);
  // A new row beside a list item is the next list item.
  GridRow* added = addJsonTreeRow(tree, item);
  EXPECT_EQ(added->parent(), list);
  EXPECT_EQ(name(added), "<List Item 2>");
  // Without a parent it goes to the top level, unnamed.
  GridRow* topRow = addJsonTreeRow(tree, nullptr);
  EXPECT_EQ(topRow->parent(), nullptr);
  EXPECT_EQ(tree.topRow(tree.topRowCount() - 1), topRow);
  // Object rows cannot become lists, list rows cannot become objects.
  EXPECT_EQ(nestJsonTreeList(tree, top("obj")), nullptr);
  EXPECT_EQ(nestJsonTreeObject(tree, list), nullptr);
  GridRow* inList = nestJsonTreeList(tree, list);
  EXPECT_EQ(name(inList), "<List Item 3>");
  GridRow* child = nestJsonTreeObject(tree, top("leaf"));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(value(top("leaf")), kJsonObjectMarker);
  tree.setValue(child, kTreeNameColumn, Variant::ansiText("inner"));
  tree.setValue(child, kTreeValueColumn, Variant::ansiText("7"));
  const json out = jsonTreeToObject(tree);
  EXPECT_EQ(out["leaf"], json::parse(R"({"inner":7})"));
  EXPECT_EQ(out["list"], json::parse("[1,null,null]"));

  // Editing rules follow the row.
  EXPECT_FALSE(jsonTreeEditing(list).valueEditable);
  EXPECT_TRUE(jsonTreeEditing(list).nameEditable);
  EXPECT_FALSE(jsonTreeEditing(item).nameEditable);
  EXPECT_TRUE(jsonTreeEditing(item).valueEditable);
}

TEST_F(JsonTree, DocumentOfAGridRow) {
  GridModel grid;
  grid.addColumn("name (String)");
  grid.addColumn("age");
  grid.addColumn("tags");
  grid.addColumn(" ");
  grid.addColumn("when");
  grid.addColumn("name (again)");
  grid.addChangeStatusColumn();
  GridRow* row = grid.addRow();
  grid.setValue(row, 0, Variant::ansiText("Ann"));
  grid.setValue(row, 1, Variant::ansiText("41"));
  grid.setValue(row, 2, Variant::ansiText("[\"a\",\"b\"]"));
  grid.setValue(row, 3, Variant::ansiText("skipped"));
  grid.setValue(row, 4, Variant::ansiText("1/5/2020"));
  grid.setValue(row, 5, Variant::ansiText("second"));
  grid.setRowStatus(row, Variant::ansiText("Changed"));
  EXPECT_EQ(jsonDocumentOfRow(grid, row, false),
            json::parse(R"({"name":"Ann","age":41,"tags":["a","b"],"when":"1/5/2020"})"));
  // With dates the text is read as a date-time (and written in the regional form).
  grid.setValue(row, 4, Variant::ansiText("01/05/2020"));
  EXPECT_EQ(jsonDocumentOfRow(grid, row, true)["when"], "1/5/2020");
  EXPECT_EQ(jsonDocumentOfRow(grid, row, false)["when"], "01/05/2020");
  EXPECT_EQ(jsonDocumentOfRow(grid, nullptr, true), json::object());
}

TEST_F(JsonTree, PreviousAndNextPassOverHiddenCopies) {
  GridModel grid;
  grid.addColumn("a");
  grid.addChangeStatusColumn();
  std::vector<GridRow*> rows;
  for (int i = 0; i < 3; ++i) {
    GridRow* r = grid.addRow();
    grid.setValue(r, 0, Variant(static_cast<int64_t>(i)));
    grid.keepRowCopy(r);
    rows.push_back(r);
  }
  ASSERT_EQ(grid.topRowCount(), 6);
  EXPECT_EQ(nextDocumentRow(grid), rows[2]);  // no focus: the last one
  EXPECT_EQ(previousDocumentRow(grid), rows[0]);
  grid.setFocusedRow(rows[0]);
  EXPECT_EQ(previousDocumentRow(grid), nullptr);
  EXPECT_EQ(nextDocumentRow(grid), rows[1]);
  grid.setFocusedRow(rows[1]);
  EXPECT_EQ(nextDocumentRow(grid), rows[2]);
  EXPECT_EQ(previousDocumentRow(grid), rows[0]);
  grid.setFocusedRow(rows[2]);
  EXPECT_EQ(nextDocumentRow(grid), nullptr);
  // A deleted (hidden) row is passed over too.
  grid.markRowDeleted(rows[1]);
  EXPECT_EQ(previousDocumentRow(grid), rows[0]);
}

// With numbers by their text (the windows that show numbers as stored), the
// tree shows a number the model cannot hold by its digits and gives it back
// by its text, and a leaf the user types is read the same way; numbers the
// model holds, texts and the tree without the flag are read as before.
TEST_F(JsonTree, NumbersByTextAreShownAndGivenBackByTheirDigits) {
  const std::string big = "123456789012345678901234567890";
  const std::string text = R"({"big":)" + big + R"(,"n53":9007199254740993,"o":{"inf":1e400,"l":[-)" + big +
                           R"(,1.10,0.30000000000000001]},"s":")" + big + R"("})";
  ASSERT_TRUE(jsonTextToTree(tree, text, true));
  EXPECT_EQ(value(top("big")), big);
  EXPECT_EQ(value(top("n53")), "9007199254740993");
  EXPECT_EQ(value(top("o")->child(0)), "1e400");
  EXPECT_EQ(value(top("o")->child(1)->child(0)), "-" + big);
  EXPECT_EQ(value(top("o")->child(1)->child(2)), "0.30000000000000001");
  EXPECT_EQ(jsonTextWithNumbers(jsonTreeToObject(tree, true), -1),
            jsonTextWithNumbers(parseExactJsonText(text), -1));
  // The string of digits stays a string.
  EXPECT_TRUE(jsonTreeToObject(tree, true)["s"].is_string());

  const struct {
    const char* typed;
    const char* written;  // the member as written back
  } cases[] = {
      {"123456789012345678901234567891", "123456789012345678901234567891"},
      {" -123456789012345678901234567891 ", "-123456789012345678901234567891"},
      {"1e400", "1e400"},
      {"18446744073709551616", "18446744073709551616"},
      {"9007199254740993", "9007199254740993"},
      {"12", "12"},
      {"2.5", "2.5"},
      {"1.2.3", "\"1.2.3\""},
      {"12345678901234567890123456789x", "\"12345678901234567890123456789x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    tree.setValue(top("big"), kTreeValueColumn, Variant::ansiText(c.typed));
    tree.setValue(top("o")->child(0), kTreeValueColumn, Variant::ansiText(c.typed));
    const json back = jsonTreeToObject(tree, true);
    EXPECT_EQ(jsonTextWithNumbers(back["big"], -1), c.written);
    EXPECT_EQ(jsonTextWithNumbers(back["o"]["inf"], -1), c.written);
  }

  // Without the flag: the numbers the model holds, as before (1e400 is no
  // JSON the model reads).
  EXPECT_FALSE(jsonTextToTree(tree, text));
  ASSERT_TRUE(jsonTextToTree(tree, R"({"big":)" + big + "}"));
  EXPECT_EQ(top("big")->value(kTreeValueColumn).asDouble(), 1.2345678901234568e+29);
  tree.setValue(top("big"), kTreeValueColumn, Variant::ansiText("123456789012345678901234567891"));
  EXPECT_FALSE(holdsJsonNumberText(jsonTreeToObject(tree)));
}

}  // namespace
